// The resampling engine: worked examples, size rules, bad input, and the optimised engine
// against the plain reference on many random pictures and sizes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <algorithm>
#include <cstring>
#include <vector>

#include "ResampleReference.h"
#include "imaging/resample/Resampler.h"
#include "imaging/resample/ResamplerKernels.h"

using namespace sonimage::imaging;
using sonimage::test::FirstDifference;
using sonimage::test::MakeBitmap;
using sonimage::test::PixelAt;
using sonimage::test::RandomBitmap;

namespace {

// Adding a filter here also changes the comparison count expected at the end of
// RandomPicturesAndSizes.
const TResampleFilter kAllFilters[] = {rfNone,     rfTriangle, rfHermite,    rfBell,     rfBSpline, rfLanczos3,
                                       rfMitchell, rfNearest,  rfLinear,     rfFastLinear, rfBilinear, rfBicubic};

// Restores the engine's defaults after a test changes them.
struct EngineSettings {
    // Runs however the test ends, a failed ASSERT included, so a level or thread count cannot leak
    // into the next test.
    ~EngineSettings()
    {
        SetResampleThreadCount(0);
        SetResampleSimdLevel("avx512vnni"); // the best the processor has
    }
};

TBitmap Resized(const TBitmap& Src, int W, int H, TResampleFilter F)
{
    TBitmap d;
    ResampleToBitmap(Src, d, W, H, F);
    return d;
}

// One channel of a 32-bit bitmap, row by row. Channel 0 is the low byte of MakeBitmap's values on
// a little-endian machine.
std::vector<int> Bytes(const TBitmap& B, int Channel = 0)
{
    std::vector<int> v;
    for (int y = 0; y < B.Height(); ++y)
        for (int x = 0; x < B.Width(); ++x)
            v.push_back(B.ScanLine(y)[4 * x + Channel]);
    return v;
}

} // namespace

TEST(ResampleKernels, ValuesAtKnownPoints)
{
    // The pairs at opposite signs pin down symmetry and edges: Nearest is 1 at 0.5 but 0 at -0.5,
    // so a point midway between two pixels belongs to just one of them.
    struct Case {
        double (*K)(double);
        double x, want;
    } cases[] = {
        {kernels::Triangle, 0.25, 0.75},   {kernels::Triangle, -1.0, 0.0},
        {kernels::Hermite, 0.5, 0.5},      {kernels::Hermite, -0.5, 0.5},
        {kernels::Bell, 0.0, 0.75},        {kernels::Bell, 1.0, 0.125},   {kernels::Bell, 1.5, 0.0},
        {kernels::BSpline, 0.0, 0.6666666666666666}, {kernels::BSpline, 1.0, 0.16666666666666666},
        {kernels::Lanczos3, 0.0, 1.0},     {kernels::Lanczos3, 3.0, 0.0},
        {kernels::Mitchell, 0.0, 5.333333333333333 / 6.0}, {kernels::Mitchell, 2.0, 0.0},
        {kernels::Nearest, 0.5, 1.0},      {kernels::Nearest, -0.5, 0.0},
        {kernels::Linear, -1.0, 0.0},      {kernels::Linear, -0.25, 0.75}, {kernels::Linear, 0.25, 0.75},
    };
    // Compared exactly, since a kernel value that is off by a little can tip a rounded weight.
    for (const Case& c : cases)
        EXPECT_EQ(c.K(c.x), c.want) << "x=" << c.x;
    // The Lanczos lobe: sin(pi/2)/(pi/2) * sin(pi/6)/(pi/6).
    EXPECT_NEAR(kernels::Lanczos3(0.5), (2 / 3.141592653589793) * (0.5 / (3.141592653589793 / 6)), 1e-15);
    // The radius sets how far a contributor list reaches from its centre, so a wrong one would cut
    // off taps or add needless ones.
    EXPECT_EQ(ResampleFilterTable[rfLanczos3 - 1].Radius, 3.0);
    EXPECT_EQ(ResampleFilterTable[rfBell - 1].Radius, 1.5);
}

