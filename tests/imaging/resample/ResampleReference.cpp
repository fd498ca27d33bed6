/*
 * Stretches a bitmap into a destination whose size is already set, by several independent routes,
 * and makes and compares the pictures used to check results. RefStretch picks the route after
 * settling equal sizes, rfNone and a one-pixel source. The kernel route turns each axis into
 * weight lists with Lists and applies them with Filtered, columns first, then rows, with a byte
 * bitmap between the passes; the fast linear route has the same two passes with its own
 * arithmetic. The area route works in one sweep, cutting the source at the pixel edges of both
 * pictures. Rounding between stages shapes the result, so steps cannot be merged or reordered
 * freely.
 */
#include "ResampleReference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace sonimage::test {

using namespace imaging;

namespace {

// One source pixel's share in a destination pixel. Kernel weights count in 256ths; the box
// fallback uses plain ones, which works because Filtered divides by the sum.
struct Contributor {
    int pixel, weight;
};

// Brings an index outside 0..n-1 back in. The ends differ: the start reflects about pixel 0
// without repeating it, while the end repeats the last pixel. With n = 4, -1 gives 1, 4 gives 3
// and 5 gives 2.
int Mirror(int j, int n)
{
    int p = j;
    if (j < 0)
        p = -j;
    else if (j >= n)
        p = 2 * n - 1 - j;
    // A reach longer than the row is still outside after reflecting: n = 2, j = 5 gives -2, which
    // becomes 0.
    if (p < 0)
        p = 0;
    if (p > n - 1)
        p = n - 1;
    return p;
}

// Builds, for each of m destination positions, the source pixels and weights it draws on.
// Mirroring can put a pixel into a list more than once; Filtered adds the entries up, so they need
// no merging.
std::vector<std::vector<Contributor>> Lists(int n, int m, double s, TResampleFilter filter)
{
    const TResampleFilterInfo info = ResampleFilterTable[filter - 1];
    std::vector<std::vector<Contributor>> lists(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        double fscale = 1.0, width = info.Radius;
        // For a reduction the kernel is stretched by 1 / s to span the source pixels that share
        // one destination pixel, and its weights shrink by the same factor.
        if (s < 1.0) {
            fscale = 1.0 / s;
            width = info.Radius / s;
        }
        const double center = i / s;
        const int left = static_cast<int>(std::floor(center - width));
        const int right = static_cast<int>(std::ceil(center + width));
        for (int j = left; j <= right; ++j) {
            // Weights become whole numbers here, before any summing. For 4 pixels to 1 (s = 0.25)
            // the triangle gives 256 / 4 = 64 at distance 0 and 0.75 * 256 / 4 = 48 at distance 1.
            double w;
            if (s < 1.0)
                w = std::nearbyint((info.Kernel((center - j) / fscale) * 256.0) / fscale);
            else
                w = std::nearbyint(info.Kernel(center - j) * 256.0);
            if (w != 0.0)
                lists[i].push_back({Mirror(j, n), static_cast<int>(w)});
        }
        if (lists[i].empty()) { // all weights rounded away: the box mean instead of black
            // Strong reductions get here: with s = 0.001 even a kernel value of 1 weighs 256 /
            // 1000, which rounds to 0. The box then runs from 500 below the centre to 500 above
            // it.
            int lo = static_cast<int>(std::ceil(center - 0.5 * fscale));
            int hi = static_cast<int>(std::floor(center + 0.5 * fscale));
            // The span is at least 1 wide and so holds a whole index; the nearest one stands in
            // should rounding leave none.
            if (hi < lo)
                lo = hi = static_cast<int>(std::nearbyint(center));
            for (int j = lo; j <= hi; ++j)
                lists[i].push_back({Mirror(j, n), 1});
        }
    }
    return lists;
}

uint8_t Filtered(const std::vector<Contributor>& list, int channel, const std::function<uint8_t(int)>& at)
{
    (void)channel;
    int64_t sum = 0, wsum = 0;
    for (const Contributor& c : list) {
        sum += int64_t(c.weight) * at(c.pixel);
        wsum += c.weight;
    }
    // Weights of opposite sign can cancel; 256 avoids dividing by zero.
    if (wsum == 0)
        wsum = 256;
    // The division truncates towards zero, and the clamp then catches the overshoot that negative
    // weights cause.
    const int64_t q = sum / wsum;
    return static_cast<uint8_t>(std::clamp<int64_t>(q, 0, 255));
}

double Cubic(double t, int p0, int p1, int p2, int p3)
{
    const double a = std::fabs(t + 1), b = std::fabs(t), c = std::fabs(t - 1), d = std::fabs(t - 2);
    const double w0 = -(a * a * a) + 5 * (a * a) - 8 * a + 4;
    const double w1 = b * b * b - 2 * (b * b) + 1;
    const double w2 = c * c * c - 2 * (c * c) + 1;
    const double w3 = -(d * d * d) + 5 * (d * d) - 8 * d + 4;
    // The grouping fixes the order of the floating-point additions; another order can round to a
    // different byte.
    const double v = ((p0 * w0 + p1 * w1) + p2 * w2) + p3 * w3;
    return std::min(std::max(v, 0.0), 255.0);
}

} // namespace

