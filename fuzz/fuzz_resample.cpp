// Resampling of arbitrary small pictures to arbitrary sizes with every filter and vector
// level: no crash, no out-of-bounds access, and all levels give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imaging/resample/Resampler.h"

using namespace sonimage::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 6)
        return 0;
    const int w = 1 + Data[0] % 48, h = 1 + Data[1] % 48;
    // Requests may be zero or negative: the size rules apply.
    const int w2 = int(int8_t(Data[2])) % 80, h2 = int(int8_t(Data[3])) % 80;
    const TResampleFilter filter = TResampleFilter(Data[4] % kResampleFilterCount);
    const int threads = 1 + Data[5] % 3;
    Data += 6;
    Size -= 6;
    TBitmap src;
    src.SetSize(w, h);
    const size_t bytes = size_t(w) * h * 4;
    for (size_t i = 0; i < bytes; ++i)
        src.Bits()[i] = Size ? Data[i % Size] ^ uint8_t(i * 37) : uint8_t(i);

    SetResampleThreadCount(threads);
    TBitmap first;
    const char* levels[] = {"scalar", "sse2", "avx2"};
    for (int k = 0; k < 3; ++k) {
        SetResampleSimdLevel(levels[k]);
        TBitmap dst;
        ResampleToBitmap(src, dst, w2, h2, filter);
        if (k == 0) {
            first = dst;
        } else if (dst.Width() != first.Width() || dst.Height() != first.Height()) {
            std::abort();
        } else if (!dst.Empty() &&
                   std::memcmp(dst.Bits(), first.Bits(), size_t(dst.Width()) * dst.Height() * 4) != 0) {
            std::abort(); // an empty result has no pixel buffer to compare
        }
    }
    TBitmap inPlace = src;
    ResampleInPlace(inPlace, w2, h2, filter);
    return 0;
}
