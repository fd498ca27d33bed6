// The title picture judged by its drawn pixels: where each text lands, how the title is
// scaled, and that Japanese text is drawn with real glyphs.
#include "imaging/resample/Resampler.h"
#include "title/TitleComposition.h"

#include "settings/Fonts.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

using namespace sonimage;
using namespace sonimage::workflow;
using imaging::TQVBitmap;

namespace {

// A picture of one colour, opaque, as a decoded JPEG arrives.
TQVBitmap Plain(int Width, int Height, uint32_t Bgra = 0xFFFFFFFF)
{
    TQVBitmap b;
    b.SetAlphaFormat(imaging::afIgnored);
    b.SetSize(Width, Height);
    for (int y = 0; y < Height; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(b.ScanLine(y)), Width, Bgra);
    return b;
}

uint32_t Pixel(const TQVBitmap& b, int x, int y)
{
    uint32_t v;
    std::memcpy(&v, b.ScanLine(y) + size_t(x) * 4, 4);
    return v;
}

// The bounding box (edges exclusive on the right and bottom) of the pixels in a region that
// text darkened on a white ground; empty when nothing was drawn there.
struct Box {
    int Left = INT_MAX, Top = INT_MAX, Right = INT_MIN, Bottom = INT_MIN;
    bool Empty() const { return Left > Right; }
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    double CentreX() const { return (Left + Right) / 2.0; }
    double CentreY() const { return (Top + Bottom) / 2.0; }
};

Box DrawnBox(const TQVBitmap& b, int Top, int Bottom, int Left = 0, int Right = -1)
{
    if (Right < 0)
        Right = b.Width();
    Box box;
    for (int y = Top; y < Bottom; ++y)
        for (int x = Left; x < Right; ++x)
            if ((Pixel(b, x, y) & 0xFF) < 160) {
                box.Left = std::min(box.Left, x);
                box.Right = std::max(box.Right, x + 1);
                box.Top = std::min(box.Top, y);
                box.Bottom = std::max(box.Bottom, y + 1);
            }
    return box;
}

bool SamePixels(const TQVBitmap& a, const TQVBitmap& b)
{
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::memcmp(a.Bits(), b.Bits(), a.BytesPerLine() * size_t(a.Height())) == 0;
}

TQVBitmap Compose(const TQVBitmap& Ground, std::u16string_view Title, std::u16string_view Artist,
                  std::u16string_view Comment, TSetup Setup = {0, kDefaultFontName})
{
    TQVBitmap out;
    ComposeTitleImage(Ground, out, Setup, Title, Artist, Comment);
    return out;
}

TEST(TitleGeometry, BandsOfEveryVideoSize)
{
    const struct {
        int W, H, m, f, b, a, c;
    } cases[] = {
        {1280, 720, 80, 64, 180, 1120, 540},
        {854, 480, 53, 43, 120, 748, 360},
        {640, 360, 40, 32, 90, 560, 270},
        {426, 240, 27, 21, 60, 372, 180},
        {1920, 1080, 120, 96, 270, 1680, 810},
        {1080, 1080, 68, 54, 270, 944, 810}, // 67.5 rounds to the even 68
        {1080, 1920, 68, 54, 480, 944, 1440},
    };
    for (const auto& c : cases) {
        const TTitleGeometry g = TitleGeometry(c.W, c.H);
        EXPECT_EQ(g.Margin, c.m) << c.W;
        EXPECT_EQ(g.FontHeight, c.f) << c.W;
        EXPECT_EQ(g.BandHeight, c.b) << c.W;
        EXPECT_EQ(g.TextWidth, c.a) << c.W;
        EXPECT_EQ(g.CommentTop, c.c) << c.W;
    }
}

TEST(TitleLines, BreaksAndTheTrailingBreakRule)
{
    using L = std::vector<std::u16string>;
    const struct {
        std::u16string title;
        L lines;
    } cases[] = {
        {u"", {}},
        {u"One", {u"One"}},
        {u"One\r\n", {u"One"}},
        {u"\r\n", {u""}},
        {u"\n", {u""}},
        {u"\r\n\r\n", {u"", u""}},
        {u"A\r\nB", {u"A", u"B"}},
        {u"A\nB\rC", {u"A", u"B", u"C"}},
        {u"A\n\rB", {u"A", u"", u"B"}},   // LF CR is two breaks
        {u"A\r\r\nB", {u"A", u"", u"B"}}, // a lone CR, then CR LF
        {u"A\r\nB\n", {u"A", u"B"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitTitleLines(c.title), c.lines) << c.lines.size();
}

TEST(TitleComposition, TextsLandInTheirBandsAt1280x720)
{
    const TQVBitmap ground = Plain(1280, 720);
    const TQVBitmap out = Compose(ground, u"A Long Song Title Here", u"Artist Name", u"a comment");
    ASSERT_EQ(out.Width(), 1280);
    ASSERT_EQ(out.Height(), 720);

    // Artist: right-aligned on the right margin, vertically centred in the top band.
    const Box artist = DrawnBox(out, 0, 180);
    ASSERT_FALSE(artist.Empty());
    EXPECT_LE(artist.Right, 1200);
    EXPECT_GE(artist.Right, 1188);
    EXPECT_NEAR(artist.CentreY(), 90, 12);
    EXPECT_LT(artist.Height(), 64);

    // Title: centred in the middle band, scaled up so that it fills the text width.
    const Box title = DrawnBox(out, 180, 540);
    ASSERT_FALSE(title.Empty());
    EXPECT_NEAR(title.CentreX(), 640, 4);
    EXPECT_NEAR(title.CentreY(), 360, 16);
    EXPECT_GE(title.Width(), 1080);
    EXPECT_LE(title.Width(), 1120);
    EXPECT_GT(title.Height(), 64);

    // Comment: centred in the bottom band at the base height.
    const Box comment = DrawnBox(out, 540, 720);
    ASSERT_FALSE(comment.Empty());
    EXPECT_NEAR(comment.CentreX(), 640, 4);
    EXPECT_NEAR(comment.CentreY(), 630, 12);
    EXPECT_LT(comment.Height(), 64);

    // The source is not touched, and nothing is drawn where no text belongs.
    EXPECT_TRUE(SamePixels(ground, Plain(1280, 720)));
    EXPECT_TRUE(SamePixels(Compose(ground, u"", u"", u""), ground));
}

TEST(TitleComposition, AShortTitleIsCappedAtOneBand)
{
    const TQVBitmap out = Compose(Plain(1280, 720), u"Hi", u"", u"");
    const Box title = DrawnBox(out, 0, 720);
    ASSERT_FALSE(title.Empty());
    // A cell of 180 pixels: capitals about two thirds of it, far from the 1120 pixels of width.
    EXPECT_GT(title.Height(), 100);
    EXPECT_LE(title.Height(), 180);
    EXPECT_LT(title.Width(), 600);
    EXPECT_GE(title.Top, 180);
    EXPECT_LE(title.Bottom, 540);
}

// The runs of rows with ink between Top and Bottom: the number of text lines drawn there.
int InkLines(const TQVBitmap& b, int Top, int Bottom)
{
    int lines = 0;
    bool inLine = false;
    for (int y = Top; y < Bottom; ++y) {
        const bool ink = !DrawnBox(b, y, y + 1).Empty();
        lines += ink && !inLine;
        inLine = ink;
    }
    return lines;
}

// Words up to Length characters.
std::u16string Words(size_t Length)
{
    const std::u16string words = u"Recorded live at the seaside, mixed at night, mastered in the morning by the "
                                 u"whole band together with friends who came along for the ride; thanks to everyone "
                                 u"who listened, sang, clapped and stayed until the very last note of the encore. ";
    std::u16string text;
    while (text.size() < Length)
        text += words;
    text.resize(Length);
    while (text.back() == u' ')
        text.pop_back();
    return text;
}

// A comment or artist too wide for its band at the base height shows its start: smaller on
// one line, else on two, else two with an ellipsis; never cut at the margins.
TEST(TitleComposition, LongBandTextsShowTheirStartInsideTheMargins)
{
    struct Case {
        int32_t Size;
        size_t Length;
        int Lines;
        bool Ended; // the end is left out (an ellipsis)
    };
    const Case cases[] = {
        {0, 45, 1, false}, {0, 80, 2, false}, {0, 250, 2, true},  {3, 250, 2, true},
        {4, 250, 2, true}, {5, 250, 2, true}, {6, 250, 2, true},  {6, 60, 1, false},
    };
    for (const Case& c : cases) {
        for (const bool artist : {false, true}) {
            SCOPED_TRACE(testing::Message() << "size " << c.Size << ", " << c.Length << " characters, "
                                            << (artist ? "artist" : "comment"));
            const TVideoSize size = VideoSizes[c.Size];
            const TTitleGeometry g = TitleGeometry(size.Width, size.Height);
            const TSetup setup{c.Size, u"DejaVu Sans"};
            const int top = artist ? 0 : g.CommentTop, bottom = artist ? g.BandHeight : g.Height;
            const auto compose = [&](const std::u16string& Text) {
                return artist ? Compose(Plain(size.Width, size.Height), u"", Text, u"", setup)
                              : Compose(Plain(size.Width, size.Height), u"", u"", Text, setup);
            };
            const std::u16string text = Words(c.Length);
            const TQVBitmap out = compose(text);
            const Box drawn = DrawnBox(out, top, bottom);
            ASSERT_FALSE(drawn.Empty());
            // Whole letters: no ink on the margins' own columns, where a clipped letter ends.
            EXPECT_GT(drawn.Left, g.Margin);
            EXPECT_LT(drawn.Right, g.Width - g.Margin);
            EXPECT_EQ(InkLines(out, top, bottom), c.Lines);
            const int smallest = std::max(int(std::nearbyint(g.FontHeight * 0.6)), 10);
            // A line's capitals are about 0.55 of the cell: the smallest cell still shows.
            EXPECT_GE(drawn.Height(), c.Lines * smallest / 2);
            EXPECT_LE(drawn.Height(), c.Lines * g.FontHeight);

            // The first word is drawn: changing it changes the picture.
            std::u16string otherStart = text;
            otherStart.replace(0, 8, u"Captured");
            EXPECT_FALSE(SamePixels(out, compose(otherStart)));
            // The last word shows only when the whole text does.
            std::u16string otherEnd = text;
            otherEnd.replace(otherEnd.size() - 3, 3, u"XYZ");
            EXPECT_EQ(SamePixels(out, compose(otherEnd)), c.Ended);
        }
    }
}

TEST(TitleComposition, TwoTitleLinesMeetAtTheCentreLine)
{
    const TQVBitmap out = Compose(Plain(1280, 720), u"Upper\r\nThe lower line is wider", u"", u"");
    const Box upper = DrawnBox(out, 180, 360), lower = DrawnBox(out, 360, 540);
    ASSERT_FALSE(upper.Empty());
    ASSERT_FALSE(lower.Empty());
    // The first line rests on y 360 (its baseline a descent above), the second hangs from it.
    EXPECT_LE(upper.Bottom, 360);
    EXPECT_GE(upper.Bottom, 360 - 30);
    EXPECT_GE(lower.Top, 360);
    EXPECT_LE(lower.Top, 360 + 30);
    // The height comes from the wider second line, which fills the text width.
    EXPECT_NEAR(lower.CentreX(), 640, 4);
    EXPECT_GE(lower.Width(), 1060);
    EXPECT_LE(lower.Width(), 1120);
    EXPECT_NEAR(upper.CentreX(), 640, 4);
    EXPECT_LT(upper.Width(), lower.Width() / 2);
}

TEST(TitleComposition, ThirdLineAndEmptyLinesDrawNothing)
{
    const TQVBitmap ground = Plain(1280, 720);
    EXPECT_TRUE(SamePixels(Compose(ground, u"One\nTwo\nThree", u"", u""), Compose(ground, u"One\r\nTwo", u"", u"")));
    EXPECT_FALSE(SamePixels(Compose(ground, u"One\nTwo\nThree", u"", u""), ground));
    // Two empty lines: nothing visible.
    EXPECT_TRUE(SamePixels(Compose(ground, u"\r\n\r\n", u"", u""), ground));
}

TEST(TitleComposition, SmallerSizesScaleTheBands)
{
    const TQVBitmap out = Compose(Plain(854, 480), u"A Long Song Title Here", u"Artist", u"Comment",
                                  TSetup{1, kDefaultFontName});
    ASSERT_EQ(out.Width(), 854);
    const Box artist = DrawnBox(out, 0, 120), title = DrawnBox(out, 120, 360), comment = DrawnBox(out, 360, 480);
    EXPECT_LE(artist.Right, 854 - 53);
    EXPECT_GE(artist.Right, 854 - 53 - 10);
    EXPECT_NEAR(title.CentreX(), 427, 4);
    EXPECT_GE(title.Width(), 720);
    EXPECT_LE(title.Width(), 748);
    EXPECT_NEAR(comment.CentreY(), 420, 10);
}

// The darkened cells of each of Count equal columns of the drawn text (one per character),
// each cut to its own ink so that a shift of a pixel or two does not count.
std::vector<std::vector<bool>> CharacterColumns(const TQVBitmap& b, const Box& Drawn, int Count)
{
    std::vector<std::vector<bool>> columns;
    const int step = Drawn.Width() / Count;
    for (int i = 0; i < Count; ++i) {
        const Box ink = DrawnBox(b, Drawn.Top, Drawn.Bottom, Drawn.Left + i * step, Drawn.Left + (i + 1) * step);
        std::vector<bool> cells;
        for (int y = 0; y < Drawn.Height(); ++y)
            for (int x = 0; x < step; ++x) {
                const int px = ink.Left + x, py = ink.Top + y;
                cells.push_back(!ink.Empty() && px < b.Width() && py < b.Height() && (Pixel(b, px, py) & 0xFF) < 160);
            }
        columns.push_back(cells);
    }
    return columns;
}

// The share of cells in which two columns differ: boxes for missing glyphs all look alike,
// real glyphs do not.
double Unlikeness(const std::vector<bool>& a, const std::vector<bool>& b)
{
    size_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differ += a[i] != b[i];
    return double(differ) / double(a.size());
}

double LeastUnlikeness(const std::vector<std::vector<bool>>& Columns)
{
    double least = 1.0;
    for (size_t i = 0; i < Columns.size(); ++i)
        for (size_t j = i + 1; j < Columns.size(); ++j)
            least = std::min(least, Unlikeness(Columns[i], Columns[j]));
    return least;
}

// Pictures with alpha get the same texts as opaque ones: an opaque picture marked as having
// alpha gets them in the same places and stays opaque (opaque pictures take Qt's gamma-corrected
// text edges, so edge pixels differ by a few levels), and on a clear picture the texts come out
// black with their coverage as alpha.
TEST(TitleComposition, PicturesWithAlphaGetTheSameTexts)
{
    const TSetup setup{0, u"DejaVu Sans"};
    const TQVBitmap opaque = Plain(1280, 720);
    TQVBitmap marked = opaque;
    marked.SetAlphaFormat(imaging::afDefined);
    TQVBitmap viaOpaque, viaAlpha;
    ComposeTitleImage(opaque, viaOpaque, setup, u"Night Drive\r\nto the Sea", u"The Band", u"Live, 2024");
    ComposeTitleImage(marked, viaAlpha, setup, u"Night Drive\r\nto the Sea", u"The Band", u"Live, 2024");
    for (const auto& [top, bottom] : {std::pair{0, 180}, std::pair{180, 360}, std::pair{360, 540}, std::pair{540, 720}}) {
        const Box a = DrawnBox(viaOpaque, top, bottom), b = DrawnBox(viaAlpha, top, bottom);
        ASSERT_FALSE(a.Empty());
        EXPECT_NEAR(a.Left, b.Left, 1);
        EXPECT_NEAR(a.Right, b.Right, 1);
        EXPECT_NEAR(a.Top, b.Top, 1);
        EXPECT_NEAR(a.Bottom, b.Bottom, 1);
    }
    int maxDiff = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) {
            const uint32_t a = Pixel(viaOpaque, x, y), b = Pixel(viaAlpha, x, y);
            ASSERT_EQ(b >> 24, 0xFFu) << x << "," << y;
            for (int shift = 0; shift < 24; shift += 8)
                maxDiff = std::max(maxDiff, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        }
    EXPECT_LE(maxDiff, 24);

    TQVBitmap clear;
    clear.SetSize(1280, 720); // afDefined, every byte 0
    TQVBitmap onClear;
    ComposeTitleImage(clear, onClear, setup, u"Night Drive", u"The Band", u"Live, 2024");
    int covered = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) {
            const uint32_t p = Pixel(onClear, x, y);
            ASSERT_EQ(p & 0xFFFFFF, 0u) << x << "," << y;
            covered += (p >> 24) != 0;
        }
    EXPECT_GT(covered, 10000);
}

TEST(TitleComposition, JapaneseTextIsDrawnWithGlyphs)
{
    const std::u16string text = u"夜明けの歌";
    const TQVBitmap ground = Plain(1280, 720);
    const TQVBitmap out = Compose(ground, text, u"", u"");
    const Box drawn = DrawnBox(out, 180, 540);
    ASSERT_FALSE(drawn.Empty());
    EXPECT_GT(drawn.Height(), 120); // short: capped at the band height

    // The same text in a face without Japanese glyphs and without Qt's fallback: boxes.
    TQVBitmap boxes = ground;
    QImage canvas = WrapBitmap(boxes);
    QFont font = FontForCellHeight(QStringLiteral("DejaVu Sans"), 180);
    font.setStyleStrategy(QFont::NoFontMerging);
    {
        QPainter painter(&canvas);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(80, 180, 1120, 360), Qt::AlignCenter | Qt::TextSingleLine,
                         QString::fromStdU16String(text));
    }
    const Box boxDrawn = DrawnBox(boxes, 180, 540);
    ASSERT_FALSE(boxDrawn.Empty());
    EXPECT_FALSE(SamePixels(out, boxes));

    const double glyphs = LeastUnlikeness(CharacterColumns(out, drawn, 5));
    const double missing = LeastUnlikeness(CharacterColumns(boxes, boxDrawn, 5));
    EXPECT_GT(glyphs, 0.1) << "two characters look alike";
    EXPECT_LT(missing, 0.01) << "the boxes should look alike";
}

TEST(Preview, FillCentringAndTies)
{
    const TQVBitmap red = Plain(1280, 720, 0xFFFF0000);
    const QRgb grey = qRgb(0xEE, 0xEE, 0xEE), redRgb = qRgb(0xFF, 0, 0);

    // Height limits: 336 × 189 at x round(332 / 2) = 166 ...
    QImage p = RenderPreview(red, 668, 189);
    ASSERT_EQ(p.size(), QSize(668, 189));
    EXPECT_EQ(p.pixel(165, 90), grey);
    EXPECT_EQ(p.pixel(166, 0), redRgb);
    EXPECT_EQ(p.pixel(501, 188), redRgb);
    EXPECT_EQ(p.pixel(502, 90), grey);
    // ... and at round(333 / 2) = 166, a tie rounded to even.
    p = RenderPreview(red, 669, 189);
    EXPECT_EQ(p.pixel(165, 90), grey);
    EXPECT_EQ(p.pixel(166, 90), redRgb);
    EXPECT_EQ(p.pixel(501, 90), redRgb);
    EXPECT_EQ(p.pixel(502, 90), grey);

    // Width limits: 300 × round(168.75) = 169 at y round(231 / 2) = 116.
    p = RenderPreview(red, 300, 400);
    EXPECT_EQ(p.pixel(150, 115), grey);
    EXPECT_EQ(p.pixel(0, 116), redRgb);
    EXPECT_EQ(p.pixel(299, 284), redRgb);
    EXPECT_EQ(p.pixel(150, 285), grey);

    // Equal limits: the height decides and the picture fills the surface; scaled up too.
    p = RenderPreview(Plain(200, 100, 0xFFFF0000), 600, 300);
    EXPECT_EQ(p.pixel(0, 0), redRgb);
    EXPECT_EQ(p.pixel(599, 299), redRgb);

    // Nothing to show: the grey surface alone.
    p = RenderPreview(TQVBitmap(), 50, 40);
    EXPECT_EQ(p.size(), QSize(50, 40));
    EXPECT_EQ(p.pixel(25, 20), grey);
    EXPECT_TRUE(RenderPreview(red, 0, 40).isNull());
}

TEST(Preview, ShowsThePictureScaledWithTheFastLinearFilter)
{
    TQVBitmap picture = Plain(1280, 720);
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x)
            reinterpret_cast<uint32_t*>(picture.ScanLine(y))[x] = 0xFF000000u | uint32_t(x * 7 % 256) << 16 | uint32_t(y * 3 % 256) << 8 | uint32_t((x ^ y) & 0xFF);
    TQVBitmap expected = picture;
    expected.Resample(336, 189, imaging::rfFastLinear);
    const QImage p = RenderPreview(picture, 668, 189);
    for (int y = 0; y < 189; ++y)
        for (int x = 0; x < 336; ++x)
            ASSERT_EQ(p.pixel(166 + x, y), Pixel(expected, x, y)) << x << "," << y;
}

