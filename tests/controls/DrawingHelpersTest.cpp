/*
 * Checks colour arithmetic, per-pixel recolouring, overlays and text placement. The arithmetic is
 * compared exactly, with inputs chosen so that truncation, rounding half to even, and single or
 * double precision give different answers. The pixel tests build small bitmaps, run a procedure
 * over them and read single pixels back. The painting tests draw on a plain image, end the
 * painter, then inspect pixels or the box around the ink.
 */
#include "controls/DrawingHelpers.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace sonimage::controls {
namespace {

using Pixel = std::array<uint8_t, 4>; // blue, green, red, alpha

TEST(ColorLuminance, WeightsInDoublePrecisionReturnedAsFloat)
{
    // 255.000255 is 255 * 1.000001, so the three weights add up to slightly more than 1 and white
    // comes out just above 255.
    EXPECT_EQ(ColorLuminance(0xFFFFFFFF), static_cast<float>(255.000255));
    EXPECT_EQ(ColorLuminance(0xFF000000), 0.0f);
    // A pure channel isolates its weight: 76.22 / 255 is about 0.299 for red, and blue below gives
    // about 0.114.
    EXPECT_NEAR(ColorLuminance(0xFFFF0000), 76.22, 0.005);
    EXPECT_NEAR(ColorLuminance(0xFF0000FF), 29.19, 0.005);
    // The tool bar's green is a dark ground, just.
    EXPECT_NEAR(ColorLuminance(0xFF8CBF26), 158.2, 0.05);
    // Alpha plays no part.
    EXPECT_EQ(ColorLuminance(0x001BA1E2), ColorLuminance(0xFF1BA1E2));
}

TEST(ClampRoundByte, RoundsHalfToEvenAndClamps)
{
    // Exact halves go to the even neighbour: 1.5 and 2.5 both give 2. 255.5 would round to 256 and
    // is then limited to 255.
    const struct {
        float In;
        int Out;
    } cases[] = {{0.5f, 0}, {1.5f, 2}, {2.5f, 2}, {13.5f, 14}, {16.5f, 16}, {229.5f, 230}, {254.5f, 254},
                 {254.6f, 255}, {255.5f, 255}, {1000.0f, 255}, {-0.4f, 0}, {-300.0f, 0}, {206.1f, 206}};
    for (const auto& c : cases)
        EXPECT_EQ(ClampRoundByte(c.In), c.Out) << c.In;
}

TEST(ColorShades, HoverAndDarkenUseSinglePrecisionProducts)
{
    // Darken multiplies each channel by 0.9. Hover does the same for lighter colours but
    // multiplies dark ones by 1.1: in these rows a luminance up to about 27 brightens and one from
    // about 80 darkens. For 0x10 that means 17.6, so 0x12, against 14.4, so 0x0E.
    const struct {
        TAlphaColor In;
        TAlphaColor Hover;
        TAlphaColor Darken;
    } cases[] = {
        {0xFFE51400, 0xFFCE1200, 0xFFCE1200},  // 229·0.9 = 206.1, 20·0.9 = 18
        {0xFF101010, 0xFF121212, 0xFF0E0E0E},  // luminance 16: brightened, 17.6 → 18
        {0xFF0000F0, 0xFF0000FF, 0xFF0000D8},  // 240·1.1 = 264 is limited to 255
        {0xFF8CBF26, 0xFF7EAC22, 0xFF7EAC22},  // the tool bar's green
        {0xFF1BA1E2, 0xFF1891CB, 0xFF1891CB},
        {0xFFF09609, 0xFFD88708, 0xFFD88708},
        {0x00EEEEEE, 0xFFD6D6D6, 0xFFD6D6D6},  // alpha becomes opaque
        // 255 · 0.9f is 229.4999939 in double but exactly 229.5 as a float: even 230.
        // 15 · 0.9f is 13.5 as a float: even 14; 15 · 1.1f is 16.5: even 16.
        {0xFF0FFF0F, 0xFF0EE60E, 0xFF0EE60E},
        {0xFF0F0F0F, 0xFF101010, 0xFF0E0E0E},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HoverColor(c.In), c.Hover) << std::hex << c.In;
        EXPECT_EQ(DarkenColor(c.In), c.Darken) << std::hex << c.In;
    }
}

