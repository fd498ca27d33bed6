#pragma once
// One encode run's arguments for any mode.
#include "settings/EncodingMode.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sonimage::workflow {

// What one encode run reads and writes.
struct EncodeRunFiles {
    std::filesystem::path Picture; // the title picture saved for ffmpeg; the fast mode's repeated clip
    std::filesystem::path Audio;
    std::filesystem::path Output;
    int64_t StopMs = 0;    // where the video ends (EncodeStopMs; the fast mode's FastVideoEndMs)
    int32_t Size = 0;      // index into VideoSizes
    bool CopyAudio = false; // fast and compatible modes: the audio stream goes in unchanged
};

// The filter that scales a picture to the video size at SizeIndex.
std::string ScaleFilter(int32_t SizeIndex);

// ffmpeg's arguments for a mode: one list entry each, the source's metadata left out. The log
// shows exactly this list.
std::vector<std::string> EncodeArguments(EncodingMode Mode, const EncodeRunFiles& Run);

} // namespace sonimage::workflow
