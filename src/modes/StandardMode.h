#pragma once
// The standard mode: the title picture as a JPEG looped at 29.98 fps into H.264, the audio
// encoded to MP2, for video sites that encode every upload again.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sonimage::workflow {

// The standard mode: the picture looped over the audio at 29.98 fps, read as one file whatever
// its name holds ("%d" would otherwise make it a numbered sequence).
std::vector<std::string> StandardEncodeArguments(const std::filesystem::path& JpegFileName,
                                                 const std::filesystem::path& Mp3FileName, int64_t Mp3Length,
                                                 int32_t Size, const std::filesystem::path& Mp4FileName);

// Where the standard mode tells ffmpeg to stop (-t) for audio of AudioMs: never before the
// audio's end, with the video's last frame covering it.
int64_t EncodeStopMs(int64_t AudioMs);

} // namespace sonimage::workflow