TEST(CanvasColors, ConvertSplitAndMake)
{
    // A canvas colour keeps red in the low byte and blue in the third, the reverse of the alpha
    // colour, and drops the alpha.
    EXPECT_EQ(ToCanvasColor(0xFF1BA1E2), 0x00E2A11Bu);
    // The low byte of an alpha colour is blue, so 1 moves up to the third byte.
    EXPECT_EQ(ToCanvasColor(1), 0x00010000u);
    uint8_t r, g, b;
    SplitColor(0x00E2A11B, r, g, b);
    EXPECT_EQ(r, 0x1B);
    EXPECT_EQ(g, 0xA1);
    EXPECT_EQ(b, 0xE2);
    EXPECT_EQ(MakeColor(0x1B, 0xA1, 0xE2), 0x00E2A11Bu);
    EXPECT_EQ(ToQColor(0x00E2A11B), QColor(0x1B, 0xA1, 0xE2));
}

// The last argument is the weight of the second colour. White at 0.9 over a channel of 191 gives
// 19.1 + 229.5 = 248.6, which becomes 248 where rounding would give 249.
TEST(MixColors, TruncatesEachChannel)
{
    EXPECT_EQ(MixColors(0x000000, 0xFFFFFF, 0.9f), 0xE5E5E5u); // 255 · 0.9 = 229.49…
    // White caption on the green tile: (243, 248, 233).
    EXPECT_EQ(MixColors(ToCanvasColor(0xFF8CBF26), 0xFFFFFF, 0.9f), MakeColor(243, 248, 233));
    // Black caption on the green tile.
    EXPECT_EQ(MixColors(ToCanvasColor(0xFF8CBF26), 0x000000, 0.9f), MakeColor(14, 19, 3));
    // Mixing a colour with itself must return it unchanged: truncating a sum that falls just short
    // of 48 would turn it into 47.
    EXPECT_EQ(MixColors(0x102030, 0x102030, 0.3f), 0x102030u);
    EXPECT_EQ(MixColors(0xFFFFFF, 0x000000, 0.0f), 0xFFFFFFu);
}

// One row of the recolouring table: Proc rewrites In, which must then equal Out.
struct PixelCase {
    const char* Name;
    TPixelProc Proc;
    Pixel In;
    Pixel Out;
};

TEST(PixelProcs, RecolourFromAlphaIntoPremultipliedPixels)
{
    // The result depends on alpha alone, so the input colours are arbitrary. White sets all four
    // bytes to alpha a. Grey keeps a and sets the colours to 136 * a / 255 rounded. The inverted
    // forms use 255 - a: for 127 that is 128, and 136 * 128 / 255 = 68.27 gives 68.
    const PixelCase cases[] = {
        {"white, opaque", AlphaToWhite, {1, 2, 3, 255}, {255, 255, 255, 255}},
        {"white, half", AlphaToWhite, {10, 20, 30, 128}, {128, 128, 128, 128}},
        {"white, premultiplied in", AlphaToWhite, {60, 60, 60, 60}, {60, 60, 60, 60}},
        {"white, transparent", AlphaToWhite, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"white, transparent with colour", AlphaToWhite, {90, 80, 70, 0}, {0, 0, 0, 0}},
        {"invert white, transparent", InvertAlphaToWhite, {0, 0, 0, 0}, {255, 255, 255, 255}},
        {"invert white, opaque", InvertAlphaToWhite, {9, 9, 9, 255}, {0, 0, 0, 0}},
        {"invert white, 100", InvertAlphaToWhite, {1, 2, 3, 100}, {155, 155, 155, 155}},
        {"grey, opaque", AlphaToGrey, {0, 0, 0, 255}, {136, 136, 136, 255}},
        {"grey, 128", AlphaToGrey, {128, 128, 128, 128}, {68, 68, 68, 128}}, // Round(68.27)
        {"grey, 127", AlphaToGrey, {5, 5, 5, 127}, {68, 68, 68, 127}},       // Round(67.73)
        {"grey, 15", AlphaToGrey, {15, 15, 15, 15}, {8, 8, 8, 15}},          // exactly 8
        {"grey, 1", AlphaToGrey, {1, 1, 1, 1}, {1, 1, 1, 1}},                // Round(0.53)
        {"grey, transparent", AlphaToGrey, {7, 7, 7, 0}, {0, 0, 0, 0}},
        {"invert grey, transparent", InvertAlphaToGrey, {0, 0, 0, 0}, {136, 136, 136, 255}},
        {"invert grey, opaque", InvertAlphaToGrey, {255, 255, 255, 255}, {0, 0, 0, 0}},
        {"invert grey, 127", InvertAlphaToGrey, {0, 0, 0, 127}, {68, 68, 68, 128}},
    };
    for (const PixelCase& c : cases) {
        Pixel p = c.In;
        // The procedure works in place on four bytes, so it gets a copy and the table stays
        // constant.
        c.Proc(p.data());
        EXPECT_EQ(p, c.Out) << c.Name;
    }
}

