// BMP decoding of arbitrary bytes: headers, palettes, bit fields and run-length data.
#include "imaging/codecs/BmpCodec.h"

#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // Run-length data may legally leave a picture of up to 2^28 pixels almost empty, costing
    // the picture and nothing more (the regression tests hold it to that). Here such pictures
    // would trip the fuzzer's allocation limit or spend each run filling them, so run-length
    // headers declaring more than 2^22 pixels are left out. Raw rows must be in the file, so
    // any size is fuzzed for them.
    if (Size >= 34 && Data[0] == 'B' && Data[1] == 'M') {
        const auto le = [&](size_t At, int Bytes) {
            int64_t v = 0;
            for (int i = Bytes - 1; i >= 0; --i)
                v = v << 8 | Data[At + size_t(i)];
            return v;
        };
        const int64_t header = le(14, 4);
        const bool rle = header >= 20 && (le(30, 4) == 1 || le(30, 4) == 2);
        const int64_t width = int32_t(le(18, 4)), height = int32_t(le(22, 4));
        if (rle && std::llabs(width) * std::llabs(height) > (int64_t(1) << 22))
            return 0;
    }
    sonimage::imaging::TBitmap bitmap;
    try {
        sonimage::imaging::BmpDecode(Data, Size, bitmap);
    } catch (const std::exception&) {
    }
    return 0;
}
