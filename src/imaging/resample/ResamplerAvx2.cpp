// AVX2 row loops of the convolution path, compiled with -mavx2 and chosen at run time.
#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

#include "imaging/resample/ResamplerKernels.h"

namespace sonimage::imaging {
namespace {

// See DivideClamp of the SSE2 loops: exact for divisors in 1..kVecMaxDivisor.
inline __m256i DivideClamp(__m256i Sum, __m256 Lim, __m256 Inv)
{
    // Clamping comes before the division: negative weights can push a sum below zero, and Lim caps
    // the quotient so that the narrowing in the callers can finish the job.
    __m256 f = _mm256_cvtepi32_ps(Sum);
    f = _mm256_min_ps(_mm256_max_ps(f, _mm256_setzero_ps()), Lim);
    // Truncation needs the half: a product that rounds just below a whole quotient would otherwise
    // lose one. With divisor 256, sum 512 gives 512.5 / 256 = 2.002, so 2, and 511 gives 1.998, so
    // 1.
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(f, _mm256_set1_ps(0.5f)), Inv));
}

// Channel sums of one destination pixel over its dense run, four taps at a time.
inline __m128i PixelSums(const TPackedLists& L, const TPackedList& c, const uint8_t* Src)
{
    // Puts equal channels of neighbouring pixels side by side (B0 B1 G0 G1 R0 R1 A0 A1, then
    // pixels 2 and 3), because madd multiplies adjacent 16-bit values and adds each pair.
    const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    // Every group loads four whole pixels whatever their weights are, so start + 4 * groups pixels
    // must be readable from Src.
    const uint8_t* p = Src + size_t(c.start) * 4;
    const int16_t* w = L.expanded.data() + c.wofs;
    // Two independent sums let the additions of one step overlap. They are integers, so the split
    // cannot change the result.
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    int g = 0;
    for (; g + 2 <= c.groups; g += 2, p += 32, w += 32) {
        const __m128i px0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), interleave);
        const __m128i px1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), interleave);
        acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_cvtepu8_epi16(px0),
                                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))));
        acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_cvtepu8_epi16(px1),
                                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16))));
    }
    // The loop takes groups in twos, so at most one is left: with 5 groups it handles 0 to 3 and
    // this handles the last.
    if (g < c.groups) {
        const __m128i px0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), interleave);
        acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_cvtepu8_epi16(px0),
                                                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))));
    }
    acc0 = _mm256_add_epi32(acc0, acc1);
    // The low lane holds the sums of taps 0 and 1 of each group, the high lane those of taps 2 and
    // 3; adding them leaves one 32-bit sum per channel.
    return _mm_add_epi32(_mm256_castsi256_si128(acc0), _mm256_extracti128_si256(acc0, 1));
}

// The same for two rows at once.
inline void PixelSumsPair(const TPackedLists& L, const TPackedList& c, const uint8_t* SrcA, const uint8_t* SrcB,
                          __m128i& SumA, __m128i& SumB)
{
    const __m128i interleave = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const size_t offset = size_t(c.start) * 4;
    const uint8_t* pa = SrcA + offset;
    const uint8_t* pb = SrcB + offset;
    const int16_t* w = L.expanded.data() + c.wofs;
    __m256i accA = _mm256_setzero_si256(), accB = _mm256_setzero_si256();
    for (int g = 0; g < c.groups; ++g, pa += 16, pb += 16, w += 16) {
        // Both rows use the same list, so the weights are loaded once per group and applied to
        // each row.
        const __m256i wv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
        const __m128i xa = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pa)), interleave);
        const __m128i xb = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pb)), interleave);
        accA = _mm256_add_epi32(accA, _mm256_madd_epi16(_mm256_cvtepu8_epi16(xa), wv));
        accB = _mm256_add_epi32(accB, _mm256_madd_epi16(_mm256_cvtepu8_epi16(xb), wv));
    }
    SumA = _mm_add_epi32(_mm256_castsi256_si128(accA), _mm256_extracti128_si256(accA, 1));
    SumB = _mm_add_epi32(_mm256_castsi256_si128(accB), _mm256_extracti128_si256(accB, 1));
}

} // namespace

