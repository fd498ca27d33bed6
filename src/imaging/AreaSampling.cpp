/*
 * Resizes a 32-bit bitmap by cutting the source into cells at every source and destination pixel
 * edge and adding each cell's sample, weighted by its area, to the destination pixel it lies in.
 * StretchAreaSampled plans the horizontal cells once, then walks the rows the same way, writing a
 * destination row when its lower edge is reached. Along an enlarged axis samples are interpolated,
 * linearly or with CubicInterpolate; along the others the source pixel is taken as it is.
 */
#include "imaging/AreaSampling.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sonimage::imaging {

// Weights four neighbours for a point t between p1 (t = 0) and p2 (t = 1). The outer weights go
// negative, so the sum can overshoot: 0, 255, 255, 0 at t = 0.5 gives 318.75, hence the limits lo
// and hi.
double CubicInterpolate(double t, int p0, int p1, int p2, int p3, double lo, double hi)
{
    const double a = std::fabs(t + 1.0);
    const double b = std::fabs(t);
    const double c = std::fabs(t - 1.0);
    const double d = std::fabs(t - 2.0);
    const double w0 = -(a * a * a) + 5.0 * (a * a) - 8.0 * a + 4.0;
    const double w1 = (b * b * b) - 2.0 * (b * b) + 1.0;
    const double w2 = (c * c * c) - 2.0 * (c * c) + 1.0;
    const double w3 = -(d * d * d) + 5.0 * (d * d) - 8.0 * d + 4.0;
    const double v = ((double(p0) * w0 + double(p1) * w1) + double(p2) * w2) + double(p3) * w3;
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

namespace {

// Edges closer than this count as one, so rounding error does not split off a sliver cell.
constexpr double kTolerance = 0.0001;

// One horizontal cell, the same on every row.
struct TCell {
    int x;          // source column
    int left, right, right2;
    // It is taken at the cell's right end, so it is 1 where the cell ends with its column.
    double D;       // sample offset within column x
    double width;   // from the cell table
    int dst;        // destination pixel it adds to
};

// Names the axes being enlarged; a ratio of exactly 1 counts as not enlarged.
enum TCase { csBoth, csHoriz, csVert, csNone };

inline uint8_t RoundClamp(double v)
{
    // Clamped before the cast, since converting an out-of-range double to a byte is undefined.
    const double r = std::nearbyint(v);
    return static_cast<uint8_t>(r < 0.0 ? 0.0 : (r > 255.0 ? 255.0 : r));
}

} // namespace

// Dst's own size sets the scale, and it stays untouched if either bitmap is empty or not 32-bit.
// The two must not share pixels, as rows are written while later source rows are still to be read.
// All four bytes of a pixel are treated alike.
void StretchAreaSampled(const TBitmap& Src, TBitmap& Dst, bool Bicubic)
{
    const int W = Src.Width(), H = Src.Height(), W2 = Dst.Width(), H2 = Dst.Height();
    if (W == 0 || H == 0 || W2 == 0 || H2 == 0 || Src.PixelFormat() != pf32bit || Dst.PixelFormat() != pf32bit)
        return;
    const double e = double(W) / double(W2);
    const double f = double(H) / double(H2);
    const TCase cs = e < 1.0 ? (f < 1.0 ? csBoth : csHoriz) : (f < 1.0 ? csVert : csNone);

    // Cell widths in walking order.
    const size_t tableSize = size_t(W2) + size_t(W);
    std::vector<double> widths(tableSize);
    {
        // m is the next source edge, o the next destination edge. For W = 3 and W2 = 2, e is 1.5
        // and the widths run 1, 0.5, 0.5, 1. Where both edges coincide the destination edge goes
        // first, and the source edge follows as a cell of width 0.
        double pos = 0.0, m = 1.0, o = e;
        for (size_t k = 0; k < tableSize; ++k) {
            if (m + kTolerance >= o) {
                widths[k] = o - pos;
                pos = o;
                o += e;
            } else {
                widths[k] = m - pos;
                pos = m;
                m += 1.0;
            }
        }
    }

    // The horizontal walk, planned once. Where accumulated error would carry the walk past
    // the last source column, the destination edge is taken.
    std::vector<TCell> cells;
    cells.reserve(tableSize);
    {
        double xEdge = 0.0;
        int x = 0;
        size_t k = 0;
        for (int dst = 0; dst < W2 && k < tableSize;) {
            TCell c;
            c.x = x;
            c.left = x > 0 ? x - 1 : x;
            c.right = x < W - 1 ? x + 1 : x;
            c.right2 = x + 1 < W - 1 ? x + 2 : c.right;
            c.dst = dst;
            c.width = widths[k++];
            // The same comparison as in the width table, so that widths[k] belongs to this cell.
            const bool atDst = double(x) + 1.0 + kTolerance >= xEdge + e || x >= W - 1;
            if (atDst) {
                xEdge += e;
                c.D = xEdge - double(x);
                ++dst;
            } else {
                c.D = 1.0;
                ++x;
            }
            cells.push_back(c);
        }
    }

    std::vector<double> acc(size_t(W2) * 4, 0.0);
    // e * f is the source area under one destination pixel; halving both axes sums four unit cells
    // and divides by 4.
    const double norm = 1.0 / (e * f);
    int j = 0;
    double yEdge = 0.0, ypos = 0.0;
    int remaining = H2;
    while (remaining > 0) {
        double t, u;
        // The horizontal rule applied to rows: t is the cell's height, u its lower end within row
        // j. The test on H - 1 also keeps j from running past the last row.
        const bool atDst = double(j) + 1.0 + kTolerance >= yEdge + f || j >= H - 1;
        if (atDst) {
            yEdge += f;
            t = yEdge - ypos;
            u = yEdge - double(j);
        } else {
            t = double(j + 1) - ypos;
            u = 1.0;
        }
        ypos += t;

        const uint8_t* C = Src.ScanLine(j);
        const uint8_t* P = j > 0 ? Src.ScanLine(j - 1) : C;
        const uint8_t* N = j < H - 1 ? Src.ScanLine(j + 1) : C;
        const uint8_t* N2 = j + 1 < H - 1 ? Src.ScanLine(j + 2) : N;

        for (size_t k = 0; k < cells.size(); ++k) {
            const TCell& c = cells[k];
            const double E = c.width * t;
            const double D = c.D;
            double* a = &acc[size_t(c.dst) * 4];
            for (int ch = 0; ch < 4; ++ch) {
                const size_t x = size_t(c.x) * 4 + ch, r = size_t(c.right) * 4 + ch;
                double s;
                switch (cs) {
                case csBoth:
                    if (!Bicubic) {
                        s = (1.0 - u) * ((1.0 - D) * C[x] + D * C[r]) + u * ((1.0 - D) * N[x] + D * N[r]);
                    } else {
                        const size_t l = size_t(c.left) * 4 + ch, r2 = size_t(c.right2) * 4 + ch;
                        // Each of the four rows is rounded to a whole number first, because
                        // CubicInterpolate takes integer samples; the vertical pass then works on
                        // those.
                        const int hP = int(std::nearbyint(CubicInterpolate(D, P[l], P[x], P[r], P[r2], 0.0, 255.0)));
                        const int hC = int(std::nearbyint(CubicInterpolate(D, C[l], C[x], C[r], C[r2], 0.0, 255.0)));
                        const int hN = int(std::nearbyint(CubicInterpolate(D, N[l], N[x], N[r], N[r2], 0.0, 255.0)));
                        const int hN2 = int(std::nearbyint(CubicInterpolate(D, N2[l], N2[x], N2[r], N2[r2], 0.0, 255.0)));
                        s = CubicInterpolate(u, hP, hC, hN, hN2, 0.0, 255.0);
                    }
                    break;
                case csHoriz:
                    if (!Bicubic) {
                        s = (1.0 - D) * C[x] + D * C[r];
                    } else {
                        const size_t l = size_t(c.left) * 4 + ch, r2 = size_t(c.right2) * 4 + ch;
                        s = CubicInterpolate(D, C[l], C[x], C[r], C[r2], 0.0, 255.0);
                    }
                    break;
                case csVert:
                    s = !Bicubic ? (1.0 - u) * C[x] + u * N[x] : CubicInterpolate(u, P[x], C[x], N[x], N2[x], 0.0, 255.0);
                    break;
                default:
                    s = C[x];
                    break;
                }
                a[ch] += s * E;
            }
        }

        // j stays put here, since the rest of this source row may belong to the next destination
        // row. The sums are cleared for that row as they are written out.
        if (atDst) {
            uint8_t* out = Dst.ScanLine(H2 - remaining);
            for (size_t i = 0; i < acc.size(); ++i) {
                out[i] = RoundClamp(acc[i] * norm);
                acc[i] = 0.0;
            }
            --remaining;
        } else {
            ++j;
        }
    }
}

} // namespace sonimage::imaging
