#pragma once
// The resampling engine: resizes 32-bit bitmaps with one of twelve filters.
//
// Four paths: point sampling (rfNone), a separable fixed-point convolution with an analytic
// kernel (rfTriangle..rfLinear), a fixed-point linear/box path (rfFastLinear) and area
// sampling (rfBilinear, rfBicubic; AreaSampling.h). Results are defined to the byte; the
// vector code paths are chosen at run time and give the same bytes as the plain ones.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/resample/ResampleFilter.h"

namespace sonimage::imaging {

void ResampleInPlace(TBitmap& Bitmap, int AWidth, int AHeight, TResampleFilter Filter);
void ResampleToBitmap(const TBitmap& Src, TBitmap& Dst, int AWidth, int AHeight, TResampleFilter Filter);
void StretchBitmap(const TBitmap& Src, TBitmap& Dst, TResampleFilter Filter);

void StretchNearest(const TBitmap& Src, TBitmap& Dst);
void StretchWithFilter(const TBitmap& Src, TBitmap& Dst, TResampleFilter Filter);
void StretchFastLinear(const TBitmap& Src, TBitmap& Dst);

// The size ResampleToBitmap gives Dst; false when the request is refused (both negative,
// empty or non-32-bit source).
bool ResampleTargetSize(const TBitmap& Src, int AWidth, int AHeight, int& NewWidth, int& NewHeight);

// --- Contributor lists of the convolution path -------------------------------------------

struct TContributor {
    int pixel;  // source column or row after edge handling
    int weight; // fixed point, 256 = 1.0; may be negative
};
using TContributorList = std::vector<TContributor>;

struct TCList {
    int n = 0;          // contributors stored
    TContributorList p; // room for floor(2 * width + 1) entries
};
using TCListList = std::vector<TCList>;

// The scale from source length to destination length along one axis; single-pixel sizes
// use the plain ratio, all others put the end pixels onto each other.
double ResampleScale(int SrcLength, int DstLength);

// One list per destination index. A list whose weights all round to zero (a reduction of
// several hundred times and more) gets an equal-weight box over the source pixels it
// covers instead, so the result is their mean rather than black.
TCListList BuildContributorLists(int SrcLength, int DstLength, double Scale, const TResampleFilterInfo& Filter);

// Rows of 32-bit pixels that the engine writes: a bitmap or a reused scratch buffer.
struct TPixelRows {
    uint8_t* Bits = nullptr;
    int Width = 0;
    int Height = 0;
    uint8_t* Row(int y) const { return Bits + size_t(y) * size_t(Width) * 4; }
};

// Runs Fn(first, count) over rows [0, Rows) split on the engine's threads (the calling
// thread alone when the work, estimated per row, is too small to share).
void ResampleParallelRows(int Rows, double WorkPerRow, const std::function<void(int, int)>& Fn);

// Threads used for the row split: 0 (the default) means one per processor.
void SetResampleThreadCount(int Count);
int ResampleThreadCount();

// Which vector code the engine runs: "avx2", "sse2" or "scalar". Forcing a level the
// processor lacks is ignored.
const char* ResampleSimdLevel();
void SetResampleSimdLevel(const char* Level);

} // namespace sonimage::imaging