// Filters two source rows through the same lists, column by column. Each vector column fills one
// 256-bit register, row A in the low lane and row B in the high one, so a single DivideClamp
// serves both.
void HorizRowPairAvx2(const TPackedLists& L, const uint8_t* SrcA, const uint8_t* SrcB, uint8_t* DstA, uint8_t* DstB,
                      int DstWidth)
{
    for (int i = 0; i < DstWidth; ++i) {
        const TPackedList& c = L.lists[size_t(i)];
        uint8_t* outA = DstA + size_t(i) * 4;
        uint8_t* outB = DstB + size_t(i) * 4;
        // Lists without the vec flag must not reach PixelSumsPair; the scalar routine does this
        // column for both rows.
        if (!c.vec) {
            FilterPixelScalar(L, c, SrcA, outA);
            FilterPixelScalar(L, c, SrcB, outB);
            continue;
        }
        __m128i sa, sb;
        PixelSumsPair(L, c, SrcA, SrcB, sa, sb);
        const __m256i q = DivideClamp(_mm256_set_m128i(sb, sa), _mm256_set1_ps(c.lim), _mm256_set1_ps(c.inv));
        const __m128i w16 = _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        // A quotient can reach 256 when a sum sits at its limit; the unsigned saturation here
        // makes it 255. Row A ends up in bytes 0 to 3, row B in bytes 4 to 7.
        const __m128i b8 = _mm_packus_epi16(w16, w16);
        const int va = _mm_cvtsi128_si32(b8);
        const int vb = _mm_cvtsi128_si32(_mm_srli_si128(b8, 4));
        __builtin_memcpy(outA, &va, 4);
        __builtin_memcpy(outB, &vb, 4);
    }
}

void HorizRowAvx2(const TPackedLists& L, const uint8_t* Src, uint8_t* Dst, int DstWidth)
{
    HorizRangeAvx2(L, Src, Dst, 0, DstWidth);
}

// DstWidth is the end column, exclusive, not a count: the AVX-512 loops pass i and i + 1 to get
// one column. Dst and the lists are indexed from column 0, so Dst must point to the start of the
// row, not to column From.
void HorizRangeAvx2(const TPackedLists& L, const uint8_t* Src, uint8_t* Dst, int From, int DstWidth)
{
    int i = From;
    while (i < DstWidth) {
        const TPackedList& c0 = L.lists[size_t(i)];
        uint8_t* out = Dst + size_t(i) * 4;
        if (!c0.vec) {
            FilterPixelScalar(L, c0, Src, out);
            ++i;
            continue;
        }
        // Two columns go together only if the second is inside the range and also has the vec
        // flag. Otherwise c0 fills both lanes and the upper result is dropped.
        const bool two = i + 1 < DstWidth && L.lists[size_t(i) + 1].vec;
        const TPackedList& c1 = two ? L.lists[size_t(i) + 1] : c0;
        const __m128i s0 = PixelSums(L, c0, Src);
        const __m128i s1 = two ? PixelSums(L, c1, Src) : s0;
        // Neighbouring columns can have different divisors, so each lane carries the limit and
        // inverse of its own list.
        const __m256 lim = _mm256_setr_ps(c0.lim, c0.lim, c0.lim, c0.lim, c1.lim, c1.lim, c1.lim, c1.lim);
        const __m256 inv = _mm256_setr_ps(c0.inv, c0.inv, c0.inv, c0.inv, c1.inv, c1.inv, c1.inv, c1.inv);
        const __m256i q = DivideClamp(_mm256_set_m128i(s1, s0), lim, inv);
        const __m128i w16 = _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        const __m128i b8 = _mm_packus_epi16(w16, w16);
        if (two) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), b8);
            i += 2;
        } else {
            // Only four bytes are written for a single column; an 8-byte store would touch the
            // pixel after it, which may lie beyond the range.
            const int v = _mm_cvtsi128_si32(b8);
            __builtin_memcpy(out, &v, 4);
            ++i;
        }
    }
}