TEST(PixelProcs, AlphaToColorScalesEachChannelByAlpha)
{
    const struct {
        Pixel In;
        Pixel Out;
    } cases[] = {
        {{0, 0, 0, 255}, {0xDC, 0xAA, 0x34, 255}},
        {{9, 9, 9, 128}, {110, 85, 26, 128}}, // 220·128/255 = 110.4, 170·… = 85.3, 52·… = 26.1
        {{0xDC, 0xAA, 0x34, 128}, {110, 85, 26, 128}},
        {{50, 50, 50, 0}, {0, 0, 0, 0}},
        {{0, 0, 0, 1}, {1, 1, 0, 1}}, // 220/255 = 0.86, 170/255 = 0.67, 52/255 = 0.2
    };
    for (const auto& c : cases) {
        Pixel p = c.In;
        // The arguments come as red, green, blue, while the pixel stores blue first, so 0xDC ends
        // up in byte 0.
        AlphaToColor(p.data(), 0x34, 0xAA, 0xDC);
        EXPECT_EQ(p, c.Out);
    }
}

// Builds a bitmap whose rows are all the same copy of Pixels.
imaging::TBitmap RowBitmap(const std::vector<Pixel>& Pixels, int Rows = 1)
{
    imaging::TBitmap bitmap;
    // The format has to be 32-bit before the rows are filled, because the copy below takes four
    // bytes for each pixel.
    bitmap.SetPixelFormat(imaging::pf32bit);
    bitmap.SetAlphaFormat(imaging::afDefined);
    bitmap.SetSize(static_cast<int>(Pixels.size()), Rows);
    for (int y = 0; y < Rows; ++y)
        std::memcpy(bitmap.ScanLine(y), Pixels.data(), Pixels.size() * 4);
    return bitmap;
}

// Steps four bytes per pixel, so it suits 32-bit bitmaps only, and it does not check X or Y.
Pixel PixelAt(const imaging::TBitmap& Bitmap, int X, int Y)
{
    Pixel p;
    std::memcpy(p.data(), Bitmap.ScanLine(Y) + X * 4, 4);
    return p;
}

TEST(ApplyPixelProc, DestTakesACopyAndEveryPixelIsProcessed)
{
    const imaging::TBitmap source = RowBitmap({{0, 0, 0, 0}, {1, 2, 3, 255}, {9, 9, 9, 128}}, 2);
    // Starts as 1 by 7, so the call has to resize it to the source's 3 by 2.
    imaging::TBitmap dest = RowBitmap({{5, 5, 5, 5}}, 7);
    ApplyPixelProc(source, dest, InvertAlphaToWhite);
    ASSERT_EQ(dest.Width(), 3);
    ASSERT_EQ(dest.Height(), 2);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(PixelAt(dest, 0, y), (Pixel{255, 255, 255, 255}));
        EXPECT_EQ(PixelAt(dest, 1, y), (Pixel{0, 0, 0, 0}));
        // 255 - 128 = 127 in all four bytes.
        EXPECT_EQ(PixelAt(dest, 2, y), (Pixel{127, 127, 127, 127}));
    }
    EXPECT_EQ(PixelAt(source, 1, 1), (Pixel{1, 2, 3, 255})) << "the source is left alone";

    // The destination still holds the previous result, which must be replaced from the source and
    // not processed again.
    ApplyColorPixelProc(source, dest, AlphaToColor, ToCanvasColor(0xFF34AADC));
    EXPECT_EQ(PixelAt(dest, 1, 1), (Pixel{0xDC, 0xAA, 0x34, 255}));
    EXPECT_EQ(PixelAt(dest, 0, 0), (Pixel{0, 0, 0, 0}));
}

TEST(ApplyPixelProc, ATwentyFourBitSourceIsReadAsThirtyTwoBit)
{
    imaging::TBitmap source;
    source.SetPixelFormat(imaging::pf24bit);
    source.SetSize(4, 2);
    imaging::TBitmap dest;
    ApplyPixelProc(source, dest, InvertAlphaToWhite);
    ASSERT_EQ(dest.PixelFormat(), imaging::pf32bit);
    // White in all four bytes means that the alpha was read as 0, since the procedure writes 255 -
    // alpha.
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(PixelAt(dest, x, 1), (Pixel{255, 255, 255, 255}));
}

