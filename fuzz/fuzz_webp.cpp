// WebP decoding of arbitrary bytes as a picture load does it: the first frame, then the EXIF
// and ICCP chunks applied. Errors must surface as exceptions, never as faults.
#include "imaging/PictureExtras.h"
#include "imaging/WebpCodec.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    sonimage::imaging::TBitmap bitmap;
    sonimage::imaging::TPictureExtras extras;
    try {
        sonimage::imaging::WebpDecode(Data, Size, bitmap, &extras);
        sonimage::imaging::ApplyPictureExtras(bitmap, extras);
    } catch (const std::exception&) {
    }
    return 0;
}
