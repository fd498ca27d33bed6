#pragma once
// The standard mode: the title picture as a JPEG looped at 29.98 fps into H.264, the audio
// encoded to MP2, for video sites that encode every upload again.
#include "modes/AlbumArguments.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sonimage::workflow {

// The standard mode: the picture looped over the audio at 29.98 fps, read as one file whatever
// its name holds ("%d" would otherwise make it a numbered sequence).
std::vector<std::string> StandardEncodeArguments(const std::filesystem::path& JpegFileName,
                                                 const std::filesystem::path& AudioFileName, int64_t AudioLength,
                                                 int32_t SizeIndex, const std::filesystem::path& Mp4FileName);

// Where the standard mode tells ffmpeg to stop (-t) for audio of AudioMs: never before the
// audio's end, with the video's last frame covering it.
int64_t EncodeStopMs(int64_t AudioMs);

// An album: the title pictures from their concat list, scaled and made into frames at
// 29.98 fps in the graph, counted to the album's end; H.264 and MP2.
AlbumModePart StandardAlbumPart(const AlbumRunFiles& Run);

} // namespace sonimage::workflow
