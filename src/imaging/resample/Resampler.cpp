/*
 * Resizes 32-bit bitmaps. ResampleToBitmap and ResampleInPlace resolve the requested size, and
 * StretchBitmap copies equal sizes or picks the nearest, fast linear, area or kernel path. The
 * fast linear and kernel paths filter horizontally into a scratch picture, W2 wide and H high, and
 * then vertically into Dst, splitting each pass into shares of rows. Kernel weights come from
 * contributor lists that are built, packed for the row loops and cached. Calls share the thread
 * count and SIMD level as atomics, and the scratch buffer and list cache under one mutex each.
 */
#include "imaging/resample/Resampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/ThreadPool.h"
#include "imaging/resample/AreaSampling.h"
#include "imaging/resample/ResamplerKernels.h"

namespace sonimage::imaging {
namespace {

// --- Run-time choices -------------------------------------------------------------------

std::atomic<int> gThreadCount{0};

// Ordered from weakest to strongest: SetResampleSimdLevel compares the values as integers.
enum class TSimd { Scalar, Sse2, Avx2, Avx512 };

TSimd DetectSimd()
{
#if defined(__x86_64__) || defined(_M_X64)
    // This runs while globals are being initialised, possibly before the compiler runtime has
    // filled in its CPU data, so that is requested explicitly.
    __builtin_cpu_init();
    // A processor lacking one of these four features drops to the AVX2 level.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni"))
        return TSimd::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return TSimd::Avx2;
    // SSE2 belongs to the x86-64 baseline and needs no test.
    return TSimd::Sse2;
#else
    return TSimd::Scalar;
#endif
}

std::atomic<TSimd> gSimd{DetectSimd()};

using THorizRowFn = void (*)(const TPackedLists&, const uint8_t*, uint8_t*, int);
using TVertRowFn = void (*)(const TPackedLists&, int, const TPixelRows&, uint8_t*);

THorizRowFn HorizRowFn()
{
    switch (gSimd.load()) {
#if defined(__x86_64__) || defined(_M_X64)
    case TSimd::Avx512: return HorizRowAvx512;
    case TSimd::Avx2: return HorizRowAvx2;
    case TSimd::Sse2: return HorizRowSse2;
#endif
    default: return HorizRowScalar;
    }
}

TVertRowFn VertRowFn()
{
    switch (gSimd.load()) {
#if defined(__x86_64__) || defined(_M_X64)
    case TSimd::Avx512: return VertRowAvx512;
    case TSimd::Avx2: return VertRowAvx2;
    case TSimd::Sse2: return VertRowSse2;
#endif
    default: return VertRowScalar;
    }
}

using TBoxRowFn = void (*)(const uint8_t*, int, uint8_t*, int, const int*, const int*);
using TBoxColumnsFn = void (*)(const uint8_t* const*, int, uint8_t*, int);

TBoxRowFn BoxRowFn()
{
    switch (gSimd.load()) {
#if defined(__x86_64__) || defined(_M_X64)
    // The box loops have no AVX-512 version; that level shares the AVX2 one.
    case TSimd::Avx512:
    case TSimd::Avx2: return BoxRowAvx2;
    case TSimd::Sse2: return BoxRowSse2;
#endif
    default: return BoxRowScalar;
    }
}

TBoxColumnsFn BoxColumnsFn()
{
    switch (gSimd.load()) {
#if defined(__x86_64__) || defined(_M_X64)
    case TSimd::Avx512:
    case TSimd::Avx2: return BoxColumnsAvx2;
    case TSimd::Sse2: return BoxColumnsSse2;
#endif
    default: return BoxColumnsScalar;
    }
}

// --- Scratch memory ---------------------------------------------------------------------
// The first touch of fresh memory costs more than the filtering itself, so the work bitmap
// of the last call is kept and handed to the next one.

std::mutex gScratchLock;
// Guarded by gScratchLock. It holds at most one buffer and is empty while a call has borrowed it.
PixelBuffer gScratch;
// 64 MiB. Larger buffers are freed after use, so one huge picture does not hold on to its memory.
constexpr size_t kScratchKeepMax = size_t(64) << 20;

// Borrows the kept buffer for its own lifetime, or allocates one when that is absent or too small.
// The contents are whatever the last user left, so a pass must write the pixels before another
// reads them.
class TScratch {
public:
    explicit TScratch(size_t Size)
    {
        {
            std::lock_guard<std::mutex> lock(gScratchLock);
            if (gScratch.data() && gScratch.size() >= Size) {
                FBuffer = std::move(gScratch);
                // Leaves the shared slot explicitly empty, so a call running at the same time
                // allocates its own buffer.
                gScratch = PixelBuffer();
            }
        }
        // Allocation happens outside the lock, so other calls do not wait for it.
        if (!FBuffer.data() || FBuffer.size() < Size)
            FBuffer = PixelBuffer(Size);
    }
    ~TScratch()
    {
        if (!FBuffer.data() || FBuffer.size() > kScratchKeepMax)
            return;
        std::lock_guard<std::mutex> lock(gScratchLock);
        // When two calls overlap, the larger of their buffers is kept.
        if (!gScratch.data() || FBuffer.size() > gScratch.size())
            gScratch = std::move(FBuffer);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    uint8_t* data() { return FBuffer.data(); }

private:
    PixelBuffer FBuffer;
};

// --- Arithmetic as the engine defines it ------------------------------------------------

inline int Trunc(double x)
{
    // Rounds toward zero, which equals Floor only for values that are not negative.
    return static_cast<int>(x);
}

inline int Floor(double x)
{
    // Contributor windows start below zero near the left edge, where truncation would be wrong:
    // -0.5 has to give -1, not 0.
    return static_cast<int>(std::floor(x));
}

inline int Ceil(double x)
{
    return static_cast<int>(std::ceil(x));
}

// Half to even, the processor's default rounding.
inline int Round(double x)
{
    return static_cast<int>(std::nearbyint(x));
}

// Mirror at the edges, then clamp: -1 -> 1 at the start, N -> N - 1 at the end.
inline int MirrorClamp(int j, int N)
{
    // With N = 4, -2 becomes 2, 4 becomes 3 and 5 becomes 2. The final clamp catches indices more
    // than one picture length outside: with N = 2, -3 mirrors to 3 and ends at 1.
    if (j < 0)
        j = -j;
    else if (j >= N)
        j = 2 * N - 1 - j;
    return std::clamp(j, 0, N - 1);
}

int ThreadsFor(int Rows, double WorkPerRow)
{
    // A share below about half a millisecond is not worth a thread: starting one costs
    // page faults on its stack, which are slow on some virtual machines.
    const double total = Rows * WorkPerRow;
    int n = ResampleThreadCount();
    // One thread per started 2,000,000 units of work: 1000 rows of 8000 units allow at most 5
    // threads, and a small picture stays on one.
    n = std::min<int>(n, int(total / 2000000.0) + 1);
    return std::clamp(n, 1, std::max(Rows, 1));
}

} // namespace

// Fn is called with a first row and a row count, possibly on several threads at once, so it may
// write only to the rows it was given. The two-pass paths depend on this call returning after the
// last share has finished.
void ResampleParallelRows(int Rows, double WorkPerRow, const std::function<void(int, int)>& Fn)
{
    base::RunShares(Rows, ThreadsFor(Rows, WorkPerRow), Fn);
}

namespace {

// Exact n div c for 0 <= n <= 255 * c by a multiply and a shift (c < 4104).
struct TDivider {
    // The multiplier is 2^32 / c rounded up or one above. For c = 3 and n = 765 it is 1431655766,
    // and the shifted product is 255. The excess, at most n / 2^32, has to stay below 1 / c; with
    // n up to 255 * c that means 255 * c * c < 2^32, which holds up to c = 4103. Larger counts use
    // a real division, and Count must not be zero.
    uint64_t m = 0;
    uint32_t c = 1;
    explicit TDivider(uint32_t Count = 1) : m((uint64_t(1) << 32) / Count + 1), c(Count) {}
    uint32_t operator()(uint32_t n) const { return c < 4104 ? uint32_t((n * m) >> 32) : n / c; }
};

} // namespace

// --- Configuration ----------------------------------------------------------------------

void SetResampleThreadCount(int Count)
{
    // Zero stands for automatic, and negative counts are turned into it.
    gThreadCount = std::max(Count, 0);
}

int ResampleThreadCount()
{
    const int n = gThreadCount.load();
    if (n > 0)
        return n;
    // The library may answer 0 when it does not know. The limit of 64 applies to the automatic
    // choice, not to an explicit count.
    const unsigned hw = std::thread::hardware_concurrency();
    return hw ? int(std::min(hw, 64u)) : 1;
}

const char* ResampleSimdLevel()
{
    switch (gSimd.load()) {
    case TSimd::Avx512: return "avx512vnni";
    case TSimd::Avx2: return "avx2";
    case TSimd::Sse2: return "sse2";
    default: return "scalar";
    }
}

// Accepts the names that ResampleSimdLevel returns; an unknown one selects the scalar code. A
// level above what the processor supports is lowered to the best available, since running it would
// hit illegal instructions. Level must not be null.
void SetResampleSimdLevel(const char* Level)
{
    const TSimd best = DetectSimd();
    TSimd want = TSimd::Scalar;
    if (std::strcmp(Level, "avx512vnni") == 0)
        want = TSimd::Avx512;
    else if (std::strcmp(Level, "avx2") == 0)
        want = TSimd::Avx2;
    else if (std::strcmp(Level, "sse2") == 0)
        want = TSimd::Sse2;
    gSimd = int(want) <= int(best) ? want : best;
}

// --- Horizontal pass ---------------------------------------------------------------------

namespace {

// Rows [First, First + Count) of Src through the horizontal lists into Work.
void HorizRows(const TPackedLists& Lists, const TBitmap& Src, const TPixelRows& Work, int DstWidth, int First, int Count)
{
    const THorizRowFn row = HorizRowFn();
    const int end = First + Count;
    int y = First;
#if defined(__x86_64__) || defined(_M_X64)
    // The byte loop wins where most lists have byte weights (reductions); elsewhere the
    // AVX2 pair loop, which shares each weight load between two rows, is the better one.
    const TSimd simd = gSimd.load();
    // At least seven lists in eight must have byte weights: of 100 lists, 88 are enough and 87 are
    // not.
    if (simd == TSimd::Avx512 && Lists.byteLists * 8 >= int(Lists.lists.size()) * 7) {
        for (; y + 1 < end; y += 2)
            HorizRowPairAvx512(Lists, Src.ScanLine(y), Src.ScanLine(y + 1), Work.Row(y), Work.Row(y + 1), DstWidth);
        for (; y < end; ++y)
            HorizRowAvx512(Lists, Src.ScanLine(y), Work.Row(y), DstWidth);
        return;
    }
    // An odd last row is left over here and goes through the single-row function below.
    if (simd == TSimd::Avx2 || simd == TSimd::Avx512)
        for (; y + 1 < end; y += 2)
            HorizRowPairAvx2(Lists, Src.ScanLine(y), Src.ScanLine(y + 1), Work.Row(y), Work.Row(y + 1), DstWidth);
#endif
    for (; y < end; ++y)
        row(Lists, Src.ScanLine(y), Work.Row(y), DstWidth);
}

} // namespace

// --- Contributor lists ------------------------------------------------------------------

double ResampleScale(int SrcLength, int DstLength)
{
    // Normally the first and last pixels of both sides are aligned, so 5 to 9 pixels gives 8 / 4 =
    // 2. With a length of 1 that formula would give zero or divide by zero, so the plain ratio is
    // used.
    if (SrcLength == 1 || DstLength == 1)
        return double(DstLength) / double(SrcLength);
    return double(DstLength - 1) / double(SrcLength - 1);
}

// Lists, for each destination pixel, the source pixels under the kernel with weights in 1/256.
// Triangle from 3 to 5 pixels has scale 2, so pixel 1 is centred at 0.5 and gets pixels 0 and 1
// with weight 128 each. The weights need not add up to exactly 256; PackContributorLists computes
// the real sum as the divisor.
TCListList BuildContributorLists(int SrcLength, int DstLength, double Scale, const TResampleFilterInfo& Filter)
{
    const bool reducing = Scale < 1.0;
    // A reduction stretches the kernel over more source pixels and lowers its weights to match.
    // Triangle from 5 to 3 has scale 0.5 and reaches 2 pixels to each side; the middle pixel gets
    // 64, 128, 64 from pixels 1, 2 and 3.
    const double fscale = reducing ? 1.0 / Scale : 1.0;
    const double width = reducing ? Filter.Radius / Scale : Filter.Radius;
    TCListList lists(size_t(std::max(DstLength, 0)));
    for (int i = 0; i < DstLength; ++i) {
        TCList& list = lists[size_t(i)];
        // Room for floor(2 * width + 1) entries, within reason: extreme reductions grow it.
        list.p.reserve(size_t(std::min(2.0 * width + 1.0, 65536.0)));
        const double center = double(i) / Scale;
        const int left = Floor(center - width);
        const int right = Ceil(center + width);
        for (int j = left; j <= right; ++j) {
            const int weight = reducing ? Round((Filter.Kernel((center - double(j)) / fscale) * 256.0) / fscale)
                                        : Round(Filter.Kernel(center - double(j)) * 256.0);
            if (weight == 0)
                continue;
            // Mirroring can list the same source pixel twice. The duplicates stay here and are
            // added together when the lists are packed.
            list.p.push_back({MirrorClamp(j, SrcLength), weight});
        }
        if (list.p.empty()) {
            // Every weight rounded away: average the source pixels the destination covers.
            const double half = 0.5 * fscale;
            int lo = Ceil(center - half), hi = Floor(center + half);
            if (hi < lo)
                lo = hi = Round(center);
            // Equal weights of 1 make the divisor the number of pixels, which is a plain average.
            for (int j = lo; j <= hi; ++j)
                list.p.push_back({MirrorClamp(j, SrcLength), 1});
        }
        list.n = int(list.p.size());
    }
    return lists;
}

// Converts the lists into flat arrays for the row loops. Each list is summed and merged by source
// pixel; a horizontal list whose values fit also gets its weights laid out as 16-bit pairs, and as
// bytes if they are small enough. Lists refer to the shared arrays by offset, because the arrays
// move as they grow.
TPackedLists PackContributorLists(const TCListList& Lists, int SrcLength, bool Horizontal)
{
    TPackedLists out;
    out.lists.resize(Lists.size());
    std::vector<int> dense;
    for (size_t i = 0; i < Lists.size(); ++i) {
        const TCList& src = Lists[i];
        TPackedList& c = out.lists[i];
        int wsum = 0;
        for (int k = 0; k < src.n; ++k)
            wsum += src.p[size_t(k)].weight;
        // Positive and negative weights could cancel out; the substitute keeps the reciprocal
        // finite.
        c.wsum = wsum == 0 ? 256 : wsum;
        c.lim = 256.0f * float(c.wsum);
        c.inv = 1.0f / float(c.wsum);

        // Starting values that leave hi below lo when the list is empty, which is the test further
        // down.
        int lo = SrcLength, hi = -1;
        for (int k = 0; k < src.n; ++k) {
            lo = std::min(lo, src.p[size_t(k)].pixel);
            hi = std::max(hi, src.p[size_t(k)].pixel);
        }
        c.first = int(out.merged.size());
        if (hi < lo) {
            c.count = 0;
            continue;
        }
        dense.assign(size_t(hi - lo + 1), 0);
        // Adds up the entries that mirroring sent to one pixel: weights 20 and 100 on pixel 1
        // become 120. A pixel whose weights cancel to zero is left out of merged.
        for (int k = 0; k < src.n; ++k)
            dense[size_t(src.p[size_t(k)].pixel - lo)] += src.p[size_t(k)].weight;
        for (int p = lo; p <= hi; ++p)
            if (dense[size_t(p - lo)] != 0)
                out.merged.push_back({p, dense[size_t(p - lo)]});
        c.count = int(out.merged.size()) - c.first;

        // The vector form requires a positive divisor within kVecMaxDivisor and merged weights
        // that fit 16 bits.
        bool vec = c.wsum >= 1 && c.wsum <= kVecMaxDivisor;
        for (int w : dense)
            vec = vec && w >= -32768 && w <= 32767;
        if (Horizontal && vec) {
            const int len = hi - lo + 1;
            // Taps are handled in groups of four pixels. A source row shorter than the padded
            // length cannot supply them without reading past its end, so such a list loses its
            // vector form.
            const int padded = (len + 3) / 4 * 4;
            if (padded > SrcLength) {
                vec = false;
            } else {
                // Near the right edge the window moves left to stay inside the row. With 10 source
                // pixels and taps on 7 to 9, the padded length is 4 and start is 6; the extra
                // pixel 6 gets weight zero.
                c.start = std::min(lo, SrcLength - padded);
                c.groups = padded / 4;
                c.wofs = int(out.expanded.size());
                auto tap = [&](int t) {
                    const int p = c.start + t;
                    return (p >= lo && p <= hi) ? int16_t(dense[size_t(p - lo)]) : int16_t(0);
                };
                for (int g = 0; g < c.groups; ++g) {
                    // One group is 16 values: the weights of pixels 0 and 1 repeated four times,
                    // then those of pixels 2 and 3 repeated four times, a pair for each of the
                    // four channels.
                    for (int half = 0; half < 2; ++half)
                        for (int r = 0; r < 4; ++r) {
                            out.expanded.push_back(tap(4 * g + 2 * half));
                            out.expanded.push_back(tap(4 * g + 2 * half + 1));
                        }
                }
            }
        }
        c.vec = vec;
        // Byte weights reach 127 at most, so a single 128 rules a list out. Reductions spread the
        // total over more pixels and qualify more easily.
        bool bytes = vec;
        for (int w : dense)
            bytes = bytes && w >= -128 && w <= 127;
        c.bvec = bytes;
        if (Horizontal && bytes) {
            c.bofs = int(out.bytes.size());
            // Storage grows in zero-filled blocks of 64 bytes, four groups each: 5 groups take 2
            // blocks, and the last 48 bytes remain zero weights.
            const int chunks = (c.groups + 3) / 4;
            out.bytes.resize(out.bytes.size() + size_t(chunks) * 64, 0);
            int8_t* b = out.bytes.data() + c.bofs;
            for (int g = 0; g < c.groups; ++g)
                for (int t = 0; t < 4; ++t) {
                    const int p = c.start + 4 * g + t;
                    const int8_t w = (p >= lo && p <= hi) ? int8_t(dense[size_t(p - lo)]) : int8_t(0);
                    // Within a group the four weights are stored in a row, once for each channel.
                    for (int r = 0; r < 4; ++r)
                        b[16 * g + 4 * r + t] = w;
                }
        }
        out.byteLists += bytes ? 1 : 0;
    }
    if (Horizontal) {
        // Limit and reciprocal are repeated four times per list, one for each channel of the
        // destination pixel.
        out.lim4.resize(out.lists.size() * 4);
        out.inv4.resize(out.lists.size() * 4);
        for (size_t i = 0; i < out.lists.size(); ++i)
            for (int r = 0; r < 4; ++r) {
                out.lim4[4 * i + size_t(r)] = out.lists[i].lim;
                out.inv4[4 * i + size_t(r)] = out.lists[i].inv;
            }
    }
    return out;
}

void BoxRowScalar(const uint8_t* Src, int, uint8_t* Dst, int DstWidth, const int* Start, const int* End)
{
    for (int i = 0; i < DstWidth; ++i) {
        uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int x = Start[i]; x <= End[i]; ++x) {
            s0 += Src[4 * x];
            s1 += Src[4 * x + 1];
            s2 += Src[4 * x + 2];
            s3 += Src[4 * x + 3];
        }
        // End is inclusive and must not lie before Start, or the count would not be a positive
        // number. The quotients are truncated, not rounded.
        const uint32_t n = uint32_t(End[i] - Start[i] + 1);
        Dst[4 * i] = uint8_t(s0 / n);
        Dst[4 * i + 1] = uint8_t(s1 / n);
        Dst[4 * i + 2] = uint8_t(s2 / n);
        Dst[4 * i + 3] = uint8_t(s3 / n);
    }
}

void BoxColumnsScalar(const uint8_t* const* Rows, int Count, uint8_t* Dst, int Bytes)
{
    // The row count is the same for the whole line, so the divider is prepared once and used for
    // each byte.
    const TDivider div{uint32_t(Count)};
    for (int k = 0; k < Bytes; ++k) {
        uint32_t s = 0;
        for (int r = 0; r < Count; ++r)
            s += Rows[r][k];
        Dst[k] = uint8_t(div(s));
    }
}

void HorizRowScalar(const TPackedLists& L, const uint8_t* Src, uint8_t* Dst, int DstWidth)
{
    for (int i = 0; i < DstWidth; ++i)
        FilterPixelScalar(L, L.lists[size_t(i)], Src, Dst + size_t(i) * 4);
}

void VertRowScalar(const TPackedLists& L, int Row, const TPixelRows& Work, uint8_t* Dst)
{
    // Starting at 0 makes the routine for leftover pixels do the entire row.
    VertTailScalar(L, Row, Work, Dst, 0);
}

// --- The paths --------------------------------------------------------------------------

void StretchNearest(const TBitmap& Src, TBitmap& Dst)
{
    const int W = Src.Width(), H = Src.Height(), W2 = Dst.Width(), H2 = Dst.Height();
    // An empty size or another pixel format returns without writing to Dst and without an error;
    // the other stretch functions here do the same.
    if (W == 0 || H == 0 || W2 == 0 || H2 == 0 || Src.PixelFormat() != pf32bit || Dst.PixelFormat() != pf32bit)
        return;
    const double xr = double(W) / double(W2);
    const double yr = double(H) / double(H2);
    // The source column for each destination column, computed once for all rows. Four columns to
    // two picks 0 and 2, two to four picks 0, 0, 1, 1.
    std::vector<int> cols(static_cast<size_t>(W2));
    for (int i = 0; i < W2; ++i)
        cols[size_t(i)] = Trunc(double(i) * xr);
    ResampleParallelRows(H2, double(W2), [&](int start, int count) {
        for (int r = start; r < start + count; ++r) {
            const uint32_t* s = reinterpret_cast<const uint32_t*>(Src.ScanLine(Trunc(double(r) * yr)));
            uint32_t* d = reinterpret_cast<uint32_t*>(Dst.ScanLine(r));
            for (int i = 0; i < W2; ++i)
                d[i] = s[cols[size_t(i)]];
        }
    });
}

void StretchFastLinear(const TBitmap& S, TBitmap& Dst)
{
    const int W = S.Width(), H = S.Height(), W2 = Dst.Width(), H2 = Dst.Height();
    if (W == 0 || H == 0 || W2 == 0 || H2 == 0 || S.PixelFormat() != pf32bit || Dst.PixelFormat() != pf32bit)
        return;
    const double a = double(W2) / double(W);
    const double b = double(H2) / double(H);
    if (a == 1.0 && b == 1.0) {
        Dst.Assign(S);
        return;
    }
    const size_t n2 = static_cast<size_t>(W2);
    std::vector<int> start(n2), frac(n2), end(n2);
    for (int i = 0; i < W2; ++i) {
        const double x = double(i) / a;
        start[size_t(i)] = Trunc(x);
        // The fraction in 17-bit fixed point: 0.25 becomes 32768.
        frac[size_t(i)] = Trunc((x - double(start[size_t(i)])) * 131072.0);
        // A span runs up to and including the pixel where the next destination pixel starts, so
        // neighbouring spans share one. Six columns to three gives 0..2, 2..4 and, for the last,
        // 4..4. The 1e-10 lifts quotients that fall just short of a whole number, and the check
        // below guarantees at least one pixel.
        end[size_t(i)] = std::min(Trunc(double(std::min(i + 1, W2 - 1)) / a + 1e-10), W - 1);
        if (end[size_t(i)] < start[size_t(i)])
            end[size_t(i)] = start[size_t(i)];
    }
    TScratch scratch(size_t(W2) * size_t(H) * 4);
    const TPixelRows T{scratch.data(), W2, H};
    const TBoxRowFn boxRow = BoxRowFn();
    const TBoxColumnsFn boxColumns = BoxColumnsFn();

    ResampleParallelRows(H, double(W2) * 4, [&](int y0, int count) {
        for (int y = y0; y < y0 + count; ++y) {
            const uint8_t* s = S.ScanLine(y);
            uint8_t* t = T.Row(y);
            if (a > 1.0) {
                for (int i = 0; i < W2; ++i) {
                    const uint8_t* p0 = s + size_t(start[size_t(i)]) * 4;
                    const uint8_t* p1 = s + size_t(std::min(start[size_t(i)] + 1, W - 1)) * 4;
                    // The product is at most 255 * 2^17 in size and fits an int. The shift rounds
                    // down for negative differences too: halfway from 10 to 5 is 10 - 3 = 7, and
                    // halfway from 5 to 10 is 5 + 2 = 7.
                    const int f = frac[size_t(i)];
                    for (int c = 0; c < 4; ++c)
                        t[4 * i + c] = uint8_t(p0[c] + (((p1[c] - p0[c]) * f) >> 17));
                }
            } else {
                boxRow(s, W, t, W2, start.data(), end.data());
            }
        }
    });

    const int bytes = W2 * 4;
    ResampleParallelRows(H2, double(W2) * 4, [&](int r0_, int count) {
        // One vector per share, reused from row to row to avoid repeated allocation.
        std::vector<const uint8_t*> rows;
        for (int r = r0_; r < r0_ + count; ++r) {
            uint8_t* d = Dst.ScanLine(r);
            if (b > 1.0) {
                const double yy = double(r) / b;
                const int r0 = Trunc(yy);
                const int f = Trunc((yy - double(r0)) * 131072.0);
                const int r1 = r0 + 1 < H ? r0 + 1 : r0;
                const uint8_t* q0 = T.Row(r0);
                const uint8_t* q1 = T.Row(r1);
                for (int k = 0; k < bytes; ++k)
                    d[k] = uint8_t(q0[k] + (((q1[k] - q0[k]) * f) >> 17));
            } else {
                const int r0 = Trunc(double(r) / b);
                // The last row is limited to the picture and never lies before r0, so the divisor
                // in the box loop is at least 1.
                const int rEnd = std::max(r0, std::min(Trunc(double(std::min(r + 1, H2 - 1)) / b), H - 1));
                rows.clear();
                for (int y = r0; y <= rEnd; ++y)
                    rows.push_back(T.Row(y));
                boxColumns(rows.data(), int(rows.size()), d, bytes);
            }
        }
    });
}

namespace {

// The lists of one axis depend only on the lengths and the filter; the preview asks for the
// same ones again on every repaint, so the last few are kept.
struct TPreparedLists {
    // The first four fields are the cache key. An entry does not change once it is in gLists, so
    // several threads can read it without a lock.
    int SrcLength, DstLength, Filter;
    bool Horizontal;
    TCListList contrib;
    TPackedLists packed;
};

std::mutex gListsLock;
std::vector<std::shared_ptr<const TPreparedLists>> gLists; // most recent first
constexpr size_t kListsKept = 6;

// Returns the cached lists for this key or builds them. The caller must hold the returned pointer
// while it uses the lists: another call may push the entry out of the cache in the meantime.
// Filter must have a row in ResampleFilterTable, which StretchWithFilter checks through
// UsesKernel.
std::shared_ptr<const TPreparedLists> PreparedLists(int SrcLength, int DstLength, TResampleFilter Filter, bool Horizontal)
{
    {
        std::lock_guard<std::mutex> lock(gListsLock);
        for (size_t k = 0; k < gLists.size(); ++k) {
            const auto& l = gLists[k];
            if (l->SrcLength == SrcLength && l->DstLength == DstLength && l->Filter == int(Filter) &&
                l->Horizontal == Horizontal) {
                // A copy, because l refers to the vector element that the next line erases.
                auto hit = l;
                gLists.erase(gLists.begin() + std::ptrdiff_t(k));
                gLists.insert(gLists.begin(), hit);
                return hit;
            }
        }
    }
    // Built without the lock, so a long build does not hold up other calls. Two threads missing
    // the same key both build it, and the equal entries then take two places in the cache.
    auto made = std::make_shared<TPreparedLists>();
    made->SrcLength = SrcLength;
    made->DstLength = DstLength;
    made->Filter = int(Filter);
    made->Horizontal = Horizontal;
    made->contrib = BuildContributorLists(SrcLength, DstLength, ResampleScale(SrcLength, DstLength),
                                          ResampleFilterTable[Filter - 1]);
    made->packed = PackContributorLists(made->contrib, SrcLength, Horizontal);
    std::lock_guard<std::mutex> lock(gListsLock);
    gLists.insert(gLists.begin(), made);
    // The entry used longest ago is at the back, since hits and new lists go to the front.
    if (gLists.size() > kListsKept)
        gLists.pop_back();
    return made;
}

} // namespace

void StretchWithFilter(const TBitmap& Src, TBitmap& Dst, TResampleFilter Filter)
{
    const int W = Src.Width(), H = Src.Height(), W2 = Dst.Width(), H2 = Dst.Height();
    if (W == 0 || H == 0 || Src.PixelFormat() != pf32bit || Dst.PixelFormat() != pf32bit || W2 == 0 || H2 == 0)
        return;
    if (W < 2 && H < 2) {
        // A single pixel has nothing to filter: it fills the destination.
        const uint32_t px = *reinterpret_cast<const uint32_t*>(Src.ScanLine(0));
        for (int r = 0; r < H2; ++r)
            std::fill_n(reinterpret_cast<uint32_t*>(Dst.ScanLine(r)), W2, px);
        return;
    }
    if (Filter == rfBilinear || Filter == rfBicubic) {
        StretchAreaSampled(Src, Dst, Filter == rfBicubic);
        return;
    }
    // Src and Dst are distinct bitmaps here, so the source is read in place.
    if (Filter == rfFastLinear) {
        StretchFastLinear(Src, Dst);
        return;
    }
    // An id without a kernel row, rfNone included, leaves Dst as it is; StretchBitmap sends rfNone
    // to StretchNearest before getting here.
    if (!UsesKernel(Filter))
        return;

    TScratch scratch(size_t(W2) * size_t(H) * 4);
    const TPixelRows T{scratch.data(), W2, H};

    {
        const auto lists = PreparedLists(W, W2, Filter, true);
        const TPackedLists& packed = lists->packed;
        // The taps of all lists together are the work of one row in this pass, used to choose the
        // number of threads.
        double taps = 0;
        for (const TPackedList& c : packed.lists)
            taps += c.count;
        ResampleParallelRows(H, taps * 4 + W2 * 4,
                             [&](int First, int Count) { HorizRows(packed, Src, T, W2, First, Count); });
    }

    // Starts after the horizontal pass is complete, because a destination row can draw on scratch
    // rows written by different threads.
    const auto lists = PreparedLists(H, H2, Filter, false);
    const TPackedLists& packed = lists->packed;
    double taps = 0;
    for (const TPackedList& c : packed.lists)
        taps += c.count;
    const TVertRowFn row = VertRowFn();
    // In this pass a row uses a single list for its whole width, so the cost is the average tap
    // count times the width.
    ResampleParallelRows(H2, (taps / H2 + 1) * W2 * 4, [&](int k0, int count) {
        for (int k = k0; k < k0 + count; ++k)
            row(packed, k, T, Dst.ScanLine(k));
    });
}

// Dst must already have its final size. Equal sizes are copied whatever the filter, so no filter
// softens a picture that is not being resized, and passing the same bitmap twice does nothing.
void StretchBitmap(const TBitmap& Src, TBitmap& Dst, TResampleFilter Filter)
{
    if (Dst.Width() == Src.Width() && Dst.Height() == Src.Height()) {
        if (&Dst != &Src)
            Dst.Assign(Src);
        return;
    }
    if (Filter == rfNone)
        StretchNearest(Src, Dst);
    else
        StretchWithFilter(Src, Dst, Filter);
}

namespace {

// Products and quotients in 32-bit integers that wrap on overflow: the resampler's results are
// defined to the byte with that arithmetic.
int32_t MulDiv32(int32_t a, int32_t b, int32_t c)
{
    // Multiplied unsigned because signed overflow is undefined in C++. 70000 * 70000 wraps to
    // 605032704.
    const int32_t p = int32_t(uint32_t(a) * uint32_t(b));
    // Dividing the smallest integer by -1 would overflow, so the negation wraps as well. c must
    // not be zero; the callers pass a width or height already tested for that.
    if (c == -1)
        return int32_t(0u - uint32_t(p));
    return p / c;
}

} // namespace

// Resolves the request for each side: 0 keeps the source length, -1 follows the other side's
// proportion and a lower value stands for its absolute value. A 400x300 picture asked for 200 by
// -1 gives 200 * 300 / 400 = 150 rows. Two negative sides are refused, and a refusal leaves
// NewWidth and NewHeight unset.
bool ResampleTargetSize(const TBitmap& Src, int AWidth, int AHeight, int& NewWidth, int& NewHeight)
{
    const int W = Src.Width(), H = Src.Height();
    if (Src.PixelFormat() != pf32bit || W == 0 || H == 0 || (AWidth < 0 && AHeight < 0))
        return false;
    int w;
    if (AWidth == -1)
        w = MulDiv32(AHeight, W, H);
    else if (AWidth == 0)
        w = W;
    else if (AWidth < 0)
        w = AWidth == INT32_MIN ? INT32_MAX : -AWidth;
    else
        w = AWidth;
    // Done before the height is derived from w. Thin pictures need the same limit below: 1000x2 at
    // width 100 computes a height of 0 and gets 1.
    w = std::max(w, 1);
    int h;
    if (AHeight == -1)
        h = MulDiv32(w, H, W);
    else if (AHeight == 0)
        h = H;
    else if (AHeight < 0)
        h = AHeight == INT32_MIN ? INT32_MAX : -AHeight;
    else
        h = AHeight;
    h = std::max(h, 1);
    NewWidth = w;
    NewHeight = h;
    return true;
}

void ResampleToBitmap(const TBitmap& Src, TBitmap& Dst, int AWidth, int AHeight, TResampleFilter Filter)
{
    int w, h;
    // A refused request leaves Dst as it was; ResampleInPlace relies on this to recognise the
    // refusal.
    if (!ResampleTargetSize(Src, AWidth, AHeight, w, h))
        return;
    if (Dst.PixelFormat() != pf32bit)
        Dst.SetPixelFormat(pf32bit);
    Dst.SetSize(w, h); // refuses sizes that cannot be held with EBitmapTooLarge
    StretchBitmap(Src, Dst, Filter);
}

void ResampleInPlace(TBitmap& Bitmap, int AWidth, int AHeight, TResampleFilter Filter)
{
    if (Bitmap.PixelFormat() != pf32bit || Bitmap.Empty())
        return;
    if (AWidth == Bitmap.Width() && AHeight == Bitmap.Height())
        return;
    // Zero for "keep this side" can name the size the bitmap already has: the result would be
    // a copy of the same pixels and flag, made through two fresh picture-sized buffers.
    int w, h;
    if (ResampleTargetSize(Bitmap, AWidth, AHeight, w, h) && w == Bitmap.Width() && h == Bitmap.Height())
        return;
    // The stretch reads the source while it writes the result, so the result needs a bitmap of its
    // own, and the original stays intact if an exception is thrown on the way.
    TBitmap D;
    D.SetPixelFormat(pf32bit);
    ResampleToBitmap(Bitmap, D, AWidth, AHeight, Filter);
    // A refused size leaves the picture as it was rather than emptying it.
    if (D.Empty())
        return;
    Bitmap.TakeFrom(D);
}

} // namespace sonimage::imaging
