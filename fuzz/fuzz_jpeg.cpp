// JPEG decoding of arbitrary bytes: errors must surface as exceptions, never as faults.
#include "imaging/codecs/JpegCodec.h"

#include <cstdint>
#include <exception>

namespace {

// Arithmetic coding may legally describe a flat picture of up to 2^28 pixels in a few bytes,
// costing the picture and nothing more (the regression tests hold it to that). Here such
// pictures would trip the fuzzer's allocation limit or spend each run filling them, so
// arithmetic-coded frames declaring more than 2^22 pixels are left out.
bool LargeArithmeticFrame(const uint8_t* Data, size_t Size)
{
    for (size_t i = 0; i + 9 <= Size; ++i) {
        if (Data[i] != 0xFF)
            continue;
        const uint8_t m = Data[i + 1];
        if (m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC)
            continue;
        const bool arithmetic = m >= 0xC9;
        const int64_t height = Data[i + 5] << 8 | Data[i + 6], width = Data[i + 7] << 8 | Data[i + 8];
        return arithmetic && width * height > (int64_t(1) << 22);
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (LargeArithmeticFrame(Data, Size))
        return 0;
    sonimage::imaging::TBitmap bitmap;
    try {
        sonimage::imaging::JpegDecode(Data, Size, bitmap);
    } catch (const std::exception&) {
    }
    return 0;
}
