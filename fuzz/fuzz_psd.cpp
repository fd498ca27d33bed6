// PSD reading of arbitrary bytes: sections, byte-count tables and PackBits rows.
#include "base/MemoryStream.h"
#include "imaging/codecs/PsdCodec.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    sonimage::base::TMemoryStream stream(std::vector<uint8_t>(Data, Data + Size));
    sonimage::imaging::TBitmap bitmap;
    try {
        sonimage::imaging::ReadPSD(stream, bitmap);
    } catch (const std::exception&) {
    }
    return 0;
}
