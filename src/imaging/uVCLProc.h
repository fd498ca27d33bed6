#pragma once
// The resampling engine: resizes 32-bit bitmaps with one of twelve filters.
#include "imaging/Bitmap.h"
#include "imaging/ResampleFilter.h"

namespace sonimage::imaging {

void ResampleInPlace(TBitmap& Bitmap, int AWidth, int AHeight, TResampleFilter Filter);
void ResampleToBitmap(const TBitmap& Src, TBitmap& Dst, int AWidth, int AHeight, TResampleFilter Filter);
void StretchBitmap(const TBitmap& Src, TBitmap& Dst, TResampleFilter Filter);

} // namespace sonimage::imaging
