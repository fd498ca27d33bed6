#pragma once
// The compatible mode's video: the title picture encoded once as a short H.264 clip (a key
// frame and frames that repeat it), whose frames are then repeated byte for byte to the
// song's length. x264 then works on one clip whatever the song's length, and the final run
// only copies the video beside the audio it encodes.
#include "base/Failure.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sonimage::workflow {

inline constexpr int32_t kStillVideoFps = 30;
// A closed GOP every 5 s: a browser's seek decodes at most this many frames, and x264
// codes only this many, a cost that does not grow with the song (each 10 s more would cost
// a further 0.4 s of x264 to save one key frame, a few dozen KB, per 10 s).
inline constexpr int32_t kStillVideoGopFrames = 150;

// Frames at kStillVideoFps that cover AudioMs: the video never ends before the audio and
// is at most one frame longer. At least one frame.
int64_t StillVideoFrames(int64_t AudioMs);

// How often a clip shows the picture and how many frames make one GOP (a key frame each).
struct StillClipRate {
    int32_t Fps = kStillVideoFps;
    int32_t GopFrames = kStillVideoGopFrames;
};
// The compatible mode's clip; the fast mode's is its own (FastMode.h).
inline constexpr StillClipRate kCompatibleClipRate{};

// ffmpeg's arguments for the clip: Frames frames of the picture (at most one GOP), BT.709
// in limited range and tagged so, raw H.264 High profile with an access unit delimiter in
// front of each frame, no B-frames (nothing to reorder, so no edit list is needed).
std::vector<std::string> StillClipArguments(const std::filesystem::path& PngFileName, int64_t Frames, int32_t Width,
                                            int32_t Height, const std::filesystem::path& ClipFileName,
                                            StillClipRate Rate = kCompatibleClipRate);

// Writes Frames frames into Output: the clip's frames over and over, the last round cut
// short. The clip starts with a key frame and its other frames refer only to earlier ones,
// so every cut is a valid stream.
base::MaybeFailure RepeatStillClip(const std::filesystem::path& ClipFileName, int64_t Frames,
                            const std::filesystem::path& Output);

// The access units of a raw H.264 stream as [start, end) byte ranges, each beginning at
// the start code of an access unit delimiter. Bytes in front of the first one are ignored.
std::vector<std::pair<size_t, size_t>> AccessUnits(const std::string& Stream);

// ffmpeg's MP4 muxer gives every track an edit list, even one that maps the whole track
// unchanged. On the video track such a list is turned into a free box of the same size
// (nothing moves, no offset changes); a list that does change the timeline is left alone.
// Returns whether the video track has no edit list afterwards.
bool DropVideoIdentityEdit(const std::filesystem::path& Mp4FileName);

} // namespace sonimage::workflow