TEST(ResampleContributors, WorkedExamples)
{
    // 4 columns to 1 with the triangle: centred on the left edge, mirrored.
    const TCListList one = BuildContributorLists(4, 1, ResampleScale(4, 1), ResampleFilterTable[rfTriangle - 1]);
    ASSERT_EQ(one.size(), 1u);
    std::vector<std::pair<int, int>> got;
    for (int k = 0; k < one[0].n; ++k)
        got.push_back({one[0].p[k].pixel, one[0].p[k].weight});
    // The kernel is stretched to 4, so distance d weighs 64 * (1 - d / 4). Indices -3 to -1 mirror
    // to 3, 2, 1 and stay separate entries in order of position; the taps at -4 and 4 weigh 0 and
    // are dropped.
    const std::vector<std::pair<int, int>> want = {{3, 16}, {2, 32}, {1, 48}, {0, 64}, {1, 48}, {2, 32}, {3, 16}};
    EXPECT_EQ(got, want);

    // 2 to 4 with the triangle: xscale 3, the end pixels fall onto each other.
    EXPECT_EQ(ResampleScale(2, 4), 3.0);
    const TCListList up = BuildContributorLists(2, 4, 3.0, ResampleFilterTable[rfTriangle - 1]);
    // Position 3 is centred on 3 / 3 = 1, the last pixel. Its neighbours lie at distance 1, where
    // the triangle is 0, so one tap of full weight remains.
    ASSERT_EQ(up[3].n, 1);
    EXPECT_EQ(up[3].p[0].pixel, 1);
    EXPECT_EQ(up[3].p[0].weight, 256);
    ASSERT_EQ(up[0].n, 1);
    EXPECT_EQ(up[0].p[0].pixel, 0);

    // Mirror then clamp: index -1 -> 1 at the start, N -> N - 1 at the end; a reduction of
    // 4 to 2 has xscale 1/3 and reaches -3 and 6 around the ends.
    const TCListList down = BuildContributorLists(4, 2, ResampleScale(4, 2), ResampleFilterTable[rfTriangle - 1]);
    // Position 1 is centred on 3, so index 5 is used and mirrors to 8 - 1 - 5 = 2.
    for (const TCList& l : down)
        for (int k = 0; k < l.n; ++k) {
            EXPECT_GE(l.p[k].pixel, 0);
            EXPECT_LE(l.p[k].pixel, 3);
        }
    // With one pixel on either side the scale is the plain ratio, as (m - 1) / (n - 1) would
    // divide by zero or give zero.
    EXPECT_EQ(ResampleScale(1, 5), 5.0);
    EXPECT_EQ(ResampleScale(7, 1), 1.0 / 7.0);
}

TEST(ResampleContributors, BoxMeanWhenEveryWeightRoundsAway)
{
    // 1000 to 1 with Lanczos: K * 256 / 1000 rounds to 0 for every tap.
    const TCListList l = BuildContributorLists(1000, 1, ResampleScale(1000, 1), ResampleFilterTable[rfLanczos3 - 1]);
    // Without this an empty list would pass the loop below unnoticed.
    ASSERT_GT(l[0].n, 0);
    for (int k = 0; k < l[0].n; ++k)
        EXPECT_EQ(l[0].p[k].weight, 1);
    // In an even picture the mean is 200 whichever columns the box takes, so the check does not
    // depend on its exact span.
    TBitmap src;
    src.SetSize(1000, 1);
    for (int x = 0; x < 1000; ++x)
        for (int c = 0; c < 4; ++c)
            src.ScanLine(0)[4 * x + c] = 200;
    const TBitmap d = Resized(src, 1, 1, rfLanczos3);
    EXPECT_EQ(d.ScanLine(0)[0], 200) << "the mean, not black";
}

