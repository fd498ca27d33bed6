/*
 * Entry points for resizing bitmaps, of which only ResampleInPlace can return normally; the other
 * two throw on each call.
 */
#include "imaging/uVCLProc.h"

#include <stdexcept>

namespace sonimage::imaging {

// Only the no-change requests are handled until the filter paths land.
void ResampleInPlace(TBitmap& Bitmap, int AWidth, int AHeight, TResampleFilter)
{
    if (Bitmap.PixelFormat() != pf32bit || Bitmap.Empty())
        return;
    // Zero for a side means keeping it, so 0 by 0 leaves the bitmap as it is.
    if ((AWidth == Bitmap.Width() || AWidth == 0) && (AHeight == Bitmap.Height() || AHeight == 0))
        return;
    throw std::runtime_error("resampling is not built yet");
}

void ResampleToBitmap(const TBitmap&, TBitmap&, int, int, TResampleFilter)
{
    throw std::runtime_error("resampling is not built yet");
}

void StretchBitmap(const TBitmap&, TBitmap&, TResampleFilter)
{
    throw std::runtime_error("resampling is not built yet");
}

} // namespace sonimage::imaging
