#pragma once
// One-shot inflate of a zlib stream (RFC 1950) with a ceiling on the output. Compressed data
// can expand a thousandfold and a size declared beside it is only a claim, so the ceiling
// is enforced as the output arrives.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonimage::base {

enum class TInflateResult {
    Done, // the stream ended; Out holds everything it produced
    Corrupt, // a zlib error, or the input ended before the stream did
    TooLarge, // the output would pass MaxSize; inflating stopped there
};

// Replaces Out with the inflated bytes. Bytes after the end of the stream are ignored. On any
// result but Done, Out holds the part inflated so far (at most MaxSize bytes).
TInflateResult InflateZlib(const uint8_t* Data, size_t Size, size_t MaxSize, std::vector<uint8_t>& Out);

} // namespace sonimage::base