void RefStretchNearest(const TBitmap& Src, TBitmap& Dst)
{
    const double xr = double(Src.Width()) / Dst.Width(), yr = double(Src.Height()) / Dst.Height();
    for (int r = 0; r < Dst.Height(); ++r)
        for (int i = 0; i < Dst.Width(); ++i)
            std::memcpy(Dst.ScanLine(r) + 4 * i, Src.ScanLine(int(r * yr)) + 4 * int(i * xr), 4);
}

void RefStretchKernel(const TBitmap& Src, TBitmap& Dst, TResampleFilter Filter)
{
    const int W = Src.Width(), H = Src.Height(), W2 = Dst.Width(), H2 = Dst.Height();
    // Maps the first and last pixels of both sides onto each other, so 2 to 4 gives 3. A side of
    // one pixel would give a zero divisor or a zero scale, hence the plain ratio there.
    auto scale = [](int n, int m) { return (n == 1 || m == 1) ? double(m) / n : double(m - 1) / (n - 1); };
    TBitmap T;
    T.SetSize(W2, H);
    const auto hl = Lists(W, W2, scale(W, W2), Filter);
    for (int y = 0; y < H; ++y)
        for (int i = 0; i < W2; ++i)
            for (int ch = 0; ch < 4; ++ch)
                T.ScanLine(y)[4 * i + ch] = Filtered(hl[i], ch, [&](int p) { return Src.ScanLine(y)[4 * p + ch]; });
    const auto vl = Lists(H, H2, scale(H, H2), Filter);
    for (int k = 0; k < H2; ++k)
        for (int x = 0; x < W2; ++x)
            for (int ch = 0; ch < 4; ++ch)
                Dst.ScanLine(k)[4 * x + ch] = Filtered(vl[k], ch, [&](int p) { return T.ScanLine(p)[4 * x + ch]; });
}

void RefStretchFastLinear(const TBitmap& S, TBitmap& Dst)
{
    const int W = S.Width(), H = S.Height(), W2 = Dst.Width(), H2 = Dst.Height();
    const double a = double(W2) / W, b = double(H2) / H;
    // Needed as a separate case: the averaging branch below also takes a ratio of 1 and would
    // blend each pixel with its neighbour.
    if (a == 1 && b == 1) {
        Dst.Assign(S);
        return;
    }
    TBitmap T;
    T.SetSize(W2, H);
    for (int y = 0; y < H; ++y)
        for (int i = 0; i < W2; ++i) {
            const double x = i / a;
            const int start = int(x);
            // The fraction has 17 bits, matching the shift below; 255 * 131071 still fits an int.
            const int frac = int((x - start) * 131072);
            // The end column is included, so adjoining boxes share a column: 8 to 4 gives 0-2,
            // 2-4, 4-6 and 6-6. The small addend keeps a quotient just under a whole number from
            // losing its column.
            const int end = int(std::min(i + 1, W2 - 1) / a + 1e-10);
            for (int ch = 0; ch < 4; ++ch) {
                int v;
                if (a > 1) {
                    const int p0 = S.ScanLine(y)[4 * start + ch];
                    const int p1 = S.ScanLine(y)[4 * std::min(start + 1, W - 1) + ch];
                    // The shift rounds down for falling values too: a half step of -11 gives -6,
                    // where a division would give -5.
                    v = p0 + (((p1 - p0) * frac) >> 17);
                } else {
                    int sum = 0;
                    for (int c = start; c <= end; ++c)
                        sum += S.ScanLine(y)[4 * c + ch];
                    v = sum / (end - start + 1);
                }
                T.ScanLine(y)[4 * i + ch] = uint8_t(v);
            }
        }
    for (int r = 0; r < H2; ++r)
        for (int i = 0; i < W2; ++i)
            for (int ch = 0; ch < 4; ++ch) {
                int v;
                if (b > 1) {
                    const double yy = r / b;
                    const int r0 = int(yy);
                    const int f = int((yy - r0) * 131072);
                    const int r1 = r0 + 1 < H ? r0 + 1 : r0;
                    const int q0 = T.ScanLine(r0)[4 * i + ch], q1 = T.ScanLine(r1)[4 * i + ch];
                    v = q0 + (((q1 - q0) * f) >> 17);
                } else {
                    const int r0 = int(r / b);
                    // No small addend here, unlike the column pass, so a quotient just under a
                    // whole number ends the box a row earlier.
                    const int rEnd = int(std::min(r + 1, H2 - 1) / b);
                    int sum = 0;
                    for (int y = r0; y <= rEnd; ++y)
                        sum += T.ScanLine(y)[4 * i + ch];
                    v = sum / (rEnd - r0 + 1);
                }
                Dst.ScanLine(r)[4 * i + ch] = uint8_t(v);
            }
}

