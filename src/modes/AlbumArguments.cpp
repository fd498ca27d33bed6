#include "modes/AlbumArguments.h"

#include "modes/AudioTimestamps.h"
#include "modes/CompatibleMode.h"
#include "modes/FastMode.h"
#include "modes/StandardMode.h"

namespace sonimage::workflow {
namespace fs = std::filesystem;

namespace {

// "[1:a:0]...[a0];[2:a:0]...[a1];[a0][a1]concat=...[a]": every track brought to one rate and
// layout, then joined; the concat filter lays each track's first sample after the previous
// track's last, so nothing is added or lost at a join.
std::string JoinedAudioGraph(size_t FirstInput, size_t Tracks, int32_t SampleRate, bool Mono)
{
    std::string graph, joined;
    for (size_t i = 0; i < Tracks; ++i) {
        const std::string label = "[a" + std::to_string(i) + "]";
        // Appended piece by piece: GCC 12 warns falsely about a text put in front of a temporary.
        graph.append("[").append(std::to_string(FirstInput + i)).append(":a:0]aresample=");
        graph.append(std::to_string(SampleRate)).append(",aformat=channel_layouts=").append(Mono ? "mono" : "stereo");
        graph.append(label).append(";");
        joined += label;
    }
    return graph + joined + "concat=n=" + std::to_string(Tracks) + ":v=0:a=1," + kEvenAudioTimestamps + "[a]";
}

} // namespace

int32_t AlbumSampleRate(const std::vector<int32_t>& TrackRates, EncodingMode Mode)
{
    int32_t shared = TrackRates.empty() ? 0 : TrackRates.front();
    for (int32_t rate : TrackRates)
        if (rate != shared)
            shared = 0;
    if (Mode == EncodingMode::Compatible || shared <= 0)
        return CompatibleSampleRate(shared);
    return shared;
}

std::vector<std::string> AlbumEncodeArguments(EncodingMode Mode, const AlbumRunFiles& Run)
{
    const AlbumModePart part = Mode == EncodingMode::Compatible ? CompatibleAlbumPart(Run)
                               : Mode == EncodingMode::Fast     ? FastAlbumPart(Run)
                                                                : StandardAlbumPart(Run);
    std::vector<std::string> args = {"-nostdin"};
    args.insert(args.end(), part.VideoInputs.begin(), part.VideoInputs.end());
    std::string graph = part.VideoGraph;
    size_t input = part.VideoInputCount;
    const std::string copiedAudio = std::to_string(input) + ":a:0";
    if (Run.CopyAudio) {
        // A track with tags after its audio is listed as its audio's bytes (the subfile protocol).
        args.insert(args.end(), {"-protocol_whitelist", "file,subfile", "-f", "concat", "-safe", "0", "-i",
                                 Run.AudioList.string()});
        ++input;
    } else {
        for (const fs::path& track : Run.Tracks)
            args.insert(args.end(), {"-i", track.string()});
        graph += std::string(graph.empty() ? "" : ";") + JoinedAudioGraph(input, Run.Tracks.size(), Run.SampleRate, Run.Mono);
        input += Run.Tracks.size();
    }
    args.insert(args.end(), {"-f", "ffmetadata", "-i", Run.ChaptersFile.string(), "-filter_complex", graph});
    args.insert(args.end(), {"-map", part.VideoMap, "-map", Run.CopyAudio ? copiedAudio : "[a]", "-map_chapters",
                             std::to_string(input)});
    args.insert(args.end(), part.OutputOptions.begin(), part.OutputOptions.end());
    args.insert(args.end(), {"-y", Run.Output.string()});
    return args;
}

} // namespace sonimage::workflow