TEST(ClearBitmap, ZeroesEveryByte)
{
    imaging::TBitmap bitmap = RowBitmap({{1, 2, 3, 4}, {255, 255, 255, 255}}, 3);
    ClearBitmap(bitmap);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(PixelAt(bitmap, x, y), (Pixel{0, 0, 0, 0}));
    imaging::TBitmap empty;
    ClearBitmap(empty); // nothing to clear, nothing raised
}

TEST(LoadPNGResourceBitmap, LoadsEmbeddedPicturesAndKeepsTheBitmapOnFailure)
{
    imaging::TBitmap bitmap;
    ASSERT_TRUE(LoadPNGResourceBitmap(bitmap, u"FBCHECKEDS"));
    EXPECT_EQ(bitmap.Width(), 60);
    EXPECT_EQ(bitmap.Height(), 60);
    EXPECT_EQ(bitmap.PixelFormat(), imaging::pf32bit);
    EXPECT_EQ(PixelAt(bitmap, 0, 0)[3], 0) << "transparent ground";
    int opaque = 0;
    // The comparison adds 1 for each fully opaque pixel and 0 for the others.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            opaque += PixelAt(bitmap, x, y)[3] == 255;
    EXPECT_GT(opaque, 60) << "a check mark is drawn";

    // This names a different picture from the first one, so the width going from 60 to 90 also
    // shows that the old content was replaced.
    ASSERT_TRUE(LoadPNGResourceBitmap(bitmap, u"fbcheckedl")) << "names ignore case";
    EXPECT_EQ(bitmap.Width(), 90);

    EXPECT_FALSE(LoadPNGResourceBitmap(bitmap, u"NO SUCH PICTURE"));
    EXPECT_EQ(bitmap.Width(), 90) << "a failed load leaves the bitmap as it was";
    EXPECT_FALSE(LoadPNGResourceBitmap(bitmap, u""));
}

// Format_RGB32 reads back with alpha 255, so its pixels can be compared directly with qRgb values.
QImage Ground(QRgb Colour, int W = 40, int H = 30)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Colour);
    return image;
}

// Compares channel by channel with a tolerance, because the painter may round a blend differently
// from the exact formula.
void ExpectNear(QRgb Actual, int R, int G, int B, int Tolerance, const char* What)
{
    EXPECT_NEAR(qRed(Actual), R, Tolerance) << What;
    EXPECT_NEAR(qGreen(Actual), G, Tolerance) << What;
    EXPECT_NEAR(qBlue(Actual), B, Tolerance) << What;
}

TEST(DrawOverlay, BlendsAtTheTruncatedOpacity)
{
    {
        QImage image = Ground(qRgb(0xE5, 0x14, 0x00));
        QPainter painter(&image);
        // The opacity becomes an alpha by truncation: 0.1 * 255 = 25.5 gives 25.
        DrawOverlay(painter, QRect(0, 0, 40, 30), 0x000000, 0.1f); // a = 25
        // The painter is ended before the image is read, so that all drawing has reached the
        // pixels.
        painter.end();
        // 229 · (1 − 25/255) = 206.5, 20 · (1 − 25/255) = 18.04
        ExpectNear(image.pixel(0, 0), 207, 18, 0, 1, "black 0.1 over red");
        ExpectNear(image.pixel(39, 29), 207, 18, 0, 1, "far corner");
    }
    {
        QImage image = Ground(qRgb(0, 0, 0));
        QPainter painter(&image);
        // Here 127.5 is cut to 127, so white over black gives 127 and not 128.
        DrawOverlay(painter, QRect(0, 0, 40, 30), MakeColor(255, 255, 255), 0.5f); // a = 127
        painter.end();
        ExpectNear(image.pixel(5, 5), 127, 127, 127, 1, "white 0.5 over black");
    }
}

TEST(DrawOverlay, CoversOnlyItsRectangle)
{
    // Full opacity must give the exact colour. At 0.5 alpha is 127, and red goes from 10 to 10 +
    // 190 * 127 / 255 = 104.6.
    for (float opacity : {1.0f, 0.5f}) {
        QImage image = Ground(qRgb(10, 20, 30));
        QPainter painter(&image);
        DrawOverlay(painter, QRect(10, 5, 8, 6), MakeColor(200, 100, 50), opacity);
        painter.end();
        if (opacity == 1.0f)
            EXPECT_EQ(image.pixel(10, 5), qRgb(200, 100, 50));
        else
            ExpectNear(image.pixel(17, 10), 105, 60, 40, 1, "inside");
        // The rectangle covers columns 10 to 17 and rows 5 to 10, so these four probes lie one
        // pixel outside each side.
        EXPECT_EQ(image.pixel(9, 5), qRgb(10, 20, 30)) << opacity;
        EXPECT_EQ(image.pixel(18, 5), qRgb(10, 20, 30)) << opacity;
        EXPECT_EQ(image.pixel(10, 4), qRgb(10, 20, 30)) << opacity;
        EXPECT_EQ(image.pixel(10, 11), qRgb(10, 20, 30)) << opacity;
        EXPECT_EQ(image.pixel(0, 0), qRgb(10, 20, 30)) << opacity;
    }
}

