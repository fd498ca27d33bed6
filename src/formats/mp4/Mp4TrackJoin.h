#pragma once
// Two MP4s that ffmpeg wrote, one holding only the video and one holding only the audio,
// joined into one with the moov in front: the media bytes are copied as they are (in the
// kernel where it can) and each track's chunk offsets move with them. It saves an ffmpeg run
// that would read and write every byte twice.
#include <cstdint>
#include <filesystem>
#include <string>

namespace sonimage::formats {

// Outputs of 4 GiB and more need 64-bit chunk offsets, which the join does not make.
inline constexpr uint64_t kMaxJoinedMp4Bytes = (uint64_t(1) << 32) - 1;

// Writes Output: the audio file's ftyp, a moov with its mvhd (the longer track's duration),
// the video track (track 1), the audio track (track 2) and its other children, then one
// mdat with the video's bytes followed by the audio's. Each input must be one ftyp, one
// moov with one track, one mdat (and free boxes), its chunks inside its mdat, both movies in
// the same time scale. Returns an empty text, or why the files cannot be joined (nothing is
// written then, or what was written is removed).
std::string JoinVideoAndAudio(const std::filesystem::path& VideoMp4, const std::filesystem::path& AudioMp4,
                              const std::filesystem::path& Output);

} // namespace sonimage::formats
