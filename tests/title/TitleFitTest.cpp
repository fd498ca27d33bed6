// Fit modes and text colours judged on composed pixels, from pictures that ImageMagick and
// Pillow draw: where the picture's own pixels land in every size and mode, what surrounds
// them, and that automatic texts stay readable on any picture.
#include "title/TitleComposition.h"
#include "title/TitleFit.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

using namespace sonimage;
using namespace sonimage::workflow;
using namespace sonimage::test;
using imaging::TQVBitmap;
namespace fs = std::filesystem;

namespace {

std::string Tool(const char* System, const char* Fallback)
{
    return fs::exists(System) ? System : Fallback;
}

void RunTool(std::vector<std::string> Argv)
{
    const ProcessResult r = RunProcess(Argv);
    ASSERT_EQ(r.ExitCode, 0) << Argv[0] << ": " << r.Errors;
}

struct Rgb {
    int R, G, B;
};

Rgb At(const TQVBitmap& b, int x, int y)
{
    const uint8_t* p = b.ScanLine(y) + size_t(x) * 4;
    return {p[2], p[1], p[0]};
}

bool Near(Rgb a, Rgb b, int Tolerance)
{
    return std::abs(a.R - b.R) <= Tolerance && std::abs(a.G - b.G) <= Tolerance && std::abs(a.B - b.B) <= Tolerance;
}

// WCAG 2 relative luminance and contrast ratio.
double Luminance(Rgb c)
{
    const auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.R) + 0.7152 * lin(c.G) + 0.0722 * lin(c.B);
}

double Contrast(Rgb a, Rgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A disc of Ink on a Ground: its size inside the fitted frame tells the scale on each axis.
struct DiscPicture {
    const char* Name;
    int Width, Height, Radius;
    Rgb Ground, Ink;
};

constexpr DiscPicture kPortrait{"portrait.png", 300, 600, 100, {0x20, 0x60, 0xC0}, {0xF0, 0xE0, 0x20}};
constexpr DiscPicture kWide{"wide.jpg", 1200, 300, 50, {0x30, 0xA0, 0x40}, {0xE0, 0x20, 0xC0}};
constexpr DiscPicture kSquare{"square.png", 400, 400, 120, {0xC0, 0x30, 0x30}, {0xF8, 0xF8, 0xF8}};

class TitleFit : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Folder = new TempDir;
        const std::string convert = Tool("/usr/bin/convert", "convert"), python = Tool("/usr/bin/python3", "python3");
        const auto hex = [](Rgb c) {
            char s[8];
            std::snprintf(s, sizeof s, "#%02X%02X%02X", c.R, c.G, c.B);
            return std::string(s);
        };
        // ImageMagick draws the portrait and the text grounds, Pillow the wide and square ones.
        for (const DiscPicture& d : {kPortrait}) {
            const int cx = d.Width / 2, cy = d.Height / 2;
            RunTool({convert, "-size", std::to_string(d.Width) + "x" + std::to_string(d.Height), "xc:" + hex(d.Ground),
                 "-fill", hex(d.Ink), "-draw",
                 "circle " + std::to_string(cx) + "," + std::to_string(cy) + " " + std::to_string(cx + d.Radius) + "," +
                     std::to_string(cy),
                 (Folder->path() / d.Name).string()});
        }
        for (const DiscPicture& d : {kWide, kSquare}) {
            RunTool({python, "-c",
                 "import sys\nfrom PIL import Image, ImageDraw\n"
                 "w, h, r = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])\n"
                 "im = Image.new('RGB', (w, h), sys.argv[5])\n"
                 "ImageDraw.Draw(im).ellipse((w // 2 - r, h // 2 - r, w // 2 + r - 1, h // 2 + r - 1), fill=sys.argv[6])\n"
                 "im.save(sys.argv[1], quality=95)",
                 (Folder->path() / d.Name).string(), std::to_string(d.Width), std::to_string(d.Height),
                 std::to_string(d.Radius), hex(d.Ground), hex(d.Ink)});
        }
        // Grounds for the texts: dark, light, dark above light, mid grey, and a noisy one.
        RunTool({convert, "-size", "640x360", "xc:#101838", (Folder->path() / "dark.png").string()});
        RunTool({convert, "-size", "640x360", "xc:#F4F0E0", (Folder->path() / "light.png").string()});
        RunTool({convert, "-size", "640x180", "xc:#0A0A20", "-size", "640x180", "xc:#F0F0F0", "-append",
             (Folder->path() / "half.png").string()});
        RunTool({convert, "-size", "640x360", "xc:#767676", (Folder->path() / "grey.png").string()});
        RunTool({python, "-c",
             "import sys, random\nfrom PIL import Image\nrandom.seed(7)\n"
             "im = Image.new('RGB', (64, 36))\n"
             "im.putdata([tuple(random.randrange(256) for _ in range(3)) for _ in range(64 * 36)])\n"
             "im.resize((640, 360), Image.NEAREST).save(sys.argv[1])",
             (Folder->path() / "noisy.png").string()});
    }
    static void TearDownTestSuite()
    {
        delete Folder;
        Folder = nullptr;
    }

    static TQVBitmap Load(const char* Name)
    {
        TQVBitmap b;
        LoadPictureFile(Folder->path() / Name, b);
        return b;
    }

    static TempDir* Folder;
};
TempDir* TitleFit::Folder = nullptr;

