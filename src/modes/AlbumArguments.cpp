#include "modes/AlbumArguments.h"

#include "base/TextCodecs.h"
#include "ffmpeg/FFmpegOutput.h"
#include "modes/AudioTimestamps.h"
#include "modes/CompatibleMode.h"
#include "modes/StillVideo.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cstdio>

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
        graph += std::string("[") + std::to_string(FirstInput + i) + ":a:0]aresample=" + std::to_string(SampleRate) +
                 ",aformat=channel_layouts=" + (Mono ? "mono" : "stereo") + label + ";";
        joined += label;
    }
    return graph + joined + "concat=n=" + std::to_string(Tracks) + ":v=0:a=1," + kEvenAudioTimestamps + "[a]";
}

// The fast mode's video: each picture decoded once and repeated once a second from its
// chapter's start (so a frame grab anywhere finds the track's picture), the repetitions
// merged in time order; one more frame at the end marks where the audio stops.
std::string FastPicturesGraph(const std::string& Scale, const std::vector<AlbumChapter>& Chapters)
{
    std::string graph, merged;
    for (size_t i = 0; i < Chapters.size(); ++i) {
        const int64_t start = TimelineMs(Chapters[i].StartUs), end = TimelineMs(Chapters[i].EndUs);
        const bool last = i + 1 == Chapters.size();
        const int64_t frames = std::max<int64_t>(1, (end - start + 999) / 1000) + (last ? 1 : 0);
        const std::string times = std::to_string(start) + "+N*1000";
        const std::string label = "[v" + std::to_string(i) + "]";
        graph += std::string("[") + std::to_string(i) + ":v]" + Scale +
                 ":out_color_matrix=bt709:out_range=tv,format=yuv420p,loop=loop=" + std::to_string(frames - 1) +
                 ":size=1:start=0,settb=1/1000,setpts=" +
                 (last ? "min(" + times + "\\," + std::to_string(end) + ")" : times) + label + ";";
        merged += label;
    }
    return graph + merged + "interleave=nb_inputs=" + std::to_string(Chapters.size()) + "[v]";
}

std::string MillisecondsText(int64_t Ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(Ms / 1000), static_cast<long long>(Ms % 1000));
    return text;
}

std::string ScaledVideo(int32_t Size)
{
    const TVideoSize video = VideoSizeAt(Size);
    return "scale=" + std::to_string(video.Width) + ":" + std::to_string(video.Height);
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
    std::vector<std::string> args = {"-nostdin"};
    std::string graph;
    size_t input = 1;
    if (Mode == EncodingMode::Compatible) {
        args.insert(args.end(), {"-framerate", std::to_string(kStillVideoFps), "-f", "h264", "-i", Run.Video.string()});
    } else if (Mode == EncodingMode::Fast) {
        for (const fs::path& picture : Run.Pictures)
            args.insert(args.end(), {"-f", "image2", "-pattern_type", "none", "-i", picture.string()});
        graph = FastPicturesGraph(ScaledVideo(Run.Size), Run.Chapters);
        input = Run.Pictures.size();
    } else {
        args.insert(args.end(), {"-f", "concat", "-safe", "0", "-i", Run.Video.string()});
        // Frames at 29.98 fps made in the graph and counted, so the video ends within one frame
        // after the audio: ffmpeg's own -r and -t round the end by up to two frames.
        const int64_t endUs = Run.Chapters.empty() ? 0 : Run.Chapters.back().EndUs;
        const int64_t frames = (endUs * 1499 + 50000000 - 1) / 50000000;
        graph = "[0:v]" + ScaledVideo(Run.Size) + ",format=yuv420p,fps=1499/50,trim=end_frame=" +
                std::to_string(frames) + "[v]";
    }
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
    args.insert(args.end(), {"-map", Mode == EncodingMode::Compatible ? "0:v" : "[v]", "-map",
                             Run.CopyAudio ? copiedAudio : "[a]", "-map_chapters", std::to_string(input)});
    switch (Mode) {
    case EncodingMode::Standard:
        args.insert(args.end(), {"-c:v", "h264", "-r", "29.98", "-c:a", "mp2"});
        break;
    case EncodingMode::Fast: {
        // A key frame at every chapter's start, so a chapter's seek lands on its picture, and
        // every 30 s as for one song.
        std::string starts;
        for (const AlbumChapter& chapter : Run.Chapters)
            starts += std::string(starts.empty() ? "" : ",") + MillisecondsText(TimelineMs(chapter.StartUs));
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "stillimage", "-g", "30",
                                 "-force_key_frames", starts, "-vsync", "passthrough", "-colorspace", "bt709",
                                 "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"});
        args.insert(args.end(), {"-c:a", Run.CopyAudio ? "copy" : "aac"});
        if (!Run.CopyAudio)
            args.insert(args.end(), {"-b:a", "192k"});
        break;
    }
    case EncodingMode::Compatible:
        // Frame N at N/30 s in a track whose time scale counts frames, as for one song.
        args.insert(args.end(), {"-c:v", "copy", "-bsf:v", "setts=ts=N:duration=1", "-video_track_timescale",
                                 std::to_string(kStillVideoFps), "-c:a", "aac", "-b:a", "192k", "-movflags",
                                 "+faststart"});
        break;
    }
    args.insert(args.end(), {"-y", Run.Output.string()});
    return args;
}

} // namespace sonimage::workflow
