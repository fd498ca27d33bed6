#pragma once
// JPEG through libjpeg(-turbo): decoding into and encoding from 32-bit BGRA bitmaps.
#include "imaging/Bitmap.h"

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
void JpegDecode(const uint8_t* Data, size_t Size, TBitmap& Out);
// Baseline colour JPEG at Quality (1..100) with the library's other defaults; alpha is dropped.
std::vector<uint8_t> JpegEncode(const TBitmap& Bitmap, int Quality);

} // namespace sonimage::imaging
