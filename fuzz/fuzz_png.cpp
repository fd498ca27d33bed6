// PNG decoding of arbitrary bytes, text chunks included.
#include "imaging/codecs/PngCodec.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    sonimage::imaging::TBitmap bitmap;
    std::vector<sonimage::imaging::TPngTextChunk> texts;
    try {
        sonimage::imaging::PngDecode(Data, Size, bitmap, &texts);
    } catch (const std::exception&) {
    }
    return 0;
}
