// TGA reading of arbitrary bytes: footer, extension area, run packets across rows.
#include "base/MemoryStream.h"
#include "imaging/codecs/TgaCodec.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    sonimage::base::TMemoryStream stream(std::vector<uint8_t>(Data, Data + Size));
    sonimage::imaging::TBitmap bitmap;
    sonimage::imaging::TTGAParamsVals params;
    try {
        if (sonimage::imaging::IsTGAStream(stream))
            sonimage::imaging::ReadTGA(stream, bitmap, params);
    } catch (const std::exception&) {
    }
    return 0;
}
