/*
 * Makes a still picture's H.264 stream without encoding the whole song: ffmpeg encodes a clip of
 * at most one GOP, and the clip's bytes are then written repeatedly until the frame count is
 * reached. The clip is cut at the access unit delimiters its encoder settings ask for, so the two
 * must stay in step. A separate step edits an MP4 in place, hiding a video edit list that has no
 * effect.
 */
#include "modes/StillVideo.h"

#include "base/FileStream.h"
#include "formats/mp4/MP4BoxWalk.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

namespace sonimage::workflow {
namespace fs = std::filesystem;

int64_t StillVideoFrames(int64_t AudioMs)
{
    // Rounded up so the picture covers the audio's last millisecond: at 30 fps, 1000 ms gives 30
    // frames and 1001 ms gives 31.
    const int64_t frames = (std::max<int64_t>(AudioMs, 0) * kStillVideoFps + 999) / 1000;
    return std::max<int64_t>(frames, 1);
}

// RepeatStillClip relies on two settings here: aud=1 marks where each frame starts, and without
// B-frames no frame needs a later one, so the clip can be cut after any frame.
std::vector<std::string> StillClipArguments(const fs::path& PngFileName, int64_t Frames, int32_t Width,
                                            int32_t Height, const fs::path& ClipFileName, StillClipRate Rate)
{
    // A song shorter than a GOP gets a clip of just its own frames. The loop filter counts the
    // repeats after the first showing, so 30 frames need loop=29.
    const int64_t clipFrames = std::clamp<int64_t>(Frames, 1, Rate.GopFrames);
    // Converted and scaled once; the loop hands the same frame on, which x264 codes as skips.
    const std::string graph = "scale=" + std::to_string(Width) + ":" + std::to_string(Height) +
                              ":out_color_matrix=bt709:out_range=tv,format=yuv420p,loop=loop=" +
                              std::to_string(clipFrames - 1) + ":size=1:start=0";
    // Only errors: this run goes on beside the probe and the audio's encode, whose reports
    // the log follows.
    return {"-nostdin", "-v", "error", "-framerate", std::to_string(Rate.Fps), "-f", "image2", "-pattern_type", "none",
            "-i", PngFileName.string(), "-vf", graph,
            // superfast keeps CABAC and the 8x8 transform, so the stream is High profile.
            "-c:v", "libx264", "-preset", "superfast", "-tune", "stillimage", "-profile:v", "high",
            // One thread: the audio's encode beside it keeps a core of its own.
            "-threads", "1",
            "-bf", "0", "-g", std::to_string(Rate.GopFrames), "-x264-params", "aud=1:scenecut=0",
            "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
            "-f", "h264", "-y", ClipFileName.string()};
}

// Each unit is a half-open byte range from its delimiter to the next one, or to the stream's end;
// without delimiters the list is empty.
std::vector<std::pair<size_t, size_t>> AccessUnits(const std::string& Stream)
{
    std::vector<size_t> starts;
    for (size_t at = 0; at + 3 < Stream.size(); ++at) {
        if (Stream[at] != 0 || Stream[at + 1] != 0 || Stream[at + 2] != 1)
            continue;
        // In a four-byte start code, 00 00 00 01, the match is at the second zero; the first
        // belongs to this unit, not to the one before.
        if ((static_cast<unsigned char>(Stream[at + 3]) & 0x1F) == 9) // access unit delimiter
            starts.push_back(at > 0 && Stream[at - 1] == 0 ? at - 1 : at);
        at += 2;
    }
    std::vector<std::pair<size_t, size_t>> units;
    for (size_t i = 0; i < starts.size(); ++i)
        units.emplace_back(starts[i], i + 1 < starts.size() ? starts[i + 1] : Stream.size());
    return units;
}

base::MaybeFailure RepeatStillClip(const fs::path& ClipFileName, int64_t Frames, const fs::path& Output)
{
    std::ifstream in(ClipFileName, std::ios::binary);
    const std::string clip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return base::Failure{base::FailureKind::Program, "cannot read the picture's clip"};
    const auto units = AccessUnits(clip);
    if (units.empty())
        return base::Failure{base::FailureKind::Program, "the picture's clip holds no frames"};
    const int64_t perClip = static_cast<int64_t>(units.size());
    const std::string whole = clip.substr(units.front().first);
    std::ofstream out(Output, std::ios::binary | std::ios::trunc);
    // Whole clips first: for 100 frames and a clip of 30, three copies make 90 and the cut copy
    // below adds 10.
    for (int64_t done = 0; done + perClip <= Frames && out; done += perClip)
        out.write(whole.data(), static_cast<std::streamsize>(whole.size()));
    if (const int64_t rest = Frames % perClip; rest > 0 && out) {
        const size_t end = units[static_cast<size_t>(rest - 1)].second;
        out.write(clip.data() + units.front().first, static_cast<std::streamsize>(end - units.front().first));
    }
    // Buffered bytes are written out here, so a full disk shows in the check that follows.
    out.flush();
    if (!out)
        return base::Failure{base::FailureKind::Output, "cannot write the video stream"};
    return std::nullopt;
}

namespace {
using formats::mp4io::GetBE;

std::vector<uint8_t> ReadBox(base::TStream& S, const formats::TMP4Box& Box)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(Box.End() - Box.ContentStart()));
    S.SetPosition(Box.ContentStart());
    S.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

std::optional<formats::TMP4Box> Child(base::TStream& S, const formats::TMP4Box& Parent, const char* Type)
{
    std::optional<formats::TMP4Box> found;
    formats::ForEachBox(S, Parent.ContentStart(), Parent.End(), [&](const formats::TMP4Box& Box) {
        if (Box.Is(Type))
            found = Box;
        return !found;
    });
    return found;
}

// The track's duration from tkhd, in the movie's time scale.
std::optional<uint64_t> TrackDuration(const std::vector<uint8_t>& Tkhd)
{
    // Version 1 has 64-bit times, which moves the duration from byte 20 to byte 28; the sizes
    // checked are where the field ends.
    if (Tkhd.size() >= 36 && Tkhd[0] == 1)
        return GetBE(Tkhd.data() + 28, 8);
    if (Tkhd.size() >= 24 && Tkhd[0] == 0)
        return GetBE(Tkhd.data() + 20, 4);
    return std::nullopt;
}

// One entry that starts at the media's start, plays at rate 1 and lasts as the track does.
bool IsIdentityEdit(const std::vector<uint8_t>& Elst, uint64_t TrackDuration)
{
    // The entry count follows four bytes of version and flags. A delay made with an extra empty
    // edit has two entries and fails here.
    if (Elst.size() < 8 || GetBE(Elst.data() + 4, 4) != 1)
        return false;
    const uint8_t* entry = Elst.data() + 8;
    if (Elst[0] == 0 && Elst.size() >= 20)
        return GetBE(entry, 4) == TrackDuration && GetBE(entry + 4, 4) == 0 && GetBE(entry + 8, 4) == 0x00010000;
    if (Elst[0] == 1 && Elst.size() >= 28)
        return GetBE(entry, 8) == TrackDuration && GetBE(entry + 8, 8) == 0 && GetBE(entry + 16, 4) == 0x00010000;
    return false;
}

} // namespace

