#pragma once
// Filter ids and the analytic kernels of the convolution path. The constants and the order of
// every floating-point operation are fixed: results must match to the byte on every build.
#include <cmath>

namespace sonimage::imaging {

// Ids 0..11 are stable: they appear in settings and on the command line.
enum TResampleFilter {
    rfNone,
    rfTriangle,
    rfHermite,
    rfBell,
    rfBSpline,
    rfLanczos3,
    rfMitchell,
    rfNearest,
    rfLinear,
    rfFastLinear,
    rfBilinear,
    rfBicubic,
};

constexpr int kResampleFilterCount = 12;

namespace kernels {

inline double Triangle(double x)
{
    const double ax = std::fabs(x);
    return ax < 1.0 ? 1.0 - ax : 0.0;
}

inline double Hermite(double x)
{
    const double ax = std::fabs(x);
    return ax < 1.0 ? (2.0 * ax - 3.0) * (x * x) + 1.0 : 0.0;
}

inline double Bell(double x)
{
    const double ax = std::fabs(x);
    if (ax < 0.5)
        return 0.75 - x * x;
    if (ax < 1.5) {
        const double t = ax - 1.5;
        return 0.5 * (t * t);
    }
    return 0.0;
}

inline double BSpline(double x)
{
    const double ax = std::fabs(x);
    if (ax < 1.0) {
        const double tt = x * x;
        return 0.5 * (ax * ax * ax) - tt + 0.6666666666666666;
    }
    if (ax < 2.0) {
        const double t = 2.0 - ax;
        return ((t * t) * 0.16666666666666666) * t;
    }
    return 0.0;
}

inline double Sinc(double t)
{
    if (t == 0.0)
        return 1.0;
    const double u = 3.141592653589793 * t;
    return std::sin(u) / u;
}

inline double Lanczos3(double x)
{
    const double ax = std::fabs(x);
    return ax < 3.0 ? Sinc(ax) * Sinc(ax / 3.0) : 0.0;
}

inline double Mitchell(double x)
{
    const double ax = std::fabs(x);
    const double tt = x * x;
    if (ax < 1.0)
        return (7.0 * (ax * ax * ax) - 12.0 * tt + 5.333333333333333) / 6.0;
    if (ax < 2.0)
        return (-2.3333333333333335 * (ax * ax * ax) + 12.0 * tt - 20.0 * ax + 10.666666666666666) / 6.0;
    return 0.0;
}

// A box whose right end belongs to it and whose left end does not.
inline double Nearest(double x)
{
    return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
}

inline double Linear(double x)
{
    if (x >= -1.0 && x < 0.0)
        return x + 1.0;
    if (x >= 0.0 && x < 1.0)
        return 1.0 - x;
    return 0.0;
}

} // namespace kernels

struct TResampleFilterInfo {
    double (*Kernel)(double);
    double Radius;
};

// Rows for ids 1..8 (rfTriangle..rfLinear), looked up at id - 1.
inline constexpr TResampleFilterInfo ResampleFilterTable[8] = {
    {kernels::Triangle, 1.0}, {kernels::Hermite, 1.0},  {kernels::Bell, 1.5},    {kernels::BSpline, 2.0},
    {kernels::Lanczos3, 3.0}, {kernels::Mitchell, 2.0}, {kernels::Nearest, 1.0}, {kernels::Linear, 1.0},
};

inline bool UsesKernel(TResampleFilter Filter)
{
    return Filter >= rfTriangle && Filter <= rfLinear;
}

} // namespace sonimage::imaging