TEST(Preview, TransparentPicturesShowTheGround)
{
    TQVBitmap clear;
    clear.SetSize(100, 100); // afDefined, every byte 0
    const QImage p = RenderPreview(clear, 100, 100);
    EXPECT_EQ(p.pixel(50, 50), qRgb(0xEE, 0xEE, 0xEE));
}

// Partly transparent pictures blend over the ground exactly as Qt draws the scaled picture.
TEST(Preview, TranslucentPicturesBlendAsQtDrawsThem)
{
    TQVBitmap picture = Plain(1280, 720);
    picture.SetAlphaFormat(imaging::afDefined);
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x)
            reinterpret_cast<uint32_t*>(picture.ScanLine(y))[x] =
                uint32_t((x + y) % 256) << 24 | uint32_t(x * 7 % 256) << 16 | uint32_t(y * 3 % 256) << 8 | uint32_t((x ^ y) & 0xFF);
    ASSERT_EQ(picture.AlphaFormat(), imaging::afDefined);
    TQVBitmap scaled;
    scaled.SetAlphaFormat(imaging::afDefined);
    imaging::ResampleToBitmap(picture, scaled, 336, 189, imaging::rfFastLinear);
    ASSERT_EQ(scaled.AlphaFormat(), imaging::afDefined);
    QImage expected(668, 189, QImage::Format_RGB32);
    expected.fill(QColor(0xEE, 0xEE, 0xEE));
    {
        QPainter painter(&expected);
        painter.drawImage(166, 0, WrapBitmap(std::as_const(scaled)));
    }
    const QImage p = RenderPreview(picture, 668, 189);
    ASSERT_EQ(p.size(), expected.size());
    for (int y = 0; y < 189; ++y)
        for (int x = 0; x < 668; ++x)
            ASSERT_EQ(p.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
}

