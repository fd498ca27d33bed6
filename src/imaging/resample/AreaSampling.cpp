/*
 * Scales a bitmap by summing area-weighted samples over the cells between source and destination
 * pixel edges. StretchAreaSampled works out the horizontal cells once for the whole picture, then
 * the vertical cells with an index of where each destination row begins, and picks one AddCell
 * instantiation from the two scales. Each destination row clears its accumulators, adds its
 * vertical cells and scales the sums back to bytes. Threads share these tables for reading and
 * write separate rows.
 */
#include "imaging/resample/AreaSampling.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/resample/Resampler.h"

namespace sonimage::imaging {

// Weights the four taps by their distance from t, which should lie in 0..1 because each tap has a
// fixed polynomial piece. At t = 0 the weights are 0, 1, 0, 0 and p1 comes back; at t = 0.5 they
// are -0.125, 0.625, 0.625, -0.125. Taps 0, 255, 255, 0 would then give 318.75, which is why the
// result is limited.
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

// Edges closer than this, in source pixels, count as one, so rounding error in the summed edges
// does not cut off a sliver.
constexpr double kTolerance = 0.0001;

// One horizontal cell, the same on every row.
struct TCell {
    int x;          // source column
    // Neighbours for interpolation, repeated at the border: in the last column right and right2
    // are both x.
    int left, right, right2;
    double D;       // sample offset within column x
    double width;   // from the cell table
    int dst;        // destination pixel it adds to
};

// Names the enlarged axes, the ones along which samples are interpolated.
enum TCase { csBoth, csHoriz, csVert, csNone };

// One vertical cell of the walk: its source row, height and sample offset.
struct TVCell {
    int j;
    double t, u;
};

inline uint8_t RoundClamp(double v)
{
    // Ties go to the even number in the default rounding mode: 2.5 gives 2, 3.5 gives 4. The
    // limits keep the cast within a byte.
    const double r = std::nearbyint(v);
    return static_cast<uint8_t>(r < 0.0 ? 0.0 : (r > 255.0 ? 255.0 : r));
}

// Adds one vertical cell's samples over the whole row to the accumulators.
template <int Case, bool Bicubic>
void AddCell(const TBitmap& Src, const std::vector<TCell>& Cells, const TVCell& v, double* Acc)
{
    const int H = Src.Height(), j = v.j;
    const double t = v.t, u = v.u;
    const uint8_t* C = Src.ScanLine(j);
    // Rows beyond the picture repeat the nearest edge row, so in the last row N and N2 both equal
    // C.
    const uint8_t* P = j > 0 ? Src.ScanLine(j - 1) : C;
    const uint8_t* N = j < H - 1 ? Src.ScanLine(j + 1) : C;
    const uint8_t* N2 = j + 1 < H - 1 ? Src.ScanLine(j + 2) : N;
    for (const TCell& c : Cells) {
        // The cell's area in source pixels, the weight of its sample.
        const double E = c.width * t;
        const double D = c.D;
        double* a = Acc + size_t(c.dst) * 4;
        for (int ch = 0; ch < 4; ++ch) {
            const size_t x = size_t(c.x) * 4 + ch, r = size_t(c.right) * 4 + ch;
            const size_t l = size_t(c.left) * 4 + ch, r2 = size_t(c.right2) * 4 + ch;
            double s;
            if constexpr (Case == csBoth && !Bicubic) {
                s = (1.0 - u) * ((1.0 - D) * C[x] + D * C[r]) + u * ((1.0 - D) * N[x] + D * N[r]);
            } else if constexpr (Case == csBoth) {
                // Four rows are interpolated horizontally, then the results vertically. The
                // intermediate values are rounded to integers, so swapping the two directions
                // could change the output bytes.
                const int hP = int(std::nearbyint(CubicInterpolate(D, P[l], P[x], P[r], P[r2], 0.0, 255.0)));
                const int hC = int(std::nearbyint(CubicInterpolate(D, C[l], C[x], C[r], C[r2], 0.0, 255.0)));
                const int hN = int(std::nearbyint(CubicInterpolate(D, N[l], N[x], N[r], N[r2], 0.0, 255.0)));
                const int hN2 = int(std::nearbyint(CubicInterpolate(D, N2[l], N2[x], N2[r], N2[r2], 0.0, 255.0)));
                s = CubicInterpolate(u, hP, hC, hN, hN2, 0.0, 255.0);
            } else if constexpr (Case == csHoriz && !Bicubic) {
                s = (1.0 - D) * C[x] + D * C[r];
            } else if constexpr (Case == csHoriz) {
                s = CubicInterpolate(D, C[l], C[x], C[r], C[r2], 0.0, 255.0);
            } else if constexpr (Case == csVert && !Bicubic) {
                s = (1.0 - u) * C[x] + u * N[x];
            } else if constexpr (Case == csVert) {
                s = CubicInterpolate(u, P[x], C[x], N[x], N2[x], 0.0, 255.0);
            } else {
                s = C[x];
            }
            a[ch] += s * E;
        }
    }
}

using TAddCellFn = void (*)(const TBitmap&, const std::vector<TCell>&, const TVCell&, double*);

// Chosen once per stretch, which keeps the case test out of the pixel loop. With no enlarged axis
// there is nothing to interpolate, so both modes share one function.
TAddCellFn AddCellFn(TCase Case, bool Bicubic)
{
    switch (Case) {
    case csBoth: return Bicubic ? AddCell<csBoth, true> : AddCell<csBoth, false>;
    case csHoriz: return Bicubic ? AddCell<csHoriz, true> : AddCell<csHoriz, false>;
    case csVert: return Bicubic ? AddCell<csVert, true> : AddCell<csVert, false>;
    default: return AddCell<csNone, false>;
    }
}

} // namespace