void RefStretchAreaSampled(const TBitmap& Src, TBitmap& Dst, bool Bicubic)
{
    const int W = Src.Width(), H = Src.Height(), W2 = Dst.Width(), H2 = Dst.Height();
    const double e = double(W) / W2, f = double(H) / H2;
    // 0 enlarges both axes, 1 only the width, 2 only the height, 3 neither. An axis is
    // interpolated only where it grows; an unchanged one counts as reduced.
    const int cs = e < 1 ? (f < 1 ? 0 : 1) : (f < 1 ? 2 : 3);
    std::vector<double> widths(W2 + W);
    double pos = 0, m = 1, o = e;
    // Cuts the row at the column edges of both pictures and stores the piece widths. For 3 columns
    // to 2 (e = 1.5) they are 1, 0.5, 0.5, 1. Where two edges meet, the destination edge goes
    // first and a piece of width 0 follows.
    for (int k = 0; k < W2 + W; ++k) {
        if (m + 0.0001 >= o) {
            widths[k] = o - pos;
            pos = o;
            o += e;
        } else {
            widths[k] = m - pos;
            pos = m;
            m += 1;
        }
    }
    auto row = [&](int y) { return std::vector<uint8_t>(Src.ScanLine(y), Src.ScanLine(y) + 4 * W); };
    // A sliding window over rows j - 1 to j + 2.
    std::vector<uint8_t> prev(4 * W), cur = row(0), next(4 * W), next2(4 * W);
    if (H > 1)
        next = row(1);
    if (H > 2)
        next2 = row(2);
    std::vector<double> acc(4 * W2, 0.0);
    int j = 0, remaining = H2;
    double yEdge = 0, ypos = 0;
    while (remaining > 0) {
        double t, u;
        // True when the destination row ends within source row j. The slice then has height t, and
        // u is the depth of that end below the top of row j.
        const bool vDst = j + 1 + 0.0001 >= yEdge + f;
        if (vDst) {
            yEdge += f;
            t = yEdge - ypos;
            u = yEdge - j;
        } else {
            t = (j + 1) - ypos;
            u = 1.0;
        }
        ypos += t;
        // Rows beyond the top or bottom are replaced by the nearest one inside, so stale window
        // contents are not read.
        const std::vector<uint8_t>& P = j > 0 ? prev : cur;
        const std::vector<uint8_t>& C = cur;
        const std::vector<uint8_t>& N = j < H - 1 ? next : cur;
        const std::vector<uint8_t>& N2 = j + 1 < H - 1 ? next2 : N;
        double xEdge = 0;
        int x = 0, k = 0, dst = 0;
        while (dst < W2) {
            // Must stay the same test as the one that filled widths, or k would point at the wrong
            // piece.
            const bool hDst = x + 1 + 0.0001 >= xEdge + e;
            double D = 1.0;
            if (hDst) {
                xEdge += e;
                D = xEdge - x;
            }
            const double E = widths[k] * t;
            ++k;
            const int left = x > 0 ? x - 1 : x;
            const int right = x < W - 1 ? x + 1 : x;
            const int right2 = x + 1 < W - 1 ? x + 2 : right;
            for (int ch = 0; ch < 4; ++ch) {
                auto at = [&](const std::vector<uint8_t>& R, int c) { return int(R[4 * c + ch]); };
                double s;
                if (cs == 0 && !Bicubic)
                    s = (1 - u) * ((1 - D) * at(C, x) + D * at(C, right)) + u * ((1 - D) * at(N, x) + D * at(N, right));
                else if (cs == 0) {
                    // Each of the four rows is rounded to a whole number before the vertical step;
                    // keeping the fractions would change the bytes.
                    int h[4];
                    const std::vector<uint8_t>* rows[4] = {&P, &C, &N, &N2};
                    for (int q = 0; q < 4; ++q)
                        h[q] = int(std::nearbyint(Cubic(D, at(*rows[q], left), at(*rows[q], x), at(*rows[q], right),
                                                        at(*rows[q], right2))));
                    s = Cubic(u, h[0], h[1], h[2], h[3]);
                } else if (cs == 1 && !Bicubic)
                    s = (1 - D) * at(C, x) + D * at(C, right);
                else if (cs == 1)
                    s = Cubic(D, at(C, left), at(C, x), at(C, right), at(C, right2));
                else if (cs == 2 && !Bicubic)
                    s = (1 - u) * at(C, x) + u * at(N, x);
                else if (cs == 2)
                    s = Cubic(u, at(P, x), at(C, x), at(N, x), at(N2, x));
                else
                    s = at(C, x);
                acc[4 * dst + ch] += s * E;
            }
            if (hDst)
                ++dst;
            else
                ++x;
        }
        if (vDst) {
            for (int i = 0; i < 4 * W2; ++i) {
                // The pieces of one destination pixel cover e * f source pixels in area, which
                // this divides out.
                const double v = std::nearbyint(acc[i] * (1 / (e * f)));
                Dst.ScanLine(H2 - remaining)[i] = uint8_t(std::clamp(v, 0.0, 255.0));
                acc[i] = 0;
            }
            --remaining;
        } else {
            std::swap(prev, cur);  // prev takes cur
            std::swap(cur, next);  // cur takes next
            std::swap(next, next2); // next takes next2, next2 the former prev
            ++j;
            // Row j + 2 is loaded only while it exists.
            if (j + 1 < H - 1)
                next2 = row(j + 2);
        }
    }
}

