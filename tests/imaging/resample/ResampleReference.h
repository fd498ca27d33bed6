#pragma once
// Plain transcriptions of the resampling paths, one pixel and one channel at a time, kept
// as the yardstick for the optimised engine: both must give the same bytes.
#include <cstdint>
#include <random>

#include "imaging/Bitmap.h"
#include "imaging/resample/ResampleFilter.h"

namespace sonimage::test {

void RefStretchNearest(const imaging::TBitmap& Src, imaging::TBitmap& Dst);
void RefStretchKernel(const imaging::TBitmap& Src, imaging::TBitmap& Dst, imaging::TResampleFilter Filter);
void RefStretchFastLinear(const imaging::TBitmap& Src, imaging::TBitmap& Dst);
void RefStretchAreaSampled(const imaging::TBitmap& Src, imaging::TBitmap& Dst, bool Bicubic);
// Dispatches like StretchBitmap (sizes already set on Dst).
void RefStretch(const imaging::TBitmap& Src, imaging::TBitmap& Dst, imaging::TResampleFilter Filter);

// A 32-bit bitmap of the given size; Smooth gives gradients with noise, otherwise noise.
imaging::TBitmap RandomBitmap(std::mt19937& Rng, int Width, int Height, bool Smooth);
imaging::TBitmap MakeBitmap(int Width, int Height, std::initializer_list<uint32_t> Pixels);
uint32_t PixelAt(const imaging::TBitmap& B, int X, int Y);
// Index of the first differing byte, or -1 when both bitmaps are equal in size and bytes.
long FirstDifference(const imaging::TBitmap& A, const imaging::TBitmap& B);

} // namespace sonimage::test
