// Area sampling (rfBilinear, rfBicubic): worked examples and the cubic step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ResampleReference.h"
#include "imaging/resample/AreaSampling.h"
#include "imaging/resample/Resampler.h"

using namespace sonimage::imaging;
using sonimage::test::MakeBitmap;

namespace {

std::vector<int> Channel0(const TBitmap& B)
{
    std::vector<int> v;
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x)
            v.push_back(B.ScanLine(y)[4 * x]);
    return v;
}

TBitmap Resized(const TBitmap& Src, int W, int H, TResampleFilter F)
{
    TBitmap d;
    ResampleToBitmap(Src, d, W, H, F);
    return d;
}

} // namespace

TEST(CubicInterpolateTest, Table)
{
    struct Case {
        double t;
        int p0, p1, p2, p3;
        double want;
    } cases[] = {
        {0.0, 9, 100, 200, 7, 100.0},     // at tap 0 the value is p1
        {1.0, 9, 100, 200, 7, 200.0},     // at tap 1 the value is p2
        {0.5, 0, 255, 255, 0, 255.0},     // overshoot limited to hi
        {0.5, 255, 0, 0, 255, 0.0},       // undershoot limited to lo
        {0.5, 0, 100, 200, 0, 187.5},     // -1/8, 5/8, 5/8, -1/8
        {0.25, 40, 40, 40, 40, 40.0},     // weights sum to one
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CubicInterpolate(c.t, c.p0, c.p1, c.p2, c.p3, 0, 255), c.want) << "t=" << c.t;
}

TEST(AreaSampling, WorkedExamples)
{
    // 4x4 -> 2x2 (case 3): block means rounded half to even, in both modes.
    const TBitmap blocks = MakeBitmap(4, 4, {1, 2, 3, 4, 3, 4, 3, 4, 9, 9, 0, 0, 9, 9, 0, 1});
    for (TResampleFilter f : {rfBilinear, rfBicubic})
        EXPECT_EQ(Channel0(Resized(blocks, 2, 2, f)), (std::vector<int>{2, 4, 9, 0})) << int(f);

    // One row a, b -> four pixels, height kept (case 1): sampled at each cell's right end.
    const TBitmap ab = MakeBitmap(2, 1, {10, 21});
    EXPECT_EQ(Channel0(Resized(ab, 4, 1, rfBilinear)), (std::vector<int>{16, 21, 21, 21}));

    // To a single column, height kept (case 3): the row means, half to even.
    const TBitmap rows = MakeBitmap(4, 2, {1, 2, 3, 4, 1, 2, 3, 6});
    EXPECT_EQ(Channel0(Resized(rows, 1, 2, rfBilinear)), (std::vector<int>{2, 3}));
}

TEST(AreaSampling, BicubicStaysInRangeAndMixedAxesInterpolateOneWay)
{
    std::vector<uint32_t> px;
    for (int i = 0; i < 16; ++i)
        px.push_back((i + i / 4) % 2 ? 0xFFFFFFFFu : 0u);
    TBitmap checker = MakeBitmap(4, 4, {});
    for (int i = 0; i < 16; ++i)
        std::memcpy(checker.ScanLine(i / 4) + 4 * (i % 4), &px[i], 4);
    const TBitmap up = Resized(checker, 13, 11, rfBicubic);
    TBitmap want;
    want.SetSize(13, 11);
    sonimage::test::RefStretchAreaSampled(checker, want, true);
    EXPECT_EQ(sonimage::test::FirstDifference(up, want), -1);
    // Both extremes survive: the limits cut the overshoot instead of wrapping it.
    const std::vector<int> v = Channel0(up);
    EXPECT_NE(std::find(v.begin(), v.end(), 255), v.end());
    EXPECT_NE(std::find(v.begin(), v.end(), 0), v.end());

    // Wider and shorter (case 1): a picture constant along each column stays so down the rows.
    TBitmap stripes;
    stripes.SetSize(3, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 3; ++x)
            std::memset(stripes.ScanLine(y) + 4 * x, x * 100, 4);
    const TBitmap mixed = Resized(stripes, 7, 2, rfBilinear);
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(mixed.ScanLine(0)[4 * x], mixed.ScanLine(1)[4 * x]);
    EXPECT_EQ(Channel0(mixed)[0], 43) << "interpolated along the wider axis";
}
