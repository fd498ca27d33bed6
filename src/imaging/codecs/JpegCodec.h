#pragma once
// JPEG through libjpeg(-turbo): decoding into and encoding from 32-bit BGRA bitmaps.
#include "imaging/Bitmap.h"
#include "imaging/codecs/PictureExtras.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace sonimage::imaging {

class EJPEGError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces Out with the decoded picture: pf32bit, alpha 255, flag afIgnored. A file that
// ends before its last scan is an error rather than a grey-padded picture.
// Extras, when given, receives the Exif block (APP1) and the colour profile (APP2); a CMYK
// picture with a CMYK profile is converted through it here, where its inks are at hand, and
// its profile is then not handed on.
void JpegDecode(const uint8_t* Data, size_t Size, TBitmap& Out, TPictureExtras* Extras = nullptr);
// Baseline colour JPEG at Quality (1..100) with the library's other defaults; alpha is dropped.
std::vector<uint8_t> JpegEncode(const TBitmap& Bitmap, int Quality);

} // namespace sonimage::imaging
