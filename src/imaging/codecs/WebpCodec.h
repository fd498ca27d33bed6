#pragma once
// WebP through libwebp: lossy and lossless pictures, with or without alpha, and the first
// frame of an animation, decoded into 32-bit BGRA bitmaps. WebP is read, never written.
#include "imaging/Bitmap.h"
#include "imaging/codecs/PictureExtras.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace sonimage::imaging {

class EWebPError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces Out with the decoded picture as pf32bit: flag afDefined with the stored alpha when
// the file has alpha (or an animation's first frame leaves part of the canvas empty),
// afIgnored with alpha 255 otherwise. Extras, when given, receives the EXIF and ICCP chunks.
void WebpDecode(const uint8_t* Data, size_t Size, TBitmap& Out, TPictureExtras* Extras = nullptr);

} // namespace sonimage::imaging
