// BMP decoding of arbitrary bytes: headers, palettes, bit fields and run-length data.
#include "imaging/BmpCodec.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    sonimage::imaging::TBitmap bitmap;
    try {
        sonimage::imaging::BmpDecode(Data, Size, bitmap);
    } catch (const std::exception&) {
    }
    return 0;
}
