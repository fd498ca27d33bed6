// AVX-512 row loops of the convolution path with the byte dot product (VNNI), compiled for it
// and chosen at run time. When a reduction makes every weight of a list fit a signed byte,
// one vpdpbusd multiplies four source bytes by four weights and adds them to a 32-bit sum,
// exactly as the plain loop adds them; lists with larger weights go the AVX2 way.
#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>

#include "imaging/resample/ResamplerKernels.h"

namespace sonimage::imaging {
namespace {

// See DivideClamp of the SSE2 loops: exact for divisors in 1..kVecMaxDivisor.
inline __m512i DivideClamp(__m512i Sum, __m512 Lim, __m512 Inv)
{
    __m512 f = _mm512_cvtepi32_ps(Sum);
    f = _mm512_min_ps(_mm512_max_ps(f, _mm512_setzero_ps()), Lim);
    return _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_add_ps(f, _mm512_set1_ps(0.5f)), Inv));
}

// Channel sums of one destination pixel over its dense run, sixteen taps per step; each
// 128-bit lane holds the B, G, R, A sums of its own four taps.
inline __m512i PixelSums(const TPackedLists& L, const TPackedList& c, const uint8_t* Src)
{
    // Four BGRA pixels to B0B1B2B3 G0G1G2G3 R0R1R2R3 A0A1A2A3 in every lane.
    const __m512i transpose = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    const uint8_t* p = Src + size_t(c.start) * 4;
    const int8_t* w = L.bytes.data() + c.bofs;
    __m512i acc = _mm512_setzero_si512();
    int g = 0;
    for (; g + 4 <= c.groups; g += 4, p += 64, w += 64) {
        const __m512i px = _mm512_shuffle_epi8(_mm512_loadu_si512(p), transpose);
        acc = _mm512_dpbusd_epi32(acc, px, _mm512_loadu_si512(w));
    }
    if (g < c.groups) {
        // The last groups only: the bytes past the run may lie past the row.
        const __mmask64 m = (~__mmask64(0)) >> (64 - 16 * (c.groups - g));
        const __m512i px = _mm512_shuffle_epi8(_mm512_maskz_loadu_epi8(m, p), transpose);
        acc = _mm512_dpbusd_epi32(acc, px, _mm512_loadu_si512(w));
    }
    return acc;
}

// The same for two rows through the same list, sharing its weights.
inline void PixelSumsPair(const TPackedLists& L, const TPackedList& c, const uint8_t* SrcA, const uint8_t* SrcB,
                          __m512i& SumA, __m512i& SumB)
{
    const __m512i transpose = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    const size_t offset = size_t(c.start) * 4;
    const uint8_t* pa = SrcA + offset;
    const uint8_t* pb = SrcB + offset;
    const int8_t* w = L.bytes.data() + c.bofs;
    __m512i accA = _mm512_setzero_si512(), accB = _mm512_setzero_si512();
    int g = 0;
    for (; g + 4 <= c.groups; g += 4, pa += 64, pb += 64, w += 64) {
        const __m512i wv = _mm512_loadu_si512(w);
        accA = _mm512_dpbusd_epi32(accA, _mm512_shuffle_epi8(_mm512_loadu_si512(pa), transpose), wv);
        accB = _mm512_dpbusd_epi32(accB, _mm512_shuffle_epi8(_mm512_loadu_si512(pb), transpose), wv);
    }
    if (g < c.groups) {
        const __mmask64 m = (~__mmask64(0)) >> (64 - 16 * (c.groups - g));
        const __m512i wv = _mm512_loadu_si512(w);
        accA = _mm512_dpbusd_epi32(accA, _mm512_shuffle_epi8(_mm512_maskz_loadu_epi8(m, pa), transpose), wv);
        accB = _mm512_dpbusd_epi32(accB, _mm512_shuffle_epi8(_mm512_maskz_loadu_epi8(m, pb), transpose), wv);
    }
    SumA = accA;
    SumB = accB;
}

// Lane sums of four accumulators: lane k of the result is the sum of the lanes of A[k].
inline __m512i LaneSums(__m512i A0, __m512i A1, __m512i A2, __m512i A3)
{
    const __m512i t0 = _mm512_add_epi32(_mm512_shuffle_i64x2(A0, A1, _MM_SHUFFLE(1, 0, 1, 0)),
                                        _mm512_shuffle_i64x2(A0, A1, _MM_SHUFFLE(3, 2, 3, 2)));
    const __m512i t1 = _mm512_add_epi32(_mm512_shuffle_i64x2(A2, A3, _MM_SHUFFLE(1, 0, 1, 0)),
                                        _mm512_shuffle_i64x2(A2, A3, _MM_SHUFFLE(3, 2, 3, 2)));
    return _mm512_add_epi32(_mm512_shuffle_i64x2(t0, t1, _MM_SHUFFLE(2, 0, 2, 0)),
                            _mm512_shuffle_i64x2(t0, t1, _MM_SHUFFLE(3, 1, 3, 1)));
}

} // namespace

void HorizRowAvx512(const TPackedLists& L, const uint8_t* Src, uint8_t* Dst, int DstWidth)
{
    int i = 0;
    while (i < DstWidth) {
        if (i + 4 <= DstWidth && L.lists[size_t(i)].bvec && L.lists[size_t(i) + 1].bvec &&
            L.lists[size_t(i) + 2].bvec && L.lists[size_t(i) + 3].bvec) {
            const TPackedList* c = &L.lists[size_t(i)];
            const __m512i s = LaneSums(PixelSums(L, c[0], Src), PixelSums(L, c[1], Src), PixelSums(L, c[2], Src),
                                       PixelSums(L, c[3], Src));
            // Sums at the limit give 256, which the saturating narrowing makes 255.
            const __m512i q = DivideClamp(s, _mm512_loadu_ps(L.lim4.data() + 4 * size_t(i)),
                                          _mm512_loadu_ps(L.inv4.data() + 4 * size_t(i)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + size_t(i) * 4), _mm512_cvtusepi32_epi8(q));
            i += 4;
            continue;
        }
        // Edge columns whose mirrored weights add up past a byte, and the last few.
        HorizRangeAvx2(L, Src, Dst, i, i + 1);
        ++i;
    }
}

