// SSE2 row loops of the convolution path; every x86-64 processor has SSE2.
#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>

#include "imaging/resample/ResamplerKernels.h"

namespace sonimage::imaging {
namespace {

// clamp(sum div d) for sums of one divisor d in 1..kVecMaxDivisor: sums are first limited
// to 0..256d, then (s + 0.5) / d is at least 0.5 / d away from any integer, far more than
// the float error of (s + 0.5) * (1 / d), so truncating it gives the exact quotient.
inline __m128i DivideClamp(__m128i Sum, __m128 Lim, __m128 Inv)
{
    // Converting to float may round sums beyond 2^24, which does no harm because the limit lies
    // far below that.
    __m128 f = _mm_cvtepi32_ps(Sum);
    // The upper limit yields 256 rather than 255, so callers must narrow with unsigned saturation.
    // With d = 256, a sum of 70000 is cut to 65536, and 65536.5 / 256 truncates to 256; a sum of
    // -5 becomes 0.
    f = _mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), Lim);
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(f, _mm_set1_ps(0.5f)), Inv));
}

inline void StorePixel(uint8_t* Out, __m128i Q)
{
    // Quotients of 0..256 pass the signed 16-bit pack unchanged; the unsigned byte pack then turns
    // 256 into 255.
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(Q, Q), _mm_setzero_si128());
    const int v = _mm_cvtsi128_si32(b);
    // Copied bytewise, since Out need not be aligned for an int.
    __builtin_memcpy(Out, &v, 4);
}

} // namespace

void HorizRowSse2(const TPackedLists& L, const uint8_t* Src, uint8_t* Dst, int DstWidth)
{
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < DstWidth; ++i) {
        const TPackedList& c = L.lists[size_t(i)];
        uint8_t* out = Dst + size_t(i) * 4;
        if (!c.vec) {
            FilterPixelScalar(L, c, Src, out);
            continue;
        }
        // Each group loads 16 bytes, so this path relies on the dense run lying inside the source
        // row, which vec vouches for.
        const uint8_t* p = Src + size_t(c.start) * 4;
        const int16_t* w = L.expanded.data() + c.wofs;
        __m128i acc = zero;
        for (int g = 0; g < c.groups; ++g, p += 16, w += 16) {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            __m128i lo = _mm_unpacklo_epi8(px, zero);
            __m128i hi = _mm_unpackhi_epi8(px, zero);
            // Puts the same channel of two neighbouring pixels side by side, so that one
            // multiply-add gives w0 * p0 + w1 * p1 for each of the four channels.
            lo = _mm_unpacklo_epi16(lo, _mm_srli_si128(lo, 8));
            hi = _mm_unpacklo_epi16(hi, _mm_srli_si128(hi, 8));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w))));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(hi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8))));
        }
        StorePixel(out, DivideClamp(acc, _mm_set1_ps(c.lim), _mm_set1_ps(c.inv)));
    }
}

void VertRowSse2(const TPackedLists& L, int Row, const TPixelRows& Work, uint8_t* Dst)
{
    const TPackedList& c = L.lists[size_t(Row)];
    // An empty list goes the plain way too, which writes zeros.
    if (!c.vec || c.count == 0) {
        VertTailScalar(L, Row, Work, Dst, 0);
        return;
    }
    const TContributor* e = L.merged.data() + c.first;
    const int bytes = Work.Width * 4;
    const __m128i zero = _mm_setzero_si128();
    const __m128 lim = _mm_set1_ps(c.lim), inv = _mm_set1_ps(c.inv);
    int x = 0;
    // A row's weight is the same for all channels, so bytes are filtered independently, 16 columns
    // at a time.
    for (; x + 16 <= bytes; x += 16) {
        __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (int k = 0; k < c.count; k += 2) {
            const bool pair = k + 1 < c.count;
            const uint8_t* ra = Work.Row(e[k].pixel) + x;
            // With an odd count the last row is paired with itself at weight 0, which keeps the
            // reads within the list.
            const uint8_t* rb = pair ? Work.Row(e[k + 1].pixel) + x : ra;
            // The 16-bit cast stops a negative weight's sign bits from spilling into its partner's
            // half: -3 becomes 0xFFFD, which the multiply-add reads as -3 again.
            const uint32_t wa = uint16_t(e[k].weight), wb = pair ? uint16_t(e[k + 1].weight) : 0u;
            const __m128i w = _mm_set1_epi32(int(wa | (wb << 16)));
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ra));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rb));
            const __m128i lo = _mm_unpacklo_epi8(va, vb);
            const __m128i hi = _mm_unpackhi_epi8(va, vb);
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
        }
        const __m128i q01 = _mm_packs_epi32(DivideClamp(a0, lim, inv), DivideClamp(a1, lim, inv));
        const __m128i q23 = _mm_packs_epi32(DivideClamp(a2, lim, inv), DivideClamp(a3, lim, inv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + x), _mm_packus_epi16(q01, q23));
    }
    // Finishes the 0, 4, 8 or 12 bytes left over.
    VertTailScalar(L, Row, Work, Dst, x);
}

