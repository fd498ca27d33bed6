// JPEG decoding of arbitrary bytes: errors must surface as exceptions, never as faults.
#include "imaging/JpegCodec.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    sonimage::imaging::TBitmap bitmap;
    try {
        sonimage::imaging::JpegDecode(Data, Size, bitmap);
    } catch (const std::exception&) {
    }
    return 0;
}