// Builds one destination row as the weighted sum of the Work rows named in its list. All bytes of
// the row share the same weights, so channels need no regrouping as in the horizontal pass.
void VertRowAvx2(const TPackedLists& L, int Row, const TPixelRows& Work, uint8_t* Dst)
{
    const TPackedList& c = L.lists[size_t(Row)];
    if (!c.vec || c.count == 0) {
        VertTailScalar(L, Row, Work, Dst, 0);
        return;
    }
    const TContributor* e = L.merged.data() + c.first;
    const int bytes = Work.Width * 4;
    const __m256i zero = _mm256_setzero_si256();
    const __m256 lim = _mm256_set1_ps(c.lim), inv = _mm256_set1_ps(c.inv);
    int x = 0;
    for (; x + 32 <= bytes; x += 32) {
        __m256i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (int k = 0; k < c.count; k += 2) {
            // madd needs rows in pairs. With an odd count the last row is paired with itself at
            // weight 0, which adds nothing and avoids reading a contributor past the list.
            const bool pair = k + 1 < c.count;
            const uint8_t* ra = Work.Row(e[k].pixel) + x;
            const uint8_t* rb = pair ? Work.Row(e[k + 1].pixel) + x : ra;
            // The 16-bit casts keep the sign bits of a negative weight out of the other half:
            // weights -3 and 20 pack to 0x0014FFFD.
            const uint32_t wa = uint16_t(e[k].weight), wb = pair ? uint16_t(e[k + 1].weight) : 0u;
            const __m256i w = _mm256_set1_epi32(int(wa | (wb << 16)));
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ra));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rb));
            // Unpacking works within each 128-bit lane, so a0 gets bytes 0-3 and 16-19, a1 4-7 and
            // 20-23, a2 8-11 and 24-27, a3 12-15 and 28-31.
            const __m256i lo = _mm256_unpacklo_epi8(va, vb);
            const __m256i hi = _mm256_unpackhi_epi8(va, vb);
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
        }
        // The packs work by lane too and undo that order, so no permute is needed before the
        // store.
        const __m256i q01 = _mm256_packs_epi32(DivideClamp(a0, lim, inv), DivideClamp(a1, lim, inv));
        const __m256i q23 = _mm256_packs_epi32(DivideClamp(a2, lim, inv), DivideClamp(a3, lim, inv));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + x), _mm256_packus_epi16(q01, q23));
    }
    // Finishes the bytes after the last full block of 32, or the whole row when it is narrower
    // than 8 pixels.
    VertTailScalar(L, Row, Work, Dst, x);
}

// Averages Count rows byte by byte with equal weight. The sums are 16 bits wide and hold at most
// 257 rows of 255 (65535), so kBoxMaxVec must not exceed that.
void BoxColumnsAvx2(const uint8_t* const* Rows, int Count, uint8_t* Dst, int Bytes)
{
    // A single row would need the factor 1.0, which is 65536 in this scheme and does not fit 16
    // bits.
    if (Count < 2 || Count > kBoxMaxVec) {
        BoxColumnsScalar(Rows, Count, Dst, Bytes);
        return;
    }
    const __m256i zero = _mm256_setzero_si256();
    // The cast to short only carries the bits; mulhi_epu16 reads them as unsigned and yields (sum
    // * mul) >> 16.
    const __m256i mul = _mm256_set1_epi16(short(BoxMultiplier(Count)));
    int x = 0;
    for (; x + 32 <= Bytes; x += 32) {
        __m256i lo = zero, hi = zero;
        for (int r = 0; r < Count; ++r) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Rows[r] + x));
            lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(v, zero));
            hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(v, zero));
        }
        lo = _mm256_mulhi_epu16(lo, mul);
        hi = _mm256_mulhi_epu16(hi, mul);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + x), _mm256_packus_epi16(lo, hi));
    }
    if (x < Bytes) {
        // Large enough because bigger counts have already returned. The row pointers are moved on
        // by x since the scalar routine starts at byte 0.
        const uint8_t* rest[kBoxMaxVec];
        for (int r = 0; r < Count; ++r)
            rest[r] = Rows[r] + x;
        BoxColumnsScalar(rest, Count, Dst + x, Bytes - x);
    }
}