void RefStretch(const TBitmap& Src, TBitmap& Dst, TResampleFilter Filter)
{
    // Comes before the filter choice, so equal sizes give an exact copy whatever the filter.
    if (Dst.Width() == Src.Width() && Dst.Height() == Src.Height()) {
        Dst.Assign(Src);
        return;
    }
    if (Filter == rfNone) {
        RefStretchNearest(Src, Dst);
        return;
    }
    // Both sides must be 1; a single row or column still goes through the filters.
    if (Src.Width() < 2 && Src.Height() < 2) {
        for (int r = 0; r < Dst.Height(); ++r)
            for (int i = 0; i < Dst.Width(); ++i)
                std::memcpy(Dst.ScanLine(r) + 4 * i, Src.ScanLine(0), 4);
        return;
    }
    if (Filter == rfBilinear || Filter == rfBicubic)
        RefStretchAreaSampled(Src, Dst, Filter == rfBicubic);
    else if (Filter == rfFastLinear)
        RefStretchFastLinear(Src, Dst);
    else
        RefStretchKernel(Src, Dst, Filter);
}

TBitmap RandomBitmap(std::mt19937& Rng, int Width, int Height, bool Smooth)
{
    TBitmap b;
    b.SetSize(Width, Height);
    std::uniform_int_distribution<int> byte(0, 255), noise(-12, 12);
    const int gx = byte(Rng), gy = byte(Rng);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                // Drawn even when Smooth discards it. The order of draws decides which picture a
                // seed gives.
                int v = byte(Rng);
                if (Smooth)
                    v = std::clamp((gx * x / std::max(Width, 1) + gy * y / std::max(Height, 1) + 40 * ch) % 256 + noise(Rng), 0, 255);
                b.ScanLine(y)[4 * x + ch] = uint8_t(v);
            }
    return b;
}

TBitmap MakeBitmap(int Width, int Height, std::initializer_list<uint32_t> Pixels)
{
    TBitmap b;
    b.SetSize(Width, Height);
    // Fills row by row; a list that is too short leaves the remaining pixels as SetSize made them.
    auto it = Pixels.begin();
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width && it != Pixels.end(); ++x, ++it)
            std::memcpy(b.ScanLine(y) + 4 * x, &*it, 4);
    return b;
}

uint32_t PixelAt(const TBitmap& B, int X, int Y)
{
    uint32_t v;
    std::memcpy(&v, B.ScanLine(Y) + 4 * X, 4);
    return v;
}

long FirstDifference(const TBitmap& A, const TBitmap& B)
{
    if (A.Width() != B.Width() || A.Height() != B.Height())
        return 0;
    // Counts four bytes a pixel, so both bitmaps must be 32-bit. Bitmaps of different size return
    // 0 above, the same answer as a difference in the first byte.
    const size_t n = size_t(A.Width()) * A.Height() * 4;
    for (size_t i = 0; i < n; ++i)
        if (A.Bits()[i] != B.Bits()[i])
            return long(i);
    return -1;
}

} // namespace sonimage::test
