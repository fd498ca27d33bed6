#pragma once
// Row loops of the convolution path, in plain and vector forms that give the same bytes.
#include <cstdint>
#include <vector>

#include "imaging/resample/Resampler.h"

namespace sonimage::imaging {

// One contributor list prepared for the row loops. Entries for the same source pixel are
// merged (integer sums do not depend on the order) and zero weights dropped.
struct TPackedList {
    int first = 0;    // first merged entry in TPackedLists::merged
    int count = 0;    // merged entries
    int wsum = 256;   // divisor: the weight sum, 256 when it is 0
    bool vec = false; // the vector loops may run it (divisor in 1..kVecMaxDivisor, dense run fits)
    int start = 0;    // horizontal: first source column of the dense run
    int groups = 0;   // horizontal: groups of four taps in the dense run
    int wofs = 0;     // horizontal: offset of the first group in TPackedLists::expanded
    float lim = 65536.0f;      // 256 * wsum: sums at or above it give 255 anyway
    float inv = 1.0f / 256.0f; // 1 / wsum rounded to float
    bool bvec = false;         // vec, and every weight fits a signed byte (reductions of about 2x and more)
    int bofs = 0;              // horizontal, bvec: offset of the first group in TPackedLists::bytes
};

struct TPackedLists {
    std::vector<TPackedList> lists;
    std::vector<TContributor> merged;
    // Per group of four taps w0..w3: {w0,w1} x4 then {w2,w3} x4, as 16-bit pairs.
    std::vector<int16_t> expanded;
    // Horizontal, per bvec list: per group {w0,w1,w2,w3} x4 as signed bytes, zero-padded to
    // a multiple of four groups (one 64-byte vector).
    std::vector<int8_t> bytes;
    // Horizontal: lim and inv of each list four times, for one vector of four pixels.
    std::vector<float> lim4, inv4;
    int byteLists = 0; // lists with bvec
};

// Vector division is exact for divisors up to this (see DivideClamp in the vector files).
constexpr int kVecMaxDivisor = 8192;

// Horizontal lists also get the dense run when SrcWidth allows; vertical ones only merge.
TPackedLists PackContributorLists(const TCListList& Lists, int SrcLength, bool Horizontal);

// clamp(sum div divisor) with the division truncating toward zero.
inline uint8_t DivideClampScalar(int32_t Sum, int Divisor)
{
    const int64_t q = int64_t(Sum) / Divisor;
    return static_cast<uint8_t>(q < 0 ? 0 : (q > 255 ? 255 : q));
}

void HorizRowScalar(const TPackedLists& L, const uint8_t* Src, uint8_t* Dst, int DstWidth);
void VertRowScalar(const TPackedLists& L, int Row, const TPixelRows& Work, uint8_t* Dst);
#if defined(__x86_64__) || defined(_M_X64)
void HorizRowSse2(const TPackedLists& L, const uint8_t* Src, uint8_t* Dst, int DstWidth);
void VertRowSse2(const TPackedLists& L, int Row, const TPixelRows& Work, uint8_t* Dst);
void HorizRowAvx2(const TPackedLists& L, const uint8_t* Src, uint8_t* Dst, int DstWidth);
// Destination pixels [From, To) of one row.
void HorizRangeAvx2(const TPackedLists& L, const uint8_t* Src, uint8_t* Dst, int From, int To);
// Two source rows through the same lists, sharing the weights and the list walk.
void HorizRowPairAvx2(const TPackedLists& L, const uint8_t* SrcA, const uint8_t* SrcB, uint8_t* DstA, uint8_t* DstB,
                      int DstWidth);
void VertRowAvx2(const TPackedLists& L, int Row, const TPixelRows& Work, uint8_t* Dst);
// AVX-512 with the byte dot product (VNNI): lists with byte weights take four taps per
// multiply-add; the others go the AVX2 way.
void HorizRowAvx512(const TPackedLists& L, const uint8_t* Src, uint8_t* Dst, int DstWidth);
void HorizRowPairAvx512(const TPackedLists& L, const uint8_t* SrcA, const uint8_t* SrcB, uint8_t* DstA,
                        uint8_t* DstB, int DstWidth);
void VertRowAvx512(const TPackedLists& L, int Row, const TPixelRows& Work, uint8_t* Dst);
#endif

// Box means of the fast linear path. Rows: pixel i of Dst is the mean (rounded down) of
// Src pixels Start[i]..End[i], channel by channel. Columns: byte k of Dst is the mean of
// byte k of the Count rows.
void BoxRowScalar(const uint8_t* Src, int SrcWidth, uint8_t* Dst, int DstWidth, const int* Start, const int* End);
void BoxColumnsScalar(const uint8_t* const* Rows, int Count, uint8_t* Dst, int Bytes);
#if defined(__x86_64__) || defined(_M_X64)
void BoxColumnsSse2(const uint8_t* const* Rows, int Count, uint8_t* Dst, int Bytes);
void BoxRowSse2(const uint8_t* Src, int SrcWidth, uint8_t* Dst, int DstWidth, const int* Start, const int* End);
void BoxRowAvx2(const uint8_t* Src, int SrcWidth, uint8_t* Dst, int DstWidth, const int* Start, const int* End);
void BoxColumnsAvx2(const uint8_t* const* Rows, int Count, uint8_t* Dst, int Bytes);
#endif

// n div c for 0 <= n <= 255 * c and 2 <= c <= 16 as ((n * kBoxMul[c]) >> 16); c = 1 is n.
constexpr int kBoxMaxVec = 16;
inline uint16_t BoxMultiplier(int c)
{
    return uint16_t(65536 / c + 1);
}

// Per box size 1..4 for the vector box rows: which of four loaded pixels count, and the
// exact division of their sum as a 16-bit multiply, pre-scaled so that size 1 fits too.
struct TBoxTables {
    alignas(16) uint8_t mask[5][16];
    alignas(16) uint16_t pre[5][8];
    alignas(16) uint16_t mul[5][8];
    TBoxTables()
    {
        for (int c = 0; c <= 4; ++c) {
            for (int b = 0; b < 16; ++b)
                mask[c][b] = b < 4 * c ? 0xFF : 0;
            for (int k = 0; k < 8; ++k) {
                pre[c][k] = c <= 1 ? 2 : 1; // n = (2n * 32768) >> 16
                mul[c][k] = c <= 1 ? 32768 : BoxMultiplier(c);
            }
        }
    }
};
inline const TBoxTables kBox;

// One pixel of the plain loop: used by the vector loops for lists they cannot run.
inline void FilterPixelScalar(const TPackedLists& L, const TPackedList& c, const uint8_t* Src, uint8_t* Out)
{
    uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0; // wraps like 32-bit signed sums
    const TContributor* e = L.merged.data() + c.first;
    for (int k = 0; k < c.count; ++k) {
        const uint8_t* p = Src + size_t(e[k].pixel) * 4;
        const uint32_t w = uint32_t(e[k].weight);
        s0 += w * p[0];
        s1 += w * p[1];
        s2 += w * p[2];
        s3 += w * p[3];
    }
    Out[0] = DivideClampScalar(int32_t(s0), c.wsum);
    Out[1] = DivideClampScalar(int32_t(s1), c.wsum);
    Out[2] = DivideClampScalar(int32_t(s2), c.wsum);
    Out[3] = DivideClampScalar(int32_t(s3), c.wsum);
}

// Vertical tail: columns [From, Width) of one destination row, plainly.
inline void VertTailScalar(const TPackedLists& L, int Row, const TPixelRows& Work, uint8_t* Dst, int FromByte)
{
    const TPackedList& c = L.lists[Row];
    const TContributor* e = L.merged.data() + c.first;
    const int bytes = Work.Width * 4;
    for (int b = FromByte; b < bytes; ++b) {
        uint32_t s = 0;
        for (int k = 0; k < c.count; ++k)
            s += uint32_t(e[k].weight) * Work.Row(e[k].pixel)[b];
        Dst[b] = DivideClampScalar(int32_t(s), c.wsum);
    }
}

} // namespace sonimage::imaging