TEST(ResampleFilteredValue, WeightSumZeroDividesBy256InEveryLoop)
{
    EngineSettings restore;
    TCListList lists(1);
    // The two weights cancel, the case in which packing has to put 256 in place of the sum.
    lists[0].p = {{0, 256}, {1, -256}};
    lists[0].n = 2;
    const TPackedLists packed = PackContributorLists(lists, 8, true);
    ASSERT_EQ(packed.lists[0].wsum, 256);
    std::vector<uint8_t> src(32, 0);
    const uint8_t a[4] = {200, 10, 255, 77}, b[4] = {50, 20, 0, 77};
    for (int c = 0; c < 4; ++c) {
        src[c] = a[c];
        src[4 + c] = b[c];
    }
    using Fn = void (*)(const TPackedLists&, const uint8_t*, uint8_t*, int);
    // Each loop is called directly, so all those the processor can run are checked, not just the
    // one the engine would pick.
    std::vector<std::pair<const char*, Fn>> loops = {{"scalar", HorizRowScalar}};
#if defined(__x86_64__)
    loops.push_back({"sse2", HorizRowSse2});
    // A loop may only be called if the processor has its instructions; SSE2 needs no check because
    // x86-64 includes it.
    if (__builtin_cpu_supports("avx2"))
        loops.push_back({"avx2", HorizRowAvx2});
    if (__builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl"))
        loops.push_back({"avx512vnni", HorizRowAvx512});
#endif
    for (auto [name, fn] : loops) {
        // Starts at 1 so that a loop which leaves a byte unwritten fails, even where 0 is
        // expected.
        uint8_t out[4] = {1, 1, 1, 1};
        fn(packed, src.data(), out, 1);
        // Each channel is (a - b) * 256 / 256: 200 - 50 = 150, 10 - 20 = -10, 255 - 0 = 255 and 77
        // - 77 = 0.
        EXPECT_EQ(out[0], 150) << name;
        EXPECT_EQ(out[1], 0) << name << ": negative clamps to 0";
        EXPECT_EQ(out[2], 255) << name;
        EXPECT_EQ(out[3], 0) << name;
    }
}

TEST(ResampleSizes, Rules)
{
    // A request of 0 keeps the source's dimension. One negative side beside a positive one is
    // derived from it if it is -1 (360 * 1280 / 960 = 480), and otherwise loses its sign. Two
    // negative sides are refused, and a derived 0 becomes 1.
    struct Case {
        int w, h, reqW, reqH;
        bool ok;
        int wantW, wantH;
    } cases[] = {
        {1280, 960, -1, 360, true, 480, 360},
        {1280, 960, 0, 0, true, 1280, 960},
        {1280, 960, 0, 100, true, 1280, 100},
        {1280, 960, -1, 0, true, 1, 960},     // the raw other dimension: 0 * W div H
        {1280, 960, 640, -1, true, 640, 480},
        {1280, 960, -5, 10, true, 5, 10},
        {1280, 960, 7, -9, true, 7, 9},
        {1280, 960, -1, -1, false, 0, 0},
        {1280, 960, -3, -3, false, 0, 0},
        {3, 1000, -1, 1, true, 1, 1},         // 1 * 3 div 1000 = 0 -> 1
        {4, 1, -1, 1 << 30, true, 1, 1 << 30}, // 2^30 * 4 wraps to 0 in 32 bits -> 1
    };
    for (const Case& c : cases) {
        TBitmap b;
        b.SetSize(c.w, c.h);
        int w = 0, h = 0;
        EXPECT_EQ(ResampleTargetSize(b, c.reqW, c.reqH, w, h), c.ok) << c.reqW << "x" << c.reqH;
        // On a refusal only the return value is checked, not what w and h hold.
        if (c.ok) {
            EXPECT_EQ(w, c.wantW) << c.reqW << "x" << c.reqH;
            EXPECT_EQ(h, c.wantH) << c.reqW << "x" << c.reqH;
        }
    }
}

TEST(ResampleInPlaceTest, NoChangeCasesAndRefusals)
{
    std::mt19937 rng(7);
    const TBitmap orig = RandomBitmap(rng, 5, 4, false);

    // With an unchanged size even the alpha format must survive, whereas a real resize at the end
    // of this test resets it to afIgnored.
    TBitmap same = orig;
    same.SetAlphaFormat(afDefined);
    const TBitmap sameBefore = same;
    ResampleInPlace(same, 5, 4, rfLanczos3);
    EXPECT_EQ(FirstDifference(same, sameBefore), -1);
    EXPECT_EQ(same.AlphaFormat(), afDefined);

    TBitmap zero = orig;
    ResampleInPlace(zero, 0, 0, rfLanczos3);
    EXPECT_EQ(FirstDifference(zero, orig), -1);

    TBitmap both = orig;
    ResampleInPlace(both, -1, -1, rfTriangle);
    EXPECT_EQ(FirstDifference(both, orig), -1) << "a refused size keeps the picture";

    // A bitmap that is not 32-bit is left as it is, in size, format and bytes.
    TBitmap rgb = orig;
    rgb.SetPixelFormat(pf24bit);
    const TBitmap rgbBefore = rgb;
    ResampleInPlace(rgb, 10, 10, rfTriangle);
    EXPECT_EQ(rgb.Width(), 5);
    EXPECT_EQ(rgb.PixelFormat(), pf24bit);
    // FirstDifference would count four bytes a pixel and read past this picture, so the 5 * 4
    // pixels of 3 bytes are compared here.
    EXPECT_EQ(std::memcmp(rgb.Bits(), rgbBefore.Bits(), 5 * 4 * 3), 0);

    TBitmap huge = orig;
    // 100000 x 100000 pixels would need 40 GB. The exception has to come before the picture is
    // touched, which the next check proves.
    EXPECT_THROW(ResampleInPlace(huge, 100000, 100000, rfLanczos3), EBitmapTooLarge);
    EXPECT_EQ(FirstDifference(huge, orig), -1);

    // The counterpart to the cases above: a size that does change takes effect.
    TBitmap changed = orig;
    changed.SetAlphaFormat(afDefined);
    ResampleInPlace(changed, 3, 2, rfLanczos3);
    EXPECT_EQ(changed.Width(), 3);
    EXPECT_EQ(changed.Height(), 2);
    EXPECT_EQ(changed.AlphaFormat(), afIgnored);
}

TEST(ResamplePaths, WorkedExamples)
{
    // rfNone from one pixel fills the destination.
    const TBitmap dot = MakeBitmap(1, 1, {0x80402010u});
    const TBitmap filled = Resized(dot, 3, 2, rfNone);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(filled, x, y), 0x80402010u);

    // rfNearest 2 -> 3: the middle column sits at 0.5 and belongs to column 0's box.
    const TBitmap two = MakeBitmap(2, 1, {0x000000AAu, 0x000000BBu});
    // The scale is (3 - 1) / (2 - 1) = 2, which puts column 1 at 1 / 2.
    const TBitmap near3 = Resized(two, 3, 1, rfNearest);
    EXPECT_EQ(Bytes(near3), (std::vector<int>{0xAA, 0xAA, 0xBB}));

    // rfTriangle 2x2 -> 4x4: the corners copy the corner pixels exactly.
    const TBitmap quad = MakeBitmap(2, 2, {0x10u, 0x50u, 0x90u, 0xF0u});
    // The scale is 3 on both axes, so the first and last positions fall exactly on source pixels 0
    // and 1.
    const TBitmap tri = Resized(quad, 4, 4, rfTriangle);
    EXPECT_EQ(PixelAt(tri, 0, 0), 0x10u);
    EXPECT_EQ(PixelAt(tri, 3, 0), 0x50u);
    EXPECT_EQ(PixelAt(tri, 0, 3), 0x90u);
    EXPECT_EQ(PixelAt(tri, 3, 3), 0xF0u);

    // rfFastLinear 4 -> 8: column 1 is the mean of columns 0 and 1, rounded down.
    const TBitmap four = MakeBitmap(4, 1, {10, 21, 40, 80});
    // Column 7 sits at 3.5 and has no right neighbour, so it repeats column 3 and gives 80 again.
    EXPECT_EQ(Bytes(Resized(four, 8, 1, rfFastLinear)), (std::vector<int>{10, 15, 21, 30, 40, 60, 80, 80}));

    // rfFastLinear 8 -> 4: boxes 0-2, 2-4, 4-6 and 6 alone.
    const TBitmap eight = MakeBitmap(8, 1, {0, 3, 6, 9, 12, 15, 18, 200});
    // The means are 9 / 3, 27 / 3, 45 / 3 and 18. The 200 in the last source column is never read,
    // which shows that the final box is cut short.
    EXPECT_EQ(Bytes(Resized(eight, 4, 1, rfFastLinear)), (std::vector<int>{3, 9, 15, 18}));

    // A kept width is still averaged over neighbours when the height changes.
    const TBitmap row3 = MakeBitmap(3, 2, {0, 10, 21, 0, 10, 21});
    // The boxes are 0-1, 1-2 and 2 alone: 10 / 2 = 5, 31 / 2 = 15 and 21. Going from two rows to
    // one reads only row 0, as the last box ends where it starts.
    EXPECT_EQ(Bytes(Resized(row3, 3, 1, rfFastLinear)), (std::vector<int>{5, 15, 21}));
}