void StretchAreaSampled(const TBitmap& Src, TBitmap& Dst, bool Bicubic)
{
    const int W = Src.Width(), H = Src.Height(), W2 = Dst.Width(), H2 = Dst.Height();
    if (W == 0 || H == 0 || W2 == 0 || H2 == 0 || Src.PixelFormat() != pf32bit || Dst.PixelFormat() != pf32bit)
        return;
    // Source pixels per destination pixel: below 1 the axis is enlarged, and exactly 1 counts as
    // not enlarged.
    const double e = double(W) / double(W2);
    const double f = double(H) / double(H2);
    const TCase cs = e < 1.0 ? (f < 1.0 ? csBoth : csHoriz) : (f < 1.0 ? csVert : csNone);

    // Cell widths in walking order.
    const size_t tableSize = size_t(W2) + size_t(W);
    std::vector<double> widths(tableSize);
    {
        // pos is the last edge passed, m the next source edge and o the next destination edge;
        // each entry is the distance to the nearer one. For 3 columns to 2, e is 1.5 and the
        // widths run 1, 0.5, 0.5, 1. Where the edges coincide the destination edge comes first,
        // and a cell of about zero width then steps over the source edge.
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

    // The horizontal walk, the same on every row. Where accumulated error would carry it
    // past the last source column, the destination edge is taken.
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
            // Widths are taken in the order they were computed, so this walk and the table must
            // decide between the edges by the same rule.
            c.width = widths[k++];
            const bool atDst = double(x) + 1.0 + kTolerance >= xEdge + e || x >= W - 1;
            if (atDst) {
                xEdge += e;
                // The sample is taken at the cell's right edge. Going from 2 columns to 4, the
                // offsets in column 0 are 0.5 and 1, the latter giving column 1's value.
                c.D = xEdge - double(x);
                ++dst;
            } else {
                c.D = 1.0;
                ++x;
            }
            cells.push_back(c);
        }
    }

    // The vertical walk, with the first cell of each destination row. Each row's accumulators
    // start from zero, so the rows can then be summed on separate threads.
    std::vector<TVCell> vcells;
    vcells.reserve(size_t(H) + size_t(H2));
    // Row r owns the cells from rowStart[r] up to, not including, rowStart[r + 1]; the extra entry
    // closes the last row.
    std::vector<size_t> rowStart(size_t(H2) + 1, 0);
    {
        int j = 0, row = 0;
        double yEdge = 0.0, ypos = 0.0;
        while (row < H2) {
            TVCell v;
            v.j = j;
            // The same edge rule as across, with the cell height computed on the spot from ypos.
            // In the last source row the destination edge is forced, so j stays inside the
            // picture.
            const bool atDst = double(j) + 1.0 + kTolerance >= yEdge + f || j >= H - 1;
            if (atDst) {
                yEdge += f;
                v.t = yEdge - ypos;
                v.u = yEdge - double(j);
            } else {
                v.t = double(j + 1) - ypos;
                v.u = 1.0;
            }
            ypos += v.t;
            vcells.push_back(v);
            if (atDst)
                rowStart[size_t(++row)] = vcells.size();
            else
                ++j;
        }
    }

    const TAddCellFn add = AddCellFn(cs, Bicubic);
    // The cells of one destination pixel cover e * f source pixels: 4x4 to 2x2 sums an area of 4
    // and multiplies by 0.25.
    const double norm = 1.0 / (e * f);
    // A rough cost per destination row, with bicubic samples weighted five times as high; it
    // influences the number of threads, not the pixels.
    const double work = double(cells.size()) * double(vcells.size()) / double(H2) * (Bicubic ? 40.0 : 8.0);
    ResampleParallelRows(H2, work, [&](int first, int count) {
        std::vector<double> acc(size_t(W2) * 4);
        for (int row = first; row < first + count; ++row) {
            std::fill(acc.begin(), acc.end(), 0.0);
            for (size_t k = rowStart[size_t(row)]; k < rowStart[size_t(row) + 1]; ++k)
                add(Src, cells, vcells[k], acc.data());
            uint8_t* out = Dst.ScanLine(row);
            for (size_t i = 0; i < acc.size(); ++i)
                out[i] = RoundClamp(acc[i] * norm);
        }
    });
}

} // namespace sonimage::imaging