// The run of pixels of Ink colour through the frame's centre, along a row or a column.
int InkRun(const TQVBitmap& b, Rgb Ink, bool Row)
{
    int count = 0;
    const int n = Row ? b.Width() : b.Height();
    for (int i = 0; i < n; ++i)
        count += Near(Row ? At(b, i, b.Height() / 2) : At(b, b.Width() / 2, i), Ink, 40);
    return count;
}

TEST_F(TitleFit, EveryModeAndSizePutsThePictureWhereItBelongs)
{
    for (const DiscPicture& d : {kPortrait, kWide, kSquare}) {
        const TQVBitmap source = Load(d.Name);
        ASSERT_EQ(source.Width(), d.Width) << d.Name;
        for (int size = 0; size < kVideoSizeCount; ++size) {
            const int W = VideoSizes[size].Width, H = VideoSizes[size].Height;
            for (const int mode : {fitStretch, fitContain, fitCover}) {
                SCOPED_TRACE(std::string(d.Name) + " at " + std::to_string(W) + "x" + std::to_string(H) + " mode " +
                             std::to_string(mode));
                TQVBitmap fitted;
                TSetup setup{size, kDefaultFontName};
                setup.FitMode = mode;
                FitToVideoSize(source, fitted, setup);
                ASSERT_EQ(fitted.Width(), W);
                ASSERT_EQ(fitted.Height(), H);

                // The disc's diameter on each axis: its scale there.
                const double sx = double(W) / d.Width, sy = double(H) / d.Height;
                double scaleX = sx, scaleY = sy;
                if (mode == fitContain)
                    scaleX = scaleY = std::min(sx, sy);
                if (mode == fitCover)
                    scaleX = scaleY = std::max(sx, sy);
                // The disc's soft edge, one source pixel wide, widens with the scale.
                EXPECT_NEAR(InkRun(fitted, d.Ink, true), std::min(2 * d.Radius * scaleX, double(W)), 3.0 + scaleX);
                EXPECT_NEAR(InkRun(fitted, d.Ink, false), std::min(2 * d.Radius * scaleY, double(H)), 3.0 + scaleY);

                // Around a contained picture: its own ground just inside the edge; outside, the
                // picture blurred and darkened, so no channel brighter than the darkened
                // brightest of ground and disc, and the same on both sides.
                if (mode == fitContain) {
                    const int w = int(std::lround(d.Width * scaleX)), h = int(std::lround(d.Height * scaleY));
                    const int left = (W - w) / 2, top = (H - h) / 2;
                    const auto darkened = [&](Rgb fill) {
                        const int limit[3] = {std::max(d.Ground.R, d.Ink.R), std::max(d.Ground.G, d.Ink.G),
                                              std::max(d.Ground.B, d.Ink.B)};
                        const int got[3] = {fill.R, fill.G, fill.B};
                        for (int c = 0; c < 3; ++c)
                            if (got[c] > limit[c] * kBackdropShade / 256 + 2)
                                return false;
                        return fill.R + fill.G + fill.B > 0;
                    };
                    if (left >= 4) {
                        EXPECT_TRUE(Near(At(fitted, left + 2, 2), d.Ground, 12));
                        const Rgb fill = At(fitted, left - 3, H / 2);
                        EXPECT_TRUE(darkened(fill)) << fill.R << "," << fill.G << "," << fill.B;
                        EXPECT_TRUE(Near(At(fitted, W - 1 - (left - 3), H / 2), fill, 24));
                    }
                    if (top >= 4) {
                        EXPECT_TRUE(Near(At(fitted, 2, top + 2), d.Ground, 12));
                        const Rgb fill = At(fitted, W / 2, top - 3);
                        EXPECT_TRUE(darkened(fill)) << fill.R << "," << fill.G << "," << fill.B;
                        EXPECT_TRUE(Near(At(fitted, W / 2, H - 1 - (top - 3)), fill, 24));
                    }
                }
                // A cover is the picture everywhere: its ground reaches every corner.
                if (mode == fitCover) {
                    for (const auto& [x, y] : {std::pair{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}})
                        EXPECT_TRUE(Near(At(fitted, x, y), d.Ground, 12)) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(TitleFit, ContainFillIsTheBlurredPictureNotAFlatColour)
{
    // A portrait whose left half is dark and right half light: the fill beside it follows.
    const fs::path file = Folder->path() / "split.png";
    RunTool({Tool("/usr/bin/convert", "convert"), "-size", "150x600", "xc:#202020", "-size", "150x600", "xc:#E0E0E0",
         "+append", file.string()});
    TQVBitmap source, fitted;
    LoadPictureFile(file, source);
    TSetup setup{4, kDefaultFontName};
    setup.FitMode = fitContain;
    FitToVideoSize(source, fitted, setup);
    const Rgb left = At(fitted, 20, 540), right = At(fitted, 1899, 540);
    EXPECT_LT(left.R, 40);
    EXPECT_GT(right.R, 100);
    EXPECT_LT(right.R, 0xE0); // darkened
    // No hard step anywhere in the fill: neighbouring pixels differ little.
    int largest = 0;
    for (int x = 1; x < 660; ++x)
        largest = std::max(largest, std::abs(At(fitted, x, 540).R - At(fitted, x - 1, 540).R));
    EXPECT_LE(largest, 6);
}

TEST_F(TitleFit, PicturesWithTheFramesShapeAreTheSameInEveryMode)
{
    const fs::path file = Folder->path() / "frame-shaped.png";
    RunTool({Tool("/usr/bin/convert", "convert"), "-size", "320x180", "gradient:#103050-#F0C040", file.string()});
    TQVBitmap source, stretched, contained, covered;
    LoadPictureFile(file, source);
    TSetup setup{2, kDefaultFontName};
    FitToVideoSize(source, stretched, setup);
    setup.FitMode = fitContain;
    FitToVideoSize(source, contained, setup);
    setup.FitMode = fitCover;
    FitToVideoSize(source, covered, setup);
    const size_t bytes = stretched.BytesPerLine() * size_t(stretched.Height());
    EXPECT_EQ(std::memcmp(stretched.Bits(), contained.Bits(), bytes), 0);
    EXPECT_EQ(std::memcmp(stretched.Bits(), covered.Bits(), bytes), 0);
}

// The bands where texts go: artist, title, comment.
std::vector<std::pair<int, int>> Bands(const TTitleGeometry& g)
{
    return {{0, g.BandHeight}, {g.BandHeight, 3 * g.BandHeight}, {g.CommentTop, g.Height}};
}

// In each band, the pixels the texts changed: the text's colour is the one of black and white
// that its picture stands against least; no pixel of that colour may touch the picture where
// the picture is too close to it (4.5:1), so an outline stands between them.
TEST_F(TitleFit, AutomaticTextsKeepTheirContrastOnAnyPicture)
{
    const Rgb black{0, 0, 0}, white{255, 255, 255};
    const std::map<std::string, std::vector<Rgb>> expectedColours = {
        {"dark.png", {white, white, white}},   {"light.png", {black, black, black}},
        {"half.png", {white, black, black}},   {"grey.png", {}},
        {"noisy.png", {}},
    };
    for (const auto& [name, colours] : expectedColours) {
        const TQVBitmap source = Load(name.c_str());
        for (const int size : {0, 3, 6}) {
            SCOPED_TRACE(name + " size " + std::to_string(size));
            TSetup setup{size, u"DejaVu Sans"};
            setup.TextColour = tcAuto;
            TQVBitmap fitted, texts, texts2;
            FitToVideoSize(source, fitted, setup);
            // The same picture with the lowest bit of every channel turned: a pixel the texts
            // left alone keeps its own value on both, while an edge that mixes text and
            // outline has one value whatever lies beneath, so it cannot pass for the picture.
            TQVBitmap fitted2 = fitted;
            for (int y = 0; y < fitted2.Height(); ++y)
                for (int x = 0; x < fitted2.Width(); ++x)
                    for (int c = 0; c < 3; ++c)
                        fitted2.ScanLine(y)[4 * x + c] ^= 1;
            const std::u16string_view title = u"Night Drive, Live", artist = u"The Quiet Band gjy",
                                      comment = u"Recorded at the hall, 12 May";
            ComposeTitleImage(fitted, texts, setup, title, artist, comment);
            ComposeTitleImage(fitted2, texts2, setup, title, artist, comment);
            // The letters' own pixels, from the same texts in plain white.
            TSetup whiteSetup = setup;
            whiteSetup.TextColour = tcWhite;
            TQVBitmap letters;
            ComposeTitleImage(fitted, letters, whiteSetup, title, artist, comment);
            const TTitleGeometry g = TitleGeometry(fitted.Width(), fitted.Height());
            const auto bands = Bands(g);
            for (size_t band = 0; band < bands.size(); ++band) {
                const auto [top, bottom] = bands[band];
                const auto changed = [&](int x, int y) {
                    const size_t at = size_t(x) * 4;
                    return std::memcmp(fitted.ScanLine(y) + at, texts.ScanLine(y) + at, 3) != 0 ||
                           std::memcmp(fitted2.ScanLine(y) + at, texts2.ScanLine(y) + at, 3) != 0;
                };
                int blackCount = 0, whiteCount = 0;
                for (int y = top; y < bottom; ++y)
                    for (int x = 0; x < g.Width; ++x)
                        if (changed(x, y)) {
                            blackCount += Near(At(texts, x, y), black, 8);
                            whiteCount += Near(At(texts, x, y), white, 8);
                        }
                ASSERT_GT(blackCount, 0) << "band " << band;
                ASSERT_GT(whiteCount, 0) << "band " << band;
                // Pixels of each colour that meet the untouched picture: the outline meets it all
                // along, the text only where an outline is missing.
                int meetBlack = 0, meetWhite = 0, lowBlack = 0, lowWhite = 0;
                for (int y = std::max(top, 1); y < std::min(bottom, g.Height - 1); ++y)
                    for (int x = 1; x < g.Width - 1; ++x) {
                        if (!changed(x, y))
                            continue;
                        const Rgb c = At(texts, x, y);
                        const bool isBlack = Near(c, black, 8), isWhite = Near(c, white, 8);
                        if (!isBlack && !isWhite)
                            continue;
                        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                            if (!changed(x + dx, y + dy)) {
                                (isBlack ? meetBlack : meetWhite)++;
                                if (Contrast(c, At(texts, x + dx, y + dy)) < 4.5)
                                    (isBlack ? lowBlack : lowWhite)++;
                            }
                    }
                // The chosen colour fills the letters: inside them, the automatic colour is
                // mostly that one.
                if (!colours.empty()) {
                    int inWhite = 0, inBlack = 0;
                    for (int y = top; y < bottom; ++y)
                        for (int x = 0; x < g.Width; ++x)
                            if (Near(At(letters, x, y), white, 8) && !Near(At(fitted, x, y), white, 8)) {
                                inWhite += Near(At(texts, x, y), white, 8);
                                inBlack += Near(At(texts, x, y), black, 8);
                            }
                    EXPECT_EQ(std::string(inWhite > inBlack ? "white" : "black"), Near(colours[band], white, 0) ? "white" : "black")
                        << "band " << band << ": " << inWhite << " white, " << inBlack << " black";
                }
                // Where the text meets the picture, the picture stands 4.5:1 against it; the
                // outline, of the other colour, is 21:1. Where the colour is not obvious from
                // the picture, whichever was chosen for the text must keep the rule.
                const int textLow = colours.empty()               ? std::min(lowBlack, lowWhite)
                                    : Near(colours[band], black, 0) ? lowBlack
                                                                    : lowWhite;
                EXPECT_EQ(textLow, 0) << "band " << band << ": black meets the picture " << meetBlack << " times ("
                                      << lowBlack << " below 4.5:1), white " << meetWhite << " (" << lowWhite << ")";
            }
        }
    }
}

TEST_F(TitleFit, BlackAndWhiteTextsAreDrawnInTheirColour)
{
    const TQVBitmap dark = Load("dark.png");
    for (const int colour : {tcBlack, tcWhite}) {
        TSetup setup{2, u"DejaVu Sans"};
        setup.TextColour = colour;
        TQVBitmap fitted, composed;
        FitToVideoSize(dark, fitted, setup);
        ComposeTitleImage(fitted, composed, setup, u"TITLE", u"", u"");
        int white = 0, black = 0;
        for (int y = 90; y < 270; ++y)
            for (int x = 0; x < 640; ++x) {
                white += Near(At(composed, x, y), {255, 255, 255}, 4);
                black += Near(At(composed, x, y), {0, 0, 0}, 4);
            }
        EXPECT_EQ(white > 1000, colour == tcWhite) << white;
        EXPECT_EQ(black > 1000, colour == tcBlack) << black;
    }
}

} // namespace

// A PNG with a clear third, a half-transparent blue third and an opaque red third: in every
// mode the clear part is white, the half part blue over white, and the title picture opaque.
TEST_F(TitleFit, SeeThroughPicturesAreLaidOverWhiteInEveryMode)
{
    const fs::path file = Folder->path() / "alpha.png";
    RunTool({Tool("/usr/bin/convert", "convert"), "-size", "120x180", "xc:none", "-size", "120x180",
             "xc:rgba(0,0,255,0.5)", "-size", "120x180", "xc:#FF0000", "+append", file.string()});
    const TQVBitmap picture = Load("alpha.png");
    ASSERT_EQ(picture.AlphaFormat(), imaging::afDefined);
    ASSERT_EQ(picture.ScanLine(90)[3], 0);
    const int half = picture.ScanLine(90)[180 * 4 + 3];
    ASSERT_NEAR(half, 128, 1);
    const int blendedRed = (255 * (255 - half) + 127) / 255;
    for (int32_t mode : {fitStretch, fitContain, fitCover}) {
        SCOPED_TRACE(mode);
        TSetup setup{0, u"DejaVu Sans"};
        setup.FitMode = mode;
        TQVBitmap fitted, composed;
        FitToVideoSize(picture, fitted, setup);
        // Texts in the top band only, away from the probes.
        ComposeTitleImage(fitted, composed, setup, u"", u"Artist", u"");
        // Column centres of the three thirds in the 1280 × 720 frame hold for all three modes.
        EXPECT_TRUE(Near(At(composed, 200, 360), {255, 255, 255}, 2));
        EXPECT_TRUE(Near(At(composed, 640, 360), {blendedRed, blendedRed, 255}, 3));
        EXPECT_TRUE(Near(At(composed, 1100, 360), {255, 0, 0}, 2));
        for (int y = 0; y < composed.Height(); ++y)
            for (int x = 0; x < composed.Width(); ++x)
                ASSERT_EQ(composed.ScanLine(y)[size_t(x) * 4 + 3], 255) << x << "," << y;
    }
}