// The box around every pixel that is not the ground.
QRect InkBox(const QImage& Image, QRgb GroundColour)
{
    // Starts as a null rectangle, which takes on the first pixel united with it. It stays empty if
    // nothing was drawn, and callers check for that first. The match is exact, so faint
    // antialiased pixels count as ink.
    QRect box;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            if (Image.pixel(x, y) != GroundColour)
                box |= QRect(x, y, 1, 1);
    return box;
}

QFont TestFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels, not points, keeps the text independent of the screen's resolution.
    font.setPixelSize(20);
    return font;
}

TEST(DrawText, BottomLeftSitsOnTheRectanglesBottomEdge)
{
    const QRect rect(10, 8, 100, 40);
    QImage image = Ground(qRgb(255, 255, 255), 140, 70);
    QPainter painter(&image);
    painter.setFont(TestFont());
    painter.setPen(Qt::black);
    DrawTextBottomLeft(painter, rect, QStringLiteral("Hg"));
    painter.end();
    // Taken from the same font as the drawing, so the expected baseline follows whatever face is
    // really used.
    const QFontMetrics metrics(TestFont());
    const QRect ink = InkBox(image, qRgb(255, 255, 255));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), rect.left());
    // Allows for the small gap a glyph leaves before its first stroke.
    EXPECT_LE(ink.left(), rect.left() + 3);
    // The text cell's bottom is the rectangle's bottom: the baseline lies a descent above it.
    const int baseline = rect.bottom() + 1 - metrics.descent();
    // Cropping the image at the baseline removes the descender of the g, so the lowest ink left is
    // the foot of the letters, one row above the baseline.
    EXPECT_NEAR(InkBox(image.copy(0, 0, 140, baseline), qRgb(255, 255, 255)).bottom(), baseline - 1, 1) << "H";
    EXPECT_LE(ink.bottom(), rect.bottom());
    EXPECT_GT(ink.bottom(), baseline) << "the g's descender goes below the baseline";
}

TEST(DrawText, BottomCenterCentresAndClipsToTheRectangle)
{
    // Columns 20 to 79 of an image 100 wide, which leaves room on both sides where unclipped text
    // would show.
    const QRect rect(20, 5, 60, 30);
    QImage image = Ground(qRgb(255, 255, 255), 100, 40);
    QPainter painter(&image);
    painter.setFont(TestFont());
    painter.setPen(Qt::black);
    DrawTextBottomCenter(painter, rect, QStringLiteral("IIII"));
    painter.end();
    const QRect ink = InkBox(image, qRgb(255, 255, 255));
    ASSERT_FALSE(ink.isEmpty());
    // Two pixels of slack cover glyph side gaps and the rounding of both centres.
    EXPECT_NEAR(ink.center().x(), rect.center().x(), 2);

    // A text wider than its rectangle is cut at the rectangle's edges.
    QImage wide = Ground(qRgb(255, 255, 255), 100, 40);
    QPainter widePainter(&wide);
    widePainter.setFont(TestFont());
    widePainter.setPen(Qt::black);
    // Left-aligned text overflows on the right and centred text on both sides, so one ink box
    // checks the clipping of both calls.
    DrawTextBottomLeft(widePainter, rect, QStringLiteral("WWWWWWWWWWWW"));
    DrawTextBottomCenter(widePainter, rect, QStringLiteral("WWWWWWWWWWWW"));
    widePainter.end();
    const QRect clipped = InkBox(wide, qRgb(255, 255, 255));
    EXPECT_TRUE(rect.contains(clipped)) << "ink outside the rectangle";
    // Shows that the text is really cut at the edge and not left out or squeezed: the ink must
    // reach at least column 76 of a rectangle ending at 79.
    EXPECT_GE(clipped.right(), rect.right() - 3) << "the text runs to the edge";
}

} // namespace
} // namespace sonimage::controls