namespace {

// Loads four pixels and masks off those after the first Count. The caller must make sure that four
// pixels from Start lie within the row.
inline __m128i BoxLane(const uint8_t* Src, int Start, int Count)
{
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + size_t(Start) * 4)),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(kBox.mask[Count])));
}

} // namespace

// Averages source columns Start[i] to End[i], both inclusive, for each destination pixel. Adjacent
// small boxes go in pairs, boxes of 5 to 8 pixels singly, the rest through the scalar routine.
void BoxRowAvx2(const uint8_t* Src, int SrcWidth, uint8_t* Dst, int DstWidth, const int* Start, const int* End)
{
    const __m256i zero = _mm256_setzero_si256();
    // Compared with the box size to make a mask: for c = 6, pixels 0 to 5 are kept and 6 and 7
    // become zero.
    const __m256i pixelIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // End is inclusive, so a difference below 4 means at most four pixels. The second test keeps
    // the fixed 16-byte load inside the row, even for a narrower box.
    auto fits = [&](int i) { return End[i] - Start[i] < 4 && Start[i] + 4 <= SrcWidth; };
    int i = 0;
    while (i < DstWidth) {
        if (!(i + 1 < DstWidth && fits(i) && fits(i + 1))) {
            const int c = End[i] - Start[i] + 1;
            if (c >= 5 && c <= 8 && Start[i] + 8 <= SrcWidth) {
                // Boxes of 5 to 8 pixels (the preview of a large picture): one 8-pixel load.
                const __m256i v = _mm256_and_si256(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Src + size_t(Start[i]) * 4)),
                    _mm256_cmpgt_epi32(_mm256_set1_epi32(c), pixelIndex));
                __m256i s = _mm256_add_epi16(_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero));
                // Folds the upper pixel of each lane onto the lower one; only the low four words
                // of a lane matter from here on.
                s = _mm256_add_epi16(s, _mm256_bsrli_epi128(s, 8));
                const __m128i sum = _mm_add_epi16(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
                const __m128i q = _mm_packus_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(short(BoxMultiplier(c)))),
                                                   _mm_setzero_si128());
                const int p = _mm_cvtsi128_si32(q);
                __builtin_memcpy(Dst + size_t(i) * 4, &p, 4);
            } else {
                // The pointers are shifted so that the scalar routine sees column i as its first
                // and only one.
                BoxRowScalar(Src, SrcWidth, Dst + size_t(i) * 4, 1, Start + i, End + i);
            }
            ++i;
            continue;
        }
        const int c0 = End[i] - Start[i] + 1, c1 = End[i + 1] - Start[i + 1] + 1;
        const __m256i v = _mm256_set_m128i(BoxLane(Src, Start[i + 1], c1), BoxLane(Src, Start[i], c0));
        __m256i s = _mm256_add_epi16(_mm256_unpacklo_epi8(v, zero), _mm256_unpackhi_epi8(v, zero));
        s = _mm256_add_epi16(s, _mm256_bsrli_epi128(s, 8));
        const __m256i pre = _mm256_set_m128i(_mm_load_si128(reinterpret_cast<const __m128i*>(kBox.pre[c1])),
                                             _mm_load_si128(reinterpret_cast<const __m128i*>(kBox.pre[c0])));
        const __m256i mul = _mm256_set_m128i(_mm_load_si128(reinterpret_cast<const __m128i*>(kBox.mul[c1])),
                                             _mm_load_si128(reinterpret_cast<const __m128i*>(kBox.mul[c0])));
        // The effective factor is pre * mul / 65536. One-pixel boxes come this way as well and
        // need 1.0, which no 16-bit mul gives alone. mullo keeps just the low 16 bits, so sum *
        // pre must fit in them.
        const __m256i q = _mm256_packus_epi16(_mm256_mulhi_epu16(_mm256_mullo_epi16(s, pre), mul), zero);
        const int p0 = _mm_cvtsi128_si32(_mm256_castsi256_si128(q));
        const int p1 = _mm_cvtsi128_si32(_mm256_extracti128_si256(q, 1));
        __builtin_memcpy(Dst + size_t(i) * 4, &p0, 4);
        __builtin_memcpy(Dst + size_t(i) * 4 + 4, &p1, 4);
        i += 2;
    }
}

} // namespace sonimage::imaging
#endif
