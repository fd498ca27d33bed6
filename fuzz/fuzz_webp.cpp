// WebP decoding of arbitrary bytes as a picture load does it: the first frame, then the EXIF
// and ICCP chunks applied. Errors must surface as exceptions, never as faults.
#include "imaging/codecs/PictureExtras.h"
#include "imaging/codecs/WebpCodec.h"

#include <webp/decode.h>

#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // WebP may legally describe a flat picture of up to 2^28 pixels in a few bytes, costing
    // the picture and nothing more. Here such pictures would trip the fuzzer's allocation
    // limit or spend each run filling them, so files declaring more than 2^22 pixels are left
    // out, as the JPEG target leaves out large arithmetic-coded frames.
    int width = 0, height = 0;
    if (WebPGetInfo(Data, Size, &width, &height) && int64_t(width) * height > (int64_t(1) << 22))
        return 0;
    sonimage::imaging::TBitmap bitmap;
    sonimage::imaging::TPictureExtras extras;
    try {
        sonimage::imaging::WebpDecode(Data, Size, bitmap, &extras);
        sonimage::imaging::ApplyPictureExtras(bitmap, extras);
    } catch (const std::exception&) {
    }
    return 0;
}