// Every filter, odd and tiny sizes, each axis enlarged or reduced: the engine at every vector
// level and thread count gives the bytes of the plain reference.
TEST(ResampleAgainstReference, RandomPicturesAndSizes)
{
    EngineSettings restore;
    // A fixed seed repeats the same pictures and sizes on every run with the same library.
    std::mt19937 rng(20240611);
    const int sizes[] = {1, 2, 3, 5, 8, 13, 31, 64};
    // pick covers the indices of sizes, so its upper bound has to follow the length of that array.
    std::uniform_int_distribution<int> pick(0, 7), big(1, 140);
    const char* levels[] = {"avx512vnni", "avx2", "sse2", "scalar"};
    int compared = 0;
    for (int round = 0; round < 60; ++round) {
        // Every third round draws free sizes up to 140; the others combine the small listed ones,
        // where edge handling dominates.
        const bool wide = round % 3 == 0;
        const int w = wide ? big(rng) : sizes[pick(rng)], h = wide ? big(rng) : sizes[pick(rng)];
        const int w2 = wide ? big(rng) : sizes[pick(rng)], h2 = wide ? big(rng) : sizes[pick(rng)];
        const TBitmap src = RandomBitmap(rng, w, h, round % 2 == 0);
        for (TResampleFilter f : kAllFilters) {
            // The reference does not size its destination, so this must happen before the call.
            TBitmap want;
            want.SetSize(w2, h2);
            sonimage::test::RefStretch(src, want, f);
            for (const char* level : levels) {
                SetResampleSimdLevel(level);
                // Odd rounds pair noise with three threads, even rounds pair gradients with one.
                SetResampleThreadCount(round % 2 ? 3 : 1);
                const TBitmap got = Resized(src, w2, h2, f);
                ASSERT_EQ(FirstDifference(got, want), -1) << "filter " << int(f) << " " << level << " " << w << "x" << h
                                                          << " -> " << w2 << "x" << h2;
                ++compared;
            }
        }
    }
    // 60 rounds, 12 filters and 4 levels make 2880 comparisons; the count shows that no loop was
    // skipped.
    EXPECT_EQ(compared, 60 * 12 * 4);
}

