#pragma once
// The imaging suites' pictures: a bitmap's pixels in the form the outside tools give theirs
// (support/ToolPictures.h), and bitmaps filled with a test pattern.
#include "imaging/Bitmap.h"
#include "support/ToolPictures.h"

#include <string>

namespace sonimage::test {

// A bitmap's pixels as RGBA, row 0 on top.
RgbaPicture RgbaOf(const imaging::TBitmap& Bitmap);
// The pixels a JPEG gives without any of its metadata applied.
RgbaPicture PlainJpegPixels(const std::string& Jpeg);
// Fills a bitmap with a pattern of gradients, alpha included.
void FillPattern(imaging::TBitmap& Bitmap, int Width, int Height);

} // namespace sonimage::test