// True when no video track keeps an edit list, also when there was none; false when one stays
// because it is not an identity edit or cannot be read. Audio tracks are left alone.
bool DropVideoIdentityEdit(const fs::path& Mp4FileName)
{
    base::TFileStream file(Mp4FileName, base::fmOpenReadWrite | base::fmShareExclusive);
    bool clean = true;
    formats::ForEachBox(file, 0, file.Size(), [&](const formats::TMP4Box& Moov) {
        if (!Moov.Is("moov"))
            return;
        formats::ForEachBox(file, Moov.ContentStart(), Moov.End(), [&](const formats::TMP4Box& Trak) {
            if (!Trak.Is("trak"))
                return;
            const auto mdia = Child(file, Trak, "mdia");
            const auto hdlr = mdia ? Child(file, *mdia, "hdlr") : std::nullopt;
            const auto handler = hdlr ? ReadBox(file, *hdlr) : std::vector<uint8_t>();
            if (handler.size() < 12 || std::string(handler.begin() + 8, handler.begin() + 12) != "vide")
                return;
            const auto edts = Child(file, Trak, "edts");
            if (!edts)
                return;
            const auto elst = Child(file, *edts, "elst");
            const auto tkhd = Child(file, Trak, "tkhd");
            const auto duration = tkhd ? TrackDuration(ReadBox(file, *tkhd)) : std::nullopt;
            if (elst && duration && IsIdentityEdit(ReadBox(file, *elst), *duration)) {
                // A free box may stand anywhere; readers skip it.
                file.SetPosition(edts->Start + 4);
                // Only the four letters after the size field change, so the box keeps its length
                // and the file's chunk offsets stay right.
                file.WriteBuffer("free", 4);
            } else {
                clean = false;
            }
        });
    });
    return clean;
}

} // namespace sonimage::workflow