// Widths and heights 1 to 3 on both sides, with every filter: single rows and columns meet the
// edge rules at both ends at once.
TEST(ResampleAgainstReference, TinySizesEveryFilter)
{
    EngineSettings restore;
    std::mt19937 rng(5);
    for (int w = 1; w <= 3; ++w)
        for (int h = 1; h <= 3; ++h) {
            // One picture serves all nine target sizes. They include its own size, where a plain
            // copy is expected, and a 1x1 source also meets the fill case.
            const TBitmap src = RandomBitmap(rng, w, h, false);
            for (int w2 = 1; w2 <= 3; ++w2)
                for (int h2 = 1; h2 <= 3; ++h2)
                    for (TResampleFilter f : kAllFilters) {
                        TBitmap want;
                        want.SetSize(w2, h2);
                        sonimage::test::RefStretch(src, want, f);
                        ASSERT_EQ(FirstDifference(Resized(src, w2, h2, f), want), -1)
                            << "filter " << int(f) << " " << w << "x" << h << " -> " << w2 << "x" << h2;
                    }
        }
}

TEST(ResampleAgainstReference, CameraSizedFitAndPreview)
{
    EngineSettings restore;
    std::mt19937 rng(99);
    // Larger reductions and enlargements, some mixed, such as 300x200 to 77x250, which shrinks the
    // width while the height grows.
    struct Case {
        int w, h, w2, h2;
        TResampleFilter f;
    } cases[] = {{400, 300, 128, 72, rfLanczos3}, {128, 72, 67, 38, rfFastLinear}, {64, 36, 128, 72, rfLanczos3},
                 {300, 200, 77, 250, rfMitchell}, {90, 60, 333, 21, rfBSpline}, {600, 5, 7, 3, rfBell},
                 {300, 200, 97, 411, rfBicubic},  {128, 72, 300, 170, rfBilinear}, {500, 300, 123, 77, rfBilinear},
                 {60, 40, 250, 170, rfBicubic},
                 // The window's preview of a 1280x720 title picture, and boxes of up to 8 pixels.
                 {1280, 720, 336, 189, rfFastLinear}, {800, 100, 117, 20, rfFastLinear},
                 // Byte weights with odd row and column counts, and edge lists too heavy for bytes.
                 {1001, 301, 97, 29, rfLanczos3}, {333, 95, 150, 41, rfMitchell}};
    for (const Case& c : cases) {
        // The generator is shared, so adding or moving a case changes the pictures of those after
        // it.
        const TBitmap src = RandomBitmap(rng, c.w, c.h, true);
        TBitmap want;
        want.SetSize(c.w2, c.h2);
        sonimage::test::RefStretch(src, want, c.f);
        // Two threads, so these larger pictures also test the division of the work.
        SetResampleThreadCount(2);
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
        EXPECT_EQ(FirstDifference(Resized(src, c.w2, c.h2, c.f), want), -1) << c.w << "x" << c.h << " filter " << int(c.f);
    }
}