void HorizRowPairAvx512(const TPackedLists& L, const uint8_t* SrcA, const uint8_t* SrcB, uint8_t* DstA,
                        uint8_t* DstB, int DstWidth)
{
    int i = 0;
    while (i < DstWidth) {
        if (i + 4 <= DstWidth && L.lists[size_t(i)].bvec && L.lists[size_t(i) + 1].bvec &&
            L.lists[size_t(i) + 2].bvec && L.lists[size_t(i) + 3].bvec) {
            const TPackedList* c = &L.lists[size_t(i)];
            __m512i a0, a1, a2, a3, b0, b1, b2, b3;
            PixelSumsPair(L, c[0], SrcA, SrcB, a0, b0);
            PixelSumsPair(L, c[1], SrcA, SrcB, a1, b1);
            PixelSumsPair(L, c[2], SrcA, SrcB, a2, b2);
            PixelSumsPair(L, c[3], SrcA, SrcB, a3, b3);
            const __m512 lim = _mm512_loadu_ps(L.lim4.data() + 4 * size_t(i));
            const __m512 inv = _mm512_loadu_ps(L.inv4.data() + 4 * size_t(i));
            const __m512i qa = DivideClamp(LaneSums(a0, a1, a2, a3), lim, inv);
            const __m512i qb = DivideClamp(LaneSums(b0, b1, b2, b3), lim, inv);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(DstA + size_t(i) * 4), _mm512_cvtusepi32_epi8(qa));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(DstB + size_t(i) * 4), _mm512_cvtusepi32_epi8(qb));
            i += 4;
            continue;
        }
        HorizRangeAvx2(L, SrcA, DstA, i, i + 1);
        HorizRangeAvx2(L, SrcB, DstB, i, i + 1);
        ++i;
    }
}

void VertRowAvx512(const TPackedLists& L, int Row, const TPixelRows& Work, uint8_t* Dst)
{
    const TPackedList& c = L.lists[size_t(Row)];
    if (!c.bvec || c.count == 0) {
        VertRowAvx2(L, Row, Work, Dst);
        return;
    }
    // Four rows per step, their weights as the bytes of one 32-bit word; a missing fourth
    // row repeats a real one with weight 0.
    constexpr int kMaxSteps = 64;
    const TContributor* e = L.merged.data() + c.first;
    const int steps = (c.count + 3) / 4;
    if (steps > kMaxSteps) {
        VertRowAvx2(L, Row, Work, Dst);
        return;
    }
    const uint8_t* rows[kMaxSteps * 4];
    int weights[kMaxSteps];
    for (int s = 0; s < steps; ++s) {
        uint32_t packed = 0;
        for (int r = 0; r < 4; ++r) {
            const int k = 4 * s + r;
            const bool real = k < c.count;
            rows[4 * s + r] = Work.Row(e[real ? k : 0].pixel);
            packed |= uint32_t(uint8_t(real ? e[k].weight : 0)) << (8 * r);
        }
        weights[s] = int(packed);
    }
    const int bytes = Work.Width * 4;
    const __m512 lim = _mm512_set1_ps(c.lim), inv = _mm512_set1_ps(c.inv);
    int x = 0;
    for (; x + 64 <= bytes; x += 64) {
        __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0;
        for (int s = 0; s < steps; ++s) {
            const uint8_t* const* r = rows + 4 * s;
            const __m512i w = _mm512_set1_epi32(weights[s]);
            const __m512i va = _mm512_loadu_si512(r[0] + x);
            const __m512i vb = _mm512_loadu_si512(r[1] + x);
            const __m512i vc = _mm512_loadu_si512(r[2] + x);
            const __m512i vd = _mm512_loadu_si512(r[3] + x);
            const __m512i ab0 = _mm512_unpacklo_epi8(va, vb), ab1 = _mm512_unpackhi_epi8(va, vb);
            const __m512i cd0 = _mm512_unpacklo_epi8(vc, vd), cd1 = _mm512_unpackhi_epi8(vc, vd);
            // Lane by lane: a0 holds bytes 0-3, a1 4-7, a2 8-11, a3 12-15 of the four rows.
            a0 = _mm512_dpbusd_epi32(a0, _mm512_unpacklo_epi16(ab0, cd0), w);
            a1 = _mm512_dpbusd_epi32(a1, _mm512_unpackhi_epi16(ab0, cd0), w);
            a2 = _mm512_dpbusd_epi32(a2, _mm512_unpacklo_epi16(ab1, cd1), w);
            a3 = _mm512_dpbusd_epi32(a3, _mm512_unpackhi_epi16(ab1, cd1), w);
        }
        const __m512i q01 = _mm512_packs_epi32(DivideClamp(a0, lim, inv), DivideClamp(a1, lim, inv));
        const __m512i q23 = _mm512_packs_epi32(DivideClamp(a2, lim, inv), DivideClamp(a3, lim, inv));
        _mm512_storeu_si512(Dst + x, _mm512_packus_epi16(q01, q23));
    }
    VertTailScalar(L, Row, Work, Dst, x);
}

} // namespace sonimage::imaging
#endif