TEST(FitToVideoSize, ASquarePictureIsStretchedToTheVideoShape)
{
    TQVBitmap square = Plain(300, 300, 0xFF0000FF); // left half blue, right half red
    for (int y = 0; y < 300; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(square.ScanLine(y)) + 150, 150, 0xFFFF0000);
    TQVBitmap fitted;
    FitToVideoSize(square, fitted, TSetup{0, kDefaultFontName});
    EXPECT_EQ(fitted.Width(), 1280);
    EXPECT_EQ(fitted.Height(), 720);
    EXPECT_EQ(Pixel(fitted, 600, 360), 0xFF0000FFu);
    EXPECT_EQ(Pixel(fitted, 680, 360), 0xFFFF0000u);
    FitToVideoSize(square, fitted, TSetup{3, kDefaultFontName});
    EXPECT_EQ(fitted.Width(), 426);
    EXPECT_EQ(fitted.Height(), 240);
    // Refitted from the picture as loaded, not from the previous fit.
    TQVBitmap again;
    FitToVideoSize(square, again, TSetup{3, kDefaultFontName});
    EXPECT_TRUE(SamePixels(fitted, again));
}

TEST(LoadPictureFile, AFailedLoadKeepsThePictureAnUnknownKindEmptiesIt)
{
    test::TempDir dir;
    Plain(64, 32, 0xFF112233).SaveToFile(dir / "good.png");
    test::WriteFileBytes(dir / "broken.jpg", "not a jpeg");
    test::WriteFileBytes(dir / "picture.gif", "GIF89a");

    TQVBitmap picture;
    LoadPictureFile(dir / "good.png", picture);
    ASSERT_EQ(picture.Width(), 64);
    EXPECT_EQ(Pixel(picture, 10, 10), 0xFF112233u);
    EXPECT_ANY_THROW(LoadPictureFile(dir / "broken.jpg", picture));
    EXPECT_EQ(picture.Width(), 64);
    EXPECT_EQ(Pixel(picture, 10, 10), 0xFF112233u);
    LoadPictureFile(dir / "picture.gif", picture);
    EXPECT_TRUE(picture.Empty());
}

} // namespace