void BoxColumnsSse2(const uint8_t* const* Rows, int Count, uint8_t* Dst, int Bytes)
{
    // One row cannot use the multiplier, as 65537 wraps to 1 in 16 bits.
    if (Count < 2 || Count > kBoxMaxVec) {
        BoxColumnsScalar(Rows, Count, Dst, Bytes);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    // For three rows the multiplier is 21846: a sum of 765 gives 255 and 764 gives 254. Sums reach
    // at most 16 * 255 = 4080, so 16-bit lanes hold them.
    const __m128i mul = _mm_set1_epi16(short(BoxMultiplier(Count)));
    int x = 0;
    for (; x + 16 <= Bytes; x += 16) {
        __m128i lo = zero, hi = zero;
        for (int r = 0; r < Count; ++r) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[r] + x));
            lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
            hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
        }
        lo = _mm_mulhi_epu16(lo, mul);
        hi = _mm_mulhi_epu16(hi, mul);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + x), _mm_packus_epi16(lo, hi));
    }
    if (x < Bytes) {
        const uint8_t* rest[kBoxMaxVec];
        for (int r = 0; r < Count; ++r)
            rest[r] = Rows[r] + x;
        BoxColumnsScalar(rest, Count, Dst + x, Bytes - x);
    }
}

void BoxRowSse2(const uint8_t* Src, int SrcWidth, uint8_t* Dst, int DstWidth, const int* Start, const int* End)
{
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < DstWidth; ++i) {
        const int c = End[i] - Start[i] + 1;
        // Four pixels are loaded whatever the box size, so boxes near the right edge go the plain
        // way: with SrcWidth 10, a start of 7 would read past the row.
        if (c > 4 || Start[i] + 4 > SrcWidth) {
            BoxRowScalar(Src, SrcWidth, Dst + size_t(i) * 4, 1, Start + i, End + i);
            continue;
        }
        const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + size_t(Start[i]) * 4)),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(kBox.mask[c])));
        // Adds pixels 0 and 2, and 1 and 3; the next fold leaves the four channel sums in the low
        // half.
        __m128i s = _mm_add_epi16(_mm_unpacklo_epi8(v, zero), _mm_unpackhi_epi8(v, zero));
        s = _mm_add_epi16(s, _mm_srli_si128(s, 8));
        // Size 1 goes through the same multiply: 200 is doubled to 400, and 400 * 32768 >> 16 is
        // 200 again.
        s = _mm_mulhi_epu16(_mm_mullo_epi16(s, _mm_load_si128(reinterpret_cast<const __m128i*>(kBox.pre[c]))),
                            _mm_load_si128(reinterpret_cast<const __m128i*>(kBox.mul[c])));
        const int p = _mm_cvtsi128_si32(_mm_packus_epi16(s, zero));
        __builtin_memcpy(Dst + size_t(i) * 4, &p, 4);
    }
}

} // namespace sonimage::imaging
#endif
