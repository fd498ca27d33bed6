#pragma once
// Area sampling for rfBilinear and rfBicubic: each destination pixel is the area-weighted
// mean of the cells cut out by the source and destination pixel edges. Along an enlarged
// axis a cell's sample is interpolated, along a reduced or kept axis it is the source value.
#include "imaging/Bitmap.h"

namespace sonimage::imaging {

// Both bitmaps 32-bit, Dst already sized; every pixel of Dst is written.
void StretchAreaSampled(const TBitmap& Src, TBitmap& Dst, bool Bicubic);

// Cubic convolution with parameter -1 over taps at -1, 0, 1, 2, limited to lo..hi.
double CubicInterpolate(double t, int p0, int p1, int p2, int p3, double lo, double hi);

} // namespace sonimage::imaging
