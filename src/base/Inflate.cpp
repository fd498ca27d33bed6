#include "base/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace sonimage::base {

TInflateResult InflateZlib(const uint8_t* Data, size_t Size, size_t MaxSize, std::vector<uint8_t>& Out)
{
    Out.clear();
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return TInflateResult::Corrupt;
    // Output is gathered in pieces: the final size is unknown and is not taken on trust.
    std::vector<uint8_t> piece(std::min({Size * 4 + 1024, size_t(1) << 20, MaxSize + 1}));
    size_t fed = 0;
    TInflateResult result = TInflateResult::Corrupt;
    for (;;) {
        if (z.avail_in == 0 && fed < Size) {
            const size_t n = std::min<size_t>(Size - fed, UINT_MAX);
            z.next_in = const_cast<Bytef*>(Data + fed);
            z.avail_in = static_cast<uInt>(n);
            fed += n;
        }
        z.next_out = piece.data();
        z.avail_out = static_cast<uInt>(piece.size());
        const int rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        const size_t produced = piece.size() - z.avail_out;
        if (produced > MaxSize - Out.size()) {
            Out.insert(Out.end(), piece.data(), piece.data() + (MaxSize - Out.size()));
            result = TInflateResult::TooLarge;
            break;
        }
        Out.insert(Out.end(), piece.data(), piece.data() + produced);
        if (rc == Z_STREAM_END) {
            result = TInflateResult::Done;
            break;
        }
        // All input used and room left over, yet no end: the stream is cut short.
        if (z.avail_in == 0 && fed == Size && z.avail_out != 0)
            break;
    }
    inflateEnd(&z);
    return result;
}

} // namespace sonimage::base
