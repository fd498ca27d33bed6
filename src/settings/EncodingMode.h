#pragma once
// How ffmpeg makes the video, and the one word each mode goes by.
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace sonimage::workflow {

// How ffmpeg makes the video. Each mode has one argument list (EncodeArguments). The settings file
// stores the value (EncodeMode), so the values stay.
enum class EncodingMode : int32_t {
    Standard = 0, // the picture looped at 29.98 fps into H.264, the audio encoded to MP2; for video sites
                  // that encode every upload again
    Fast = 1,     // a clip of the picture at 1 fps repeated to the audio's end, the audio copied where players take it
    Compatible = 2, // H.264 at 30 fps made of one encoded clip repeated, AAC-LC, the moov in front
};

struct EncodingModeName {
    EncodingMode Mode;
    const char* Word; // as --mode takes it and --json reports it
};

// Every mode with its word, in the order of the values (the rows of the window's Mode list).
inline constexpr EncodingModeName kEncodingModeNames[] = {
    {EncodingMode::Standard, "standard"},
    {EncodingMode::Fast, "fast"},
    {EncodingMode::Compatible, "compatible"},
};
inline constexpr int32_t kEncodingModeCount = static_cast<int32_t>(std::size(kEncodingModeNames));

const char* EncodingModeWord(EncodingMode Mode);
// The mode a word names, exactly as the table spells it; nothing for any other word.
std::optional<EncodingMode> EncodingModeFromWord(std::string_view Word);
// "standard, fast or compatible", for a message that lists the words.
std::string EncodingModeWordList();

} // namespace sonimage::workflow
