// The tile button's looks, checked at chosen pixels of offscreen renderings.
#include "controls/FlatButton.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sonimage::controls {
namespace {

using imaging::TBitmap;

// A glyph with opaque white pixels in Opaque and transparent ones elsewhere.
TBitmap Glyph(int W, int H, const QRect& Opaque)
{
    // Only the pixels in Opaque are written, four bytes of 0xFF each; the others stay as SetSize
    // leaves them, and the tests rely on those having zero alpha.
    TBitmap glyph;
    glyph.SetPixelFormat(imaging::pf32bit);
    glyph.SetAlphaFormat(imaging::afDefined);
    glyph.SetSize(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (Opaque.contains(x, y))
                std::memset(glyph.ScanLine(y) + 4 * x, 0xFF, 4);
    return glyph;
}

const QRect kGlyphSquare(20, 10, 20, 20); // (30, 20) is inside, (5, 5) outside

// Sends the enter event straight to the control, which needs no window and no real pointer. No
// leave follows, so the control stays hovered for later shots.
void Hover(TFlatBtnVCL& Button)
{
    const QPointF at(5, 5);
    QEnterEvent enter(at, at, at);
    QCoreApplication::sendEvent(&Button, &enter);
}

// Enters first, as a real pointer would, and never releases, so a following Shot() shows the held
// state with the hover still on.
void Press(TFlatBtnVCL& Button)
{
    Hover(Button);
    const QPointF at(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Button, &press);
}

// RGB32 makes pixel() report alpha 255, so its values compare directly with those from qRgb() and
// Rgb().
QImage Shot(TFlatBtnVCL& Button)
{
    return Button.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The colour's own alpha is dropped and qRgb() puts 255 in its place, matching what Shot()
// returns.
QRgb Rgb(TAlphaColor C)
{
    return qRgb((C >> 16) & 0xFF, (C >> 8) & 0xFF, C & 0xFF);
}

// Source over destination at a / 255, per channel.
QRgb Blend(QRgb Source, QRgb Dest, int A)
{
    // White over the green tile at 229: red is (255 · 229 + 140 · 26) / 255 = 243.3, rounded to
    // 243.
    const auto mix = [A](int s, int d) { return static_cast<int>(std::lround((s * A + d * (255 - A)) / 255.0)); };
    return qRgb(mix(qRed(Source), qRed(Dest)), mix(qGreen(Source), qGreen(Dest)), mix(qBlue(Source), qBlue(Dest)));
}

::testing::AssertionResult Near(QRgb Actual, QRgb Expected, int Tolerance = 1)
{
    // Each channel is judged on its own. The default tolerance of 1 absorbs a painter that rounds
    // its blend differently from Blend().
    if (std::abs(qRed(Actual) - qRed(Expected)) <= Tolerance &&
        std::abs(qGreen(Actual) - qGreen(Expected)) <= Tolerance &&
        std::abs(qBlue(Actual) - qBlue(Expected)) <= Tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << qRed(Actual) << ", " << qGreen(Actual) << ", " << qBlue(Actual)
                                         << ") instead of (" << qRed(Expected) << ", " << qGreen(Expected) << ", "
                                         << qBlue(Expected) << ")";
}

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kGrey136 = qRgb(136, 136, 136);
// 90 % of 255 is 229.5, cut to 229.
constexpr int kGlyphAlpha = 229;

TEST(FlatButton, AFreshControlIsASmallBlueTileWithAnEmptyGlyph)
{
    TFlatBtnVCL button;
    EXPECT_EQ(button.FlatBtnType(), mtSmallSingle);
    EXPECT_EQ(button.size(), QSize(60, 60));
    EXPECT_EQ(button.bgColor(), 0xFF1BA1E2u);
    EXPECT_EQ(button.Color(), 0xFF1BA1E2u);
    EXPECT_EQ(button.fgColor(), 0xFF34AADCu);
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(button.Down());
    EXPECT_FALSE(button.isToggle());
    EXPECT_FALSE(button.isColorDot());
    EXPECT_TRUE(button.Text().empty());
    ASSERT_EQ(button.bgBitmap().Width(), 60);
    ASSERT_EQ(button.bgBitmap().Height(), 60);
    EXPECT_EQ(button.bgBitmap().PixelFormat(), imaging::pf32bit);
    // Four bytes a pixel, so this covers alpha as well as colour: the starting glyph is wholly
    // transparent, not merely black.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60 * 4; ++x)
            ASSERT_EQ(button.bgBitmap().ScanLine(y)[x], 0);
    // Nothing but the fill is drawn.
    const QImage shot = Shot(button);
    for (int y = 0; y < 60; y += 7)
        for (int x = 0; x < 60; x += 7)
            EXPECT_EQ(shot.pixel(x, y), Rgb(0xFF1BA1E2)) << x << "," << y;
}

TEST(FlatButton, EachStyleHasItsSizeColourAndPainter)
{
    // Shaded tells the two painters apart: after Hover() the corner is either HoverColor of the
    // ground or the ground unchanged. The wide iOS style shares the blue of the flat tiles, so its
    // colour alone would not show which painter it has.
    const struct {
        TFlatBtnType Type;
        int W, H;
        TAlphaColor Colour;
        bool Shaded; // the flat painter shades the fill under the pointer, the iOS one does not
    } cases[] = {
        {mtSingle, 90, 90, 0xFF1BA1E2, true},      {mtDouble, 190, 90, 0xFF1BA1E2, true},
        {mtPicture, 90, 90, 0xFFFFFFFF, true},     {mtSmallSingle, 60, 60, 0xFF1BA1E2, true},
        {mtSmallDouble, 130, 60, 0xFF1BA1E2, true}, {mtiOS, 90, 90, 0xFFC7C7CC, false},
        {mtSmalliOS, 60, 60, 0xFFC7C7CC, false},   {mtSmalliOSDouble, 130, 60, 0xFF1BA1E2, false},
    };
    for (const auto& c : cases) {
        TFlatBtnVCL button;
        button.SetFlatBtnType(c.Type);
        EXPECT_EQ(button.size(), QSize(c.W, c.H)) << c.Type;
        EXPECT_EQ(button.bgColor(), c.Colour) << c.Type;
        EXPECT_EQ(button.bgBitmap().Width(), c.W) << c.Type;
        EXPECT_EQ(button.bgBitmap().Height(), c.H) << c.Type;
        Hover(button);
        // For a 60 pixel tile this is (57, 2), the same glyph-free corner that other tests sample.
        const QRgb corner = Shot(button).pixel(c.W - 3, 2);
        EXPECT_EQ(corner, Rgb(c.Shaded ? HoverColor(c.Colour) : c.Colour)) << c.Type;
    }
}

TEST(FlatButton, SettingTheStyleResetsTheColourAndWipesTheGlyph)
{
    TFlatBtnVCL button;
    button.SetBgColor(0xFFE51400);
    button.SetBgBitmap(Glyph(60, 60, kGlyphSquare));
    button.SetFgColor(0xFF123456);
    // A fresh control already has this style, so the test also shows that setting the current
    // style again is not skipped: colour and glyph are reset all the same.
    button.SetFlatBtnType(mtSmallSingle);
    EXPECT_EQ(button.bgColor(), 0xFF1BA1E2u);
    EXPECT_EQ(button.fgColor(), 0xFF123456u) << "the foreground stays";
    // Byte 3 of a pixel is its alpha; (30, 20) lies inside the square that was opaque before the
    // reset.
    EXPECT_EQ(button.bgBitmap().ScanLine(20)[4 * 30 + 3], 0) << "glyph cleared";
    EXPECT_EQ(Shot(button).pixel(30, 20), Rgb(0xFF1BA1E2));
}

TEST(FlatButton, BgBitmapPNGResSetLoadsAPictureAndKeepsTheGlyphOnFailure)
{
    TFlatBtnVCL button;
    button.BgBitmapPNGResSet(u"TOOLOPEN");
    ASSERT_EQ(button.bgBitmap().Width(), 60);
    int opaque = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            opaque += button.bgBitmap().ScanLine(y)[4 * x + 3] == 255;
    // The threshold only proves that a picture with solid parts arrived: more than 100 of the 3600
    // pixels must be fully opaque.
    EXPECT_GT(opaque, 100);

    button.SetBgBitmap(Glyph(60, 60, kGlyphSquare));
    // An unknown name must leave the bitmap untouched. One opaque and one transparent pixel are
    // read back, so a cleared glyph and a filled one would both be noticed.
    button.BgBitmapPNGResSet(u"NO SUCH PICTURE");
    EXPECT_EQ(button.bgBitmap().ScanLine(20)[4 * 30 + 3], 255) << "the glyph is kept";
    EXPECT_EQ(button.bgBitmap().ScanLine(5)[4 * 5 + 3], 0);
}

TEST(FlatButton, SharedCheckGlyphsAreLoadedOnce)
{
    const TBitmap& small = CheckedGlyphSmall();
    const TBitmap& large = CheckedGlyphLarge();
    // Comparing addresses proves that the second call returns the same object and not an equal
    // copy, so callers can hold the reference.
    EXPECT_EQ(&small, &CheckedGlyphSmall());
    EXPECT_EQ(small.Width(), 60);
    EXPECT_EQ(small.Height(), 60);
    EXPECT_EQ(large.Width(), 90);
    EXPECT_EQ(large.Height(), 90);
}

// The main window's four tile colours count as dark grounds, the light grey as a light one.
struct Ground {
    TAlphaColor Colour;
    bool Dark;
};
const Ground kGrounds[] = {
    {0xFF8CBF26, true}, {0xFF1BA1E2, true}, {0xFFE51400, true}, {0xFFF09609, true}, {0xFFEEEEEE, false},
};

TEST(PaintFlat, FillsWithTheGroundAndItsHoverShade)
{
    // The loop takes its expected shade from HoverColor itself, so it proves only that the painter
    // uses that function. The literal after the loop pins the function's own result.
    for (const Ground& g : kGrounds) {
        TFlatBtnVCL button;
        button.SetBgColor(g.Colour);
        EXPECT_EQ(Shot(button).pixel(57, 2), Rgb(g.Colour)) << std::hex << g.Colour;
        Hover(button);
        EXPECT_EQ(Shot(button).pixel(57, 2), Rgb(HoverColor(g.Colour))) << std::hex << g.Colour;
    }
    // The green while hovered: 0.9 of each channel.
    EXPECT_EQ(Rgb(HoverColor(0xFF8CBF26)), qRgb(126, 172, 34));
}

TEST(PaintFlat, GlyphIsWhiteOnDarkAndGreyOnLightAtNinetyPercent)
{
    for (const Ground& g : kGrounds) {
        TFlatBtnVCL button;
        button.SetBgColor(g.Colour);
        button.SetBgBitmap(Glyph(60, 60, kGlyphSquare));
        const QImage shot = Shot(button);
        // Pixel (30, 20) is inside the opaque square and shows the ink blended over the ground.
        // Pixel (5, 5) is transparent in the glyph and must keep the exact ground colour.
        EXPECT_TRUE(Near(shot.pixel(30, 20), Blend(g.Dark ? kWhite : kGrey136, Rgb(g.Colour), kGlyphAlpha)))
            << std::hex << g.Colour;
        EXPECT_EQ(shot.pixel(5, 5), Rgb(g.Colour));
    }
    // A white picture tile is a light ground too.
    TFlatBtnVCL picture;
    // The style has to be set before the bitmap, because setting a style resets the colour and
    // wipes the glyph. Other tests here keep the same order.
    picture.SetFlatBtnType(mtPicture);
    picture.SetBgBitmap(Glyph(90, 90, QRect(30, 20, 30, 30)));
    EXPECT_TRUE(Near(Shot(picture).pixel(45, 35), Blend(kGrey136, kWhite, kGlyphAlpha)));
}

TEST(PaintFlat, DownInvertsTheGlyph)
{
    for (const Ground& g : kGrounds) {
        TFlatBtnVCL button;
        button.SetBgColor(g.Colour);
        button.SetBgBitmap(Glyph(60, 60, kGlyphSquare));
        // Down swaps the glyph's alpha: opaque pixels let the ground through and transparent ones
        // take the ink. That is why the two expectations trade places compared with a tile that is
        // up.
        button.SetDown(true);
        const QImage shot = Shot(button);
        EXPECT_EQ(shot.pixel(30, 20), Rgb(g.Colour)) << "the glyph's own pixels turn transparent";
        EXPECT_TRUE(Near(shot.pixel(5, 5), Blend(g.Dark ? kWhite : kGrey136, Rgb(g.Colour), kGlyphAlpha)))
            << std::hex << g.Colour;
    }
}

TEST(PaintFlat, ADownButtonWhoseCaptionStartsWithHashShowsTheCheckGlyph)
{
    const TBitmap& check = CheckedGlyphSmall();
    // Two probe pixels are searched for, so the test does not depend on the exact shape of the
    // check picture. mark is the first fully opaque pixel of the check; bare is one where the
    // check is transparent but the tile's own glyph is opaque. A negative x means not found yet,
    // and the assertions below stop the test if either is missing.
    QPoint mark(-1, -1), bare(-1, -1);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const uint8_t alpha = check.ScanLine(y)[4 * x + 3];
            if (alpha == 255 && mark.x() < 0)
                mark = QPoint(x, y);
            if (alpha == 0 && kGlyphSquare.contains(x, y) && bare.x() < 0)
                bare = QPoint(x, y);
        }
    ASSERT_GE(mark.x(), 0);
    ASSERT_GE(bare.x(), 0);

    for (const Ground& g : kGrounds) {
        TFlatBtnVCL button;
        button.SetBgColor(g.Colour);
        button.SetBgBitmap(Glyph(60, 60, kGlyphSquare));
        button.SetText(u"#");
        button.SetDown(true);
        const QImage shot = Shot(button);
        EXPECT_TRUE(Near(shot.pixel(mark), Blend(g.Dark ? kWhite : kGrey136, Rgb(g.Colour), kGlyphAlpha)));
        // Had the tile's glyph been drawn, bare would show ink; had its inverse been drawn, (5, 5)
        // would. Both must be plain ground, which leaves the check as the only mark.
        EXPECT_EQ(shot.pixel(bare), Rgb(g.Colour)) << "neither the glyph nor its inverse is drawn";
        EXPECT_EQ(shot.pixel(5, 5), Rgb(g.Colour));
        // Not down: the hash changes nothing.
        button.SetDown(false);
        // The same button is reused, so its glyph was kept while the check stood in for it: bare
        // now shows the ink again.
        EXPECT_TRUE(Near(Shot(button).pixel(bare), Blend(g.Dark ? kWhite : kGrey136, Rgb(g.Colour), kGlyphAlpha)));
    }
}

TEST(PaintFlat, TheLargeCheckGlyphServesNinetyPixelGlyphs)
{
    const TBitmap& check = CheckedGlyphLarge();
    QPoint mark(-1, -1);
    // Both loop conditions test mark, so the search ends at the first fully opaque pixel, in row
    // order.
    for (int y = 0; y < 90 && mark.x() < 0; ++y)
        for (int x = 0; x < 90 && mark.x() < 0; ++x)
            if (check.ScanLine(y)[4 * x + 3] == 255)
                mark = QPoint(x, y);
    ASSERT_GE(mark.x(), 0);
    TFlatBtnVCL button;
    button.SetFlatBtnType(mtSingle);
    // Text after the hash does not matter; the first character alone selects the check. No bitmap
    // is set here, so the size comes from the empty 90 pixel glyph that the style installs.
    button.SetText(u"#Done");
    button.SetDown(true);
    EXPECT_TRUE(Near(Shot(button).pixel(mark), Blend(kWhite, Rgb(0xFF1BA1E2), kGlyphAlpha)));
}

// The farthest pixel from Ground inside Box: inside a fully covered glyph, the ink itself.
// Captions of full blocks (U+2588) give such pixels whatever the face and its smoothing.
QRgb Ink(const QImage& Shot, const QRect& Box, QRgb Ground)
{
    QRgb best = Ground;
    // Starting below zero means the first pixel is always taken, so a box of nothing but ground
    // returns the ground. Distance is the sum of the three channel differences, and on a tie the
    // earlier pixel stays.
    int bestDistance = -1;
    for (int y = Box.top(); y <= Box.bottom(); ++y)
        for (int x = Box.left(); x <= Box.right(); ++x) {
            const QRgb p = Shot.pixel(x, y);
            const int d = std::abs(qRed(p) - qRed(Ground)) + std::abs(qGreen(p) - qGreen(Ground)) +
                          std::abs(qBlue(p) - qBlue(Ground));
            if (d > bestDistance) {
                bestDistance = d;
                best = p;
            }
        }
    return best;
}

// Unites the pixels that differ from Ground in any way, so softened edges count as ink too. With
// no difference the result is an empty rectangle, which callers check before using its edges.
// Ground needs alpha 255, as Rgb() gives it, or every pixel would differ.
QRect InkBox(const QImage& Shot, const QRect& Box, QRgb Ground)
{
    QRect ink;
    for (int y = Box.top(); y <= Box.bottom(); ++y)
        for (int x = Box.left(); x <= Box.right(); ++x)
            if (Shot.pixel(x, y) != Ground)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

TEST(PaintFlat, CaptionMixesItsBaseColourWithTheGround)
{
    // Expected values are 0.9 of the base colour plus 0.1 of the tile colour, cut to whole
    // numbers. White on the green: 229.5 + 14 = 243.5, 229.5 + 19.1 = 248.6 and 229.5 + 3.8 =
    // 233.3, giving (243, 248, 233). Black leaves just the tenth: (14, 19, 3).
    const struct {
        TAlphaColor Colour;
        std::u16string Text;
        bool Down;
        QRgb Expected;
    } cases[] = {
        {0xFF8CBF26, u"\u2588\u2588", false, qRgb(243, 248, 233)}, // white, 90 % with the green
        {0xFF8CBF26, u"\u2588\u2588", true, qRgb(14, 19, 3)},      // down: black
        {0xFF8CBF26, u"#\u2588\u2588", true, qRgb(243, 248, 233)},  // down with the check: still white
        {0xFFE51400, u"\u2588\u2588", false, qRgb(252, 231, 229)},
        {0xFFEEEEEE, u"\u2588\u2588", false, qRgb(23, 23, 23)},    // light ground: black
        {0xFFEEEEEE, u"\u2588\u2588", true, qRgb(253, 253, 253)},  // light ground, down: white
    };
    for (const auto& c : cases) {
        TFlatBtnVCL button;
        button.SetBgColor(c.Colour);
        button.SetText(c.Text);
        button.SetDown(c.Down);
        const QImage shot = Shot(button);
        // Read from the shot because it is not always the tile colour: with Down set and no hash,
        // the empty glyph is inverted and inks the whole square. Black text then stands on a
        // nearly white ground, and Ink() must measure its distance from that.
        const QRgb ground = shot.pixel(58, 58); // right of the caption's margin
        const QRect captionBox(0, 30, 60, 30);
        EXPECT_TRUE(Near(Ink(shot, captionBox, ground), c.Expected, 2)) << std::hex << c.Colour << " down " << c.Down;
    }
}

TEST(PaintFlat, CaptionSitsBottomLeftInsideItsMargins)
{
    for (TFlatBtnType type : {mtSmallSingle, mtSingle}) {
        TFlatBtnVCL button;
        button.SetFlatBtnType(type);
        // Twenty capitals are wider than either tile, so the right edge tests the clipping and not
        // the length of the text. H has no descender, so its ink ends at the baseline and is as
        // tall as the font's capitals.
        button.SetText(u"HHHHHHHHHHHHHHHHHHHH");
        const QImage shot = Shot(button);
        const int W = button.width(), H = button.height();
        const QRect ink = InkBox(shot, QRect(0, 0, W, H), Rgb(0xFF1BA1E2));
        ASSERT_FALSE(ink.isEmpty());
        EXPECT_GE(ink.left(), 6);
        EXPECT_LE(ink.left(), 8);
        // On the 60 pixel tile the last inked column may be 50 to 53, which leaves a margin of at
        // least 6 on the right.
        EXPECT_LE(ink.right(), W - 7) << "clipped at the right margin";
        EXPECT_GE(ink.right(), W - 10);
        const QFontMetrics metrics(CaptionFont(H));
        // The text cell ends 3 pixels above the tile's bottom, and the baseline lies one descent
        // above that. The last row of ink is the one just over the baseline, hence the minus 1
        // below.
        const int baseline = H - 3 - metrics.descent();
        EXPECT_NEAR(ink.bottom(), baseline - 1, 1);
        EXPECT_NEAR(ink.height(), metrics.capHeight(), 2);
    }
}

// For 60: 9.6 − 1 = 8.6, cut to 8 points, and 8 · 96 / 72 = 10.67 rounds to 11 pixels. For 90:
// 14.4 − 1 = 13.4, cut to 13 points, and 17.33 rounds to 17.
TEST(CaptionFont, PointSizeFollowsTheHeight)
{
    // Trunc(H · 0.16 − 1) points: 8 at 60, 13 at 90, as pixels at 96 per inch.
    EXPECT_EQ(CaptionFont(60).pixelSize(), 11);
    EXPECT_EQ(CaptionFont(90).pixelSize(), 17);
    EXPECT_EQ(CaptionFont(60).family(), QStringLiteral("Segoe UI"));
}

TEST(PaintFlat, PressingShiftsGlyphAndCaptionByTwoPixels)
{
    for (TFlatBtnType type : {mtSmallSingle, mtDouble, mtSmalliOS}) {
        TFlatBtnVCL hovered, pressed;
        for (TFlatBtnVCL* b : {&hovered, &pressed}) {
            b->SetFlatBtnType(type);
            b->SetBgBitmap(Glyph(b->height(), b->height(), kGlyphSquare));
            b->SetText(u"Press");
            b->SetIsColorDot(true);
        }
        // Both buttons are hovered, since Press() enters first. The hover shade is therefore equal
        // in the two shots and the offset is the only thing left to differ.
        Hover(hovered);
        Press(pressed);
        const QImage a = Shot(hovered), b = Shot(pressed);
        const int W = hovered.width(), H = hovered.height();
        int differences = 0;
        // Every pixel of the hovered shot is looked up 2 to the right and 2 down in the pressed
        // one. The loops stop 2 short of the edges to stay inside the image.
        for (int y = 0; y + 2 < H; ++y)
            for (int x = 0; x + 2 < W; ++x)
                differences += a.pixel(x, y) != b.pixel(x + 2, y + 2);
        EXPECT_EQ(differences, 0) << type;
        // Row 0 of the pressed shot has no counterpart in the comparison above, so it is checked
        // by itself: the strip uncovered by the shift must be plain fill.
        const QRgb fill = a.pixel(W - 1, 0);
        for (int i = 0; i < W; ++i)
            EXPECT_EQ(b.pixel(i, 0), fill) << type;
        // Two blank tiles would pass the checks so far; this makes sure there was content to
        // shift.
        EXPECT_NE(a, b) << "something moved";
    }
}

TEST(PaintFlat, DisabledGetsABlackVeil)
{
    TFlatBtnVCL button;
    button.SetBgColor(0xFFE51400);
    button.setEnabled(false);
    // Black at 25 / 255 keeps 230 / 255 of each channel: 229 becomes 206.5, rounded to 207, and 20
    // becomes 18.
    EXPECT_TRUE(Near(Shot(button).pixel(57, 2), qRgb(207, 18, 0)));
    button.SetBgBitmap(Glyph(60, 60, kGlyphSquare));
    const QRgb glyph = Blend(kWhite, Rgb(0xFFE51400), kGlyphAlpha);
    // The veil lies over the finished glyph, so two blends are rounded one after the other and the
    // tolerance is 2.
    EXPECT_TRUE(Near(Shot(button).pixel(30, 20), Blend(qRgb(0, 0, 0), glyph, 25), 2));
}

// Palette colours met along one row, each run of the same colour counted once.
std::vector<QRgb> StripeRuns(const QImage& Shot, int Row, const std::vector<QRgb>& Palette)
{
    std::vector<QRgb> runs;
    for (int x = 0; x < Shot.width(); ++x) {
        const QRgb p = Shot.pixel(x, Row);
        // A pixel within 24 of a palette colour in each channel counts as that colour. The colours
        // used here differ by at least 102 in some channel, so no pixel can match two and the
        // palette's order has no effect. Blended pixels between stripes match nothing and are
        // skipped without ending a run.
        for (QRgb c : Palette)
            if (std::abs(qRed(p) - qRed(c)) <= 24 && std::abs(qGreen(p) - qGreen(c)) <= 24 &&
                std::abs(qBlue(p) - qBlue(c)) <= 24) {
                if (runs.empty() || runs.back() != c)
                    runs.push_back(c);
                break;
            }
    }
    return runs;
}

TEST(PaintFlat, StripesStartWithGreenSevenOnASquareAndFourteenOnAWideTile)
{
    const QRgb magenta = qRgb(255, 0, 255), red = qRgb(255, 0, 0), orange = qRgb(255, 0x66, 0),
               yellow = qRgb(255, 255, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
               lavender = qRgb(0x66, 0x66, 0xCC);
    const std::vector<QRgb> palette = {magenta, red, orange, yellow, green, blue, lavender};

    TFlatBtnVCL square;
    square.SetBgColor(kStripesColor);
    const QImage shot = Shot(square);
    EXPECT_EQ(shot.pixel(1, 1), green);
    // Top and bottom rows together show the seven colours once each, with magenta in both: the
    // bottom edge takes up the sequence where the top edge leaves it.
    EXPECT_EQ(StripeRuns(shot, 0, palette), (std::vector<QRgb>{green, blue, lavender, magenta}));
    EXPECT_EQ(StripeRuns(shot, 59, palette), (std::vector<QRgb>{magenta, red, orange, yellow}));

    // A wide tile has twice the lines: along its top edge the palette comes round to green again.
    TFlatBtnVCL wide;
    // The style comes first here as well, since it would reset the stripes colour to the style's
    // own.
    wide.SetFlatBtnType(mtSmallDouble);
    wide.SetBgColor(kStripesColor);
    EXPECT_EQ(StripeRuns(Shot(wide), 1, palette),
              (std::vector<QRgb>{green, blue, lavender, magenta, red, orange, yellow, green}));

    // Hovered: every stripe darkened, and the stripes count as a dark ground (white glyph).
    Hover(square);
    const QImage hovered = Shot(square);
    EXPECT_EQ(hovered.pixel(1, 1), Rgb(DarkenColor(0xFF00FF00)));
    square.SetBgBitmap(Glyph(60, 60, kGlyphSquare));
    // The ground under the glyph is taken from the hovered shot made before the glyph was set, as
    // that pixel may fall on any stripe. The square is still hovered, so the two shots share their
    // darkened stripes.
    EXPECT_TRUE(Near(Shot(square).pixel(30, 20), Blend(kWhite, hovered.pixel(30, 20), kGlyphAlpha)));
}

TEST(PaintFlat, WideTilesCentreTheGlyphSquare)
{
    TFlatBtnVCL button;
    button.SetFlatBtnType(mtSmallDouble);
    button.SetBgBitmap(Glyph(60, 60, QRect(0, 0, 60, 60)));
    const QImage shot = Shot(button);
    const QRgb blue = Rgb(0xFF1BA1E2), glyph = Blend(kWhite, blue, kGlyphAlpha);
    // The 60 pixel square is centred in 130: (130 − 60) / 2 = 35, so it covers columns 35 to 94.
    // The four probes sit on both sides of its two edges.
    EXPECT_EQ(shot.pixel(34, 30), blue);
    EXPECT_TRUE(Near(shot.pixel(35, 30), glyph));
    EXPECT_TRUE(Near(shot.pixel(94, 30), glyph));
    EXPECT_EQ(shot.pixel(95, 30), blue);

    // A glyph of another size is stretched into the square: its left half fills the square's.
    button.SetBgBitmap(Glyph(130, 60, QRect(0, 0, 65, 60)));
    // Columns 0 to 64 of the 130 are opaque and shrink to 0 to 29 of the 60. Offset 10 is
    // therefore ink and offset 50 is ground. Had the bitmap been cropped instead, offset 50 would
    // be ink as well.
    const QImage stretched = Shot(button);
    EXPECT_TRUE(Near(stretched.pixel(35 + 10, 30), glyph));
    EXPECT_EQ(stretched.pixel(35 + 50, 30), blue);
}

TEST(PaintIOS, GlyphIsGreyFromTheLuminanceOrTheForegroundWhenActive)
{
    const struct {
        TFlatBtnType Type;
        // A ground brighter than 178.5 takes the 2d form: for 0xFFC7C7CC d is about 21, giving the
        // dark grey 42. A darker one takes the other: for the blue d is about −50, and 255 − 25 =
        // 230.
        int Grey; // 255 − Trunc(−d / 2) or Trunc(2d), d = luminance − 178.5
    } cases[] = {{mtSmalliOS, 42}, {mtiOS, 42}, {mtSmalliOSDouble, 230}};
    for (const auto& c : cases) {
        TFlatBtnVCL button;
        button.SetFlatBtnType(c.Type);
        // Zero for the two square styles and 35 for the wide one, where the glyph square is
        // centred as on the flat tiles.
        const int H = button.height(), left = (button.width() - H) / 2;
        button.SetBgBitmap(Glyph(H, H, kGlyphSquare));
        // Compared exactly, unlike on the flat tiles: the iOS glyph is drawn in its full colour
        // without mixing in the ground.
        EXPECT_EQ(Shot(button).pixel(left + 30, 20), qRgb(c.Grey, c.Grey, c.Grey)) << c.Type;
        EXPECT_EQ(Shot(button).pixel(left + 5, 5), Rgb(button.bgColor())) << c.Type;
        Hover(button);
        const QImage active = Shot(button);
        // The default foreground colour. Hovering changes the glyph, while the fill stays as it
        // was.
        EXPECT_EQ(active.pixel(left + 30, 20), Rgb(0xFF34AADC)) << c.Type;
        EXPECT_EQ(active.pixel(button.width() - 2, 2), Rgb(button.bgColor())) << "no hover shade";
    }
    // A darker ground gets a lighter grey: 0xFF404040 has luminance 64, so 255 − Trunc(57.25).
    TFlatBtnVCL dark;
    dark.SetFlatBtnType(mtSmalliOS);
    dark.SetBgColor(0xFF404040);
    dark.SetBgBitmap(Glyph(60, 60, kGlyphSquare));
    EXPECT_EQ(Shot(dark).pixel(30, 20), qRgb(198, 198, 198));
}

TEST(PaintIOS, ToggleModeMakesAHoveredDownButtonLookInactive)
{
    const struct {
        // Without Toggle the button is active when it is down or hovered. With Toggle it is active
        // when exactly one of the two holds, so hovering previews the state a click would lead to;
        // a press makes it active regardless.
        bool Toggle, Down, Hovered, Pressed, Active;
    } cases[] = {
        {false, false, false, false, false}, {false, false, true, false, true}, {false, true, false, false, true},
        {false, true, true, false, true},    {true, false, false, false, false}, {true, false, true, false, true},
        {true, true, false, false, true},    {true, true, true, false, false},   {true, true, true, true, true},
    };
    for (const auto& c : cases) {
        TFlatBtnVCL button;
        button.SetFlatBtnType(mtSmalliOS);
        button.SetBgBitmap(Glyph(60, 60, QRect(0, 0, 60, 60)));
        button.SetIsToggle(c.Toggle);
        button.SetDown(c.Down);
        // Pressed is tested first because Press() already includes the hover.
        if (c.Pressed)
            Press(button);
        else if (c.Hovered)
            Hover(button);
        const QRgb expected = c.Active ? Rgb(0xFF34AADC) : qRgb(42, 42, 42);
        EXPECT_EQ(Shot(button).pixel(30, 30), expected)
            << "toggle " << c.Toggle << " down " << c.Down << " hovered " << c.Hovered << " pressed " << c.Pressed;
    }
}

TEST(PaintIOS, ColourDotFillsItsBox)
{
    const struct {
        TFlatBtnType Type;
        bool Pressed;
        // The box runs from a tenth to a fifth of the height: 6 to 12 at 60 and 9 to 18 at 90. A
        // press moves it by 2, like the rest of the content.
        int Lo, Hi; // the box from (Lo, Lo) to (Hi, Hi), right and bottom excluded
    } cases[] = {{mtSmalliOS, false, 6, 12}, {mtSmalliOS, true, 8, 14}, {mtiOS, false, 9, 18}};
    for (const auto& c : cases) {
        TFlatBtnVCL button;
        button.SetFlatBtnType(c.Type);
        button.SetIsColorDot(true);
        if (c.Pressed)
            Press(button);
        const QImage shot = Shot(button);
        const QRgb ground = Rgb(0xFFC7C7CC), dot = Rgb(0xFF34AADC);
        const int mid = (c.Lo + c.Hi) / 2;
        EXPECT_EQ(shot.pixel(mid, mid), dot) << c.Type;
        EXPECT_EQ(shot.pixel(c.Lo - 1, mid), ground);
        EXPECT_EQ(shot.pixel(c.Hi, mid), ground);
        EXPECT_EQ(shot.pixel(mid, c.Lo - 1), ground);
        EXPECT_EQ(shot.pixel(mid, c.Hi), ground);
        // Edge pixels may be only partly covered by the round dot, so they need only differ from
        // the ground. With the ground checks one pixel further out, this fixes the box's size on
        // all four sides.
        EXPECT_NE(shot.pixel(c.Lo, mid), ground) << "the dot reaches its box's edge";
        EXPECT_NE(shot.pixel(c.Hi - 1, mid), ground);
    }
    // Pixel (9, 9) is the middle of the unpressed dot's box at this size.
    TFlatBtnVCL plain;
    plain.SetFlatBtnType(mtSmalliOS);
    EXPECT_EQ(Shot(plain).pixel(9, 9), Rgb(0xFFC7C7CC)) << "no dot unless asked";
}

TEST(PaintIOS, CaptionIsCentredInTheInkColour)
{
    for (bool hovered : {false, true}) {
        TFlatBtnVCL button;
        button.SetFlatBtnType(mtSmalliOSDouble);
        button.SetText(u"\u2588\u2588\u2588");
        if (hovered)
            Hover(button);
        const QImage shot = Shot(button);
        const QRgb ground = Rgb(0xFF1BA1E2);
        const QRect ink = InkBox(shot, QRect(0, 0, 130, 60), ground);
        ASSERT_FALSE(ink.isEmpty());
        // Half of the 130 pixel width; the flat painter would put the caption at the left margin
        // instead.
        EXPECT_NEAR(ink.center().x(), 65, 2);
        EXPECT_NEAR(ink.bottom(), 60 - 3 - 1, 1) << "a full block reaches the cell's bottom";
        // The caption takes the same colours as the glyph: the grey 230 worked out from the blue's
        // luminance, or the foreground while hovered.
        EXPECT_TRUE(Near(Ink(shot, ink, ground), hovered ? Rgb(0xFF34AADC) : qRgb(230, 230, 230), 2));
    }
}

TEST(PaintIOS, DisabledGetsAVeilOfTheGround)
{
    TFlatBtnVCL button;
    button.SetFlatBtnType(mtSmalliOS);
    button.SetBgBitmap(Glyph(60, 60, kGlyphSquare));
    button.setEnabled(false);
    const QImage shot = Shot(button);
    const QRgb ground = Rgb(0xFFC7C7CC);
    // The ground is laid over the glyph at 127 / 255, about half. Red becomes (199 · 127 + 42 ·
    // 128) / 255 = 120.2, so the glyph fades towards the tile and is not darkened as on the flat
    // ones.
    EXPECT_TRUE(Near(shot.pixel(30, 20), Blend(ground, qRgb(42, 42, 42), 127)));
    // Ground laid over ground gives the ground again, so the veil shows only where something was
    // drawn.
    EXPECT_TRUE(Near(shot.pixel(5, 5), ground));
}

TEST(PaintIOS, AGroundEqualToTheForegroundShowsOnlyTheFill)
{
    TFlatBtnVCL button;
    button.SetFlatBtnType(mtSmalliOS);
    // Equal to the default foreground, which this test leaves unset.
    button.SetBgColor(0xFF34AADC);
    button.SetBgBitmap(Glyph(60, 60, QRect(0, 0, 60, 60)));
    button.SetText(u"Caption");
    button.SetIsColorDot(true);
    // Glyph, caption, dot, Down and the disabled state are combined so that a part still being
    // drawn in another colour shows up. Without the special case an inactive glyph would be grey,
    // but Down alone makes it active and so the same colour as the fill.
    button.SetDown(true);
    button.setEnabled(false);
    const QImage shot = Shot(button);
    // Exact comparison of all 3600 pixels; the assertion ends the test at the first mismatch.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(shot.pixel(x, y), Rgb(0xFF34AADC)) << x << "," << y;
}

} // namespace
} // namespace sonimage::controls
