#include "title/TitleComposition.h"

#include "imaging/resample/Resampler.h"
#include "settings/Fonts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRect>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace sonimage::workflow {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the bitmap's BGRA bytes are Qt's 32-bit pixels only on little-endian");

namespace {

using imaging::TBitmap;
using imaging::TQVBitmap;

// Round to nearest with ties to even, the rounding of every computed size here.
int RoundEven(double Value)
{
    return int(std::nearbyint(Value));
}

QImage::Format QtFormatOf(const TBitmap& Bitmap)
{
    if (Bitmap.PixelFormat() == imaging::pf24bit)
        return QImage::Format_BGR888;
    switch (Bitmap.AlphaFormat()) {
    case imaging::afDefined: return QImage::Format_ARGB32;
    case imaging::afPremultiplied: return QImage::Format_ARGB32_Premultiplied;
    default: return QImage::Format_RGB32;
    }
}

// One line of text, as the single-line drawing shows it: line breaks do not break it.
QString SingleLine(std::u16string_view Text)
{
    QString line = QString::fromUtf16(Text.data(), qsizetype(Text.size()));
    for (QChar& c : line)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    return line;
}

QRect RectFromEdges(int Left, int Top, int Right, int Bottom)
{
    return QRect(Left, Top, Right - Left, Bottom - Top);
}

// x * f / 255 for bytes, rounded to nearest.
inline uint32_t MulDiv255(uint32_t x, uint32_t f)
{
    const uint32_t t = x * f + 128;
    return (t + (t >> 8)) >> 8;
}

// How the texts of one band are drawn: their colour and, for the automatic colour, an
// outline in the other one.
struct TTextInk {
    QColor Fill = Qt::black;
    bool Outlined = false;
    QColor Outline;
};

// WCAG 2 relative luminance of an sRGB byte's channel, by table.
const std::array<double, 256>& LinearLevels()
{
    static const std::array<double, 256> levels = [] {
        std::array<double, 256> t{};
        for (int v = 0; v < 256; ++v) {
            const double s = v / 255.0;
            t[size_t(v)] = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return levels;
}

// The mean relative luminance of the picture inside Rect, from a grid of about 64 × 32 samples.
double MeanLuminance(const QImage& Picture, const QRect& Rect)
{
    const QRect r = Rect.intersected(Picture.rect());
    if (r.isEmpty())
        return 1.0;
    const auto& lin = LinearLevels();
    const int stepX = std::max(1, r.width() / 64), stepY = std::max(1, r.height() / 32);
    double sum = 0;
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); y += stepY)
        for (int x = r.left(); x <= r.right(); x += stepX) {
            const QRgb c = Picture.pixel(x, y);
            sum += 0.2126 * lin[size_t(qRed(c))] + 0.7152 * lin[size_t(qGreen(c))] + 0.0722 * lin[size_t(qBlue(c))];
            ++count;
        }
    return sum / count;
}

// Black or white, whichever stands out more against the band's mean luminance (by the WCAG
// contrast ratio: white wins below about 0.18), outlined in the other when automatic.
TTextInk InkFor(int32_t TextColour, const QImage& Picture, const QRect& Band)
{
    TTextInk ink;
    if (TextColour == tcWhite) {
        ink.Fill = Qt::white;
    } else if (TextColour == tcAuto) {
        const double l = MeanLuminance(Picture, Band);
        const bool white = 1.05 / (l + 0.05) > (l + 0.05) / 0.05;
        ink.Fill = white ? Qt::white : Qt::black;
        ink.Outlined = true;
        ink.Outline = white ? Qt::black : Qt::white;
    }
    return ink;
}

// The ring and letters of one outlined text as a premultiplied image, and where it goes.
struct TOutlinedText {
    QRect Area;
    QImage Layer;
};

// Its letters' path placed as the single-line drawing places it in its rectangle, rendered
// once as coverage; a ring of the other colour around the letters (full within the radius,
// fading over the next pixel) by a 3-4 chamfer distance of that coverage (within 8 % of the
// true distance), which closes at every inner corner, where a stroked path leaves holes;
// then the letters over the ring, clipped to the rectangle.
TOutlinedText RenderOutlinedText(const QFont& Font, QPaintDevice* Device, const QRect& Rect, int Alignment,
                                 const QString& Text, const TTextInk& Ink)
{
    const QFontMetricsF metrics(Font, Device);
    const double width = metrics.horizontalAdvance(Text);
    double x0 = Rect.left() + (Rect.width() - width) / 2.0;
    if (Alignment & Qt::AlignRight)
        x0 = Rect.left() + Rect.width() - width;
    double baseline = Rect.top() + (Rect.height() - metrics.ascent() - metrics.descent()) / 2.0 + metrics.ascent();
    if (Alignment & Qt::AlignTop)
        baseline = Rect.top() + metrics.ascent();
    else if (Alignment & Qt::AlignBottom)
        baseline = Rect.top() + Rect.height() - metrics.descent();
    QPainterPath path;
    path.addText(QPointF(x0, baseline), Font, Text);

    // Thin, but never under one and a half pixels, so every letter has a solid ring. It may
    // pass the band's edge where letters are cut there, so cut letters keep their ring too.
    const double radius = std::max(1.5, Font.pixelSize() / 24.0);
    const int grow = int(std::ceil(radius)) + 1;
    TOutlinedText result;
    result.Area = path.boundingRect().toAlignedRect().adjusted(-grow, -grow, grow, grow).intersected(
        Rect.adjusted(-grow, -grow, grow, grow).intersected(QRect(0, 0, Device->width(), Device->height())));
    const QRect area = result.Area;
    if (area.isEmpty())
        return result;
    const int w = area.width(), h = area.height();
    QImage mask(w, h, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter letters(&mask);
        letters.setRenderHint(QPainter::Antialiasing);
        letters.translate(-area.topLeft());
        letters.fillPath(path, Qt::black);
    }

    constexpr uint16_t kFar = 0xFFF0;
    std::vector<uint16_t> distance(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* m = mask.constScanLine(y);
        uint16_t* row = distance.data() + size_t(y) * size_t(w);
        const uint16_t* up = y > 0 ? row - w : nullptr;
        for (int x = 0; x < w; ++x) {
            unsigned v = m[x] >= 128 ? 0u : kFar;
            if (v != 0) {
                if (x > 0)
                    v = std::min<unsigned>(v, row[x - 1] + 3u);
                if (up) {
                    v = std::min<unsigned>(v, up[x] + 3u);
                    if (x > 0)
                        v = std::min<unsigned>(v, up[x - 1] + 4u);
                    if (x + 1 < w)
                        v = std::min<unsigned>(v, up[x + 1] + 4u);
                }
            }
            row[x] = uint16_t(v);
        }
    }
    // Ring coverage by distance (in thirds of a pixel), as a table.
    const int reach = int(std::ceil((radius + 1.0) * 3.0));
    std::vector<uchar> ringAlpha(size_t(reach) + 1);
    for (int v = 0; v <= reach; ++v)
        ringAlpha[size_t(v)] = uchar(std::lround(std::clamp(radius + 1.0 - v / 3.0, 0.0, 1.0) * 255));
    const QRgb fill = Ink.Fill.rgb(), outline = Ink.Outline.rgb();
    const QRect letters = Rect.translated(-area.topLeft());
    result.Layer = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = h - 1; y >= 0; --y) {
        const uchar* m = mask.constScanLine(y);
        uint16_t* row = distance.data() + size_t(y) * size_t(w);
        const uint16_t* down = y + 1 < h ? row + w : nullptr;
        auto* out = reinterpret_cast<QRgb*>(result.Layer.scanLine(y));
        const bool rowInRect = y >= letters.top() && y <= letters.bottom();
        for (int x = w - 1; x >= 0; --x) {
            unsigned v = row[x];
            if (v != 0) {
                if (x + 1 < w)
                    v = std::min<unsigned>(v, row[x + 1] + 3u);
                if (down) {
                    v = std::min<unsigned>(v, down[x] + 3u);
                    if (x + 1 < w)
                        v = std::min<unsigned>(v, down[x + 1] + 4u);
                    if (x > 0)
                        v = std::min<unsigned>(v, down[x - 1] + 4u);
                }
                row[x] = uint16_t(v);
            }
            const unsigned ring = std::max<unsigned>(v <= unsigned(reach) ? ringAlpha[v] : 0u, m[x]);
            const unsigned letter = rowInRect && x >= letters.left() && x <= letters.right() ? m[x] : 0u;
            // The letter over the ring, premultiplied.
            const unsigned under = ring * (255 - letter);
            const auto mix = [&](int f, int o) { return int((f * letter * 255 + o * under + 32512) / 65025); };
            out[x] = qRgba(mix(qRed(fill), qRed(outline)), mix(qGreen(fill), qGreen(outline)),
                           mix(qBlue(fill), qBlue(outline)), int((letter * 255 + under + 127) / 255));
        }
    }
    return result;
}

// Outlined texts of the last compositions: the window recomposes the same texts on every
// resize, and the ring is most of the cost; the picture beneath plays no part in it.
const TOutlinedText& CachedOutlinedText(const QFont& Font, QPaintDevice* Device, const QRect& Rect, int Alignment,
                                        const QString& Text, const TTextInk& Ink)
{
    struct TEntry {
        QString Key;
        TOutlinedText Text;
    };
    thread_local std::vector<TEntry> cache;
    const QString key = Font.key() + u'\x1f' + Text + u'\x1f' +
                        QString::asprintf("%d,%d,%d,%d,%d,%08x,%08x,%d,%d", Rect.left(), Rect.top(), Rect.width(),
                                          Rect.height(), Alignment, Ink.Fill.rgb(), Ink.Outline.rgb(), Device->width(),
                                          Device->height());
    for (size_t i = 0; i < cache.size(); ++i)
        if (cache[i].Key == key) {
            std::rotate(cache.begin(), cache.begin() + std::ptrdiff_t(i), cache.begin() + std::ptrdiff_t(i) + 1);
            return cache.front().Text;
        }
    constexpr size_t kKept = 8; // two title lines, artist and comment, of two compositions
    if (cache.size() == kKept)
        cache.pop_back();
    cache.insert(cache.begin(), TEntry{key, RenderOutlinedText(Font, Device, Rect, Alignment, Text, Ink)});
    return cache.front().Text;
}

void DrawOutlinedText(QPainter& Painter, const QRect& Rect, int Alignment, const QString& Text, const TTextInk& Ink)
{
    const TOutlinedText& text = CachedOutlinedText(Painter.font(), Painter.device(), Rect, Alignment, Text, Ink);
    if (text.Area.isEmpty())
        return;
    // Laid straight onto the picture when it is one of the two 32-bit formats drawn on here
    // (Qt's drawImage hands a picture this size to its thread pool); otherwise by Qt.
    QImage* device = Painter.device()->devType() == QInternal::Image ? static_cast<QImage*>(Painter.device()) : nullptr;
    const bool opaque = device && device->format() == QImage::Format_RGB32;
    if (!device || !(opaque || device->format() == QImage::Format_ARGB32_Premultiplied)) {
        Painter.drawImage(text.Area.topLeft(), text.Layer);
        return;
    }
    for (int y = 0; y < text.Area.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(text.Layer.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(device->scanLine(text.Area.top() + y)) + text.Area.left();
        for (int x = 0; x < text.Area.width(); ++x) {
            const QRgb s = src[x];
            const unsigned alpha = qAlpha(s);
            if (alpha == 0)
                continue;
            if (alpha == 255) {
                out[x] = s;
                continue;
            }
            const QRgb d = out[x];
            const unsigned keep = 255 - alpha;
            const auto over = [&](int from, int to) { return int(unsigned(from) + MulDiv255(unsigned(to), keep)); };
            out[x] = qRgba(over(qRed(s), qRed(d)), over(qGreen(s), qGreen(d)), over(qBlue(s), qBlue(d)),
                           opaque ? 255 : over(int(alpha), qAlpha(d)));
        }
    }
}

// Text drawn without background, on one line, clipped to its rectangle.
void DrawTextInRect(QPainter& Painter, const QRect& Rect, int Alignment, const QString& Text, const TTextInk& Ink)
{
    if (Text.isEmpty())
        return;
    if (Ink.Outlined) {
        DrawOutlinedText(Painter, Rect, Alignment, Text, Ink);
        return;
    }
    Painter.save();
    Painter.setPen(Ink.Fill);
    Painter.setClipRect(Rect);
    Painter.drawText(Rect, Alignment | Qt::TextSingleLine, Text);
    Painter.restore();
}

// How a band's text that is too wide for one line at the base height is shown, so that its
// start is always seen: smaller, down to a readable minimum; else on two lines; else the
// second line ends with an ellipsis.
struct TBandText {
    int CellHeight = 0;
    QString Line1;
    QString Line2; // empty: one line
};

// The readable minimum: three fifths of the base height, at least 10 pixels (or the base
// height where that is smaller).
int ReadableCellHeight(int BaseHeight)
{
    return std::max(RoundEven(BaseHeight * 0.6), std::min(BaseHeight, 10));
}

// Glyphs may reach a pixel past their advance; the room left for that keeps every letter
// whole inside the margins.
constexpr int kOverhangRoom = 2;

// Text broken at word boundaries (inside a word only where one word is wider than Width)
// into lines no wider than Width; at most MaxLines + 1 lines are made.
std::vector<QString> WrapText(const QString& Text, const QFont& Font, QPaintDevice* Device, int Width, int MaxLines)
{
    QTextLayout layout(Text, Font, Device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<QString> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(Width);
        if (int(lines.size()) > MaxLines)
            break;
        lines.push_back(Text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

// The largest height in Low..High for which Fits holds, else Low - 1; Fits holds for every
// height below one where it holds (text grows with its font), so halving finds it.
template <typename Predicate>
int LargestFitting(int Low, int High, Predicate Fits)
{
    int found = Low - 1;
    while (Low <= High) {
        const int h = Low + (High - Low) / 2;
        if (Fits(h)) {
            found = h;
            Low = h + 1;
        } else {
            High = h - 1;
        }
    }
    return found;
}

TBandText FitBandText(const QString& Text, const QString& Family, int BaseHeight, int Width, QPaintDevice* Device)
{
    if (Text.isEmpty() || QFontMetrics(FontForCellHeight(Family, BaseHeight), Device).horizontalAdvance(Text) <= Width)
        return {BaseHeight, Text, {}};
    const int room = std::max(1, Width - kOverhangRoom);
    const int smallest = ReadableCellHeight(BaseHeight);
    const int oneLine = LargestFitting(smallest, BaseHeight - 1, [&](int h) {
        return QFontMetrics(FontForCellHeight(Family, h), Device).horizontalAdvance(Text) <= room;
    });
    if (oneLine >= smallest)
        return {oneLine, Text, {}};
    const int twoLines = LargestFitting(smallest, BaseHeight, [&](int h) {
        return WrapText(Text, FontForCellHeight(Family, h), Device, room, 2).size() <= 2;
    });
    if (twoLines >= smallest) {
        const std::vector<QString> lines = WrapText(Text, FontForCellHeight(Family, twoLines), Device, room, 2);
        return {twoLines, lines[0].trimmed(), lines.size() > 1 ? lines[1].trimmed() : QString()};
    }
    const QFont font = FontForCellHeight(Family, smallest);
    const QString first = WrapText(Text, font, Device, room, 1)[0];
    const QString rest = Text.mid(first.size()).trimmed();
    return {smallest, first.trimmed(), QFontMetrics(font, Device).elidedText(rest, Qt::ElideRight, room)};
}

// The window recomposes the same texts on every resize; fitting a long one measures it at
// several heights, so the last few results are kept.
const TBandText& CachedBandText(const QString& Text, const QString& Family, int BaseHeight, int Width,
                                QPaintDevice* Device)
{
    struct TEntry {
        QString Key;
        TBandText Fitted;
    };
    thread_local std::vector<TEntry> cache;
    const QString key = Family + u'\x1f' + Text + u'\x1f' + QString::asprintf("%d,%d", BaseHeight, Width);
    for (size_t i = 0; i < cache.size(); ++i)
        if (cache[i].Key == key) {
            std::rotate(cache.begin(), cache.begin() + std::ptrdiff_t(i), cache.begin() + std::ptrdiff_t(i) + 1);
            return cache.front().Fitted;
        }
    constexpr size_t kKept = 4; // artist and comment of two compositions
    if (cache.size() == kKept)
        cache.pop_back();
    cache.insert(cache.begin(), TEntry{key, FitBandText(Text, Family, BaseHeight, Width, Device)});
    return cache.front().Fitted;
}

// A band's text fitted by FitBandText: one line at the band's Alignment (horizontal part),
// vertically centred; two lines meeting at the band's middle.
void DrawBandText(QPainter& Painter, const QString& Family, int BaseHeight, const QRect& Band,
                  Qt::Alignment Horizontal, const QString& Text, const TTextInk& Ink)
{
    const TBandText fitted = CachedBandText(Text, Family, BaseHeight, Band.width(), Painter.device());
    if (fitted.CellHeight != BaseHeight)
        Painter.setFont(FontForCellHeight(Family, fitted.CellHeight));
    if (fitted.Line2.isEmpty()) {
        DrawTextInRect(Painter, Band, int(Horizontal | Qt::AlignVCenter), fitted.Line1, Ink);
    } else {
        const int middle = Band.top() + Band.height() / 2;
        DrawTextInRect(Painter, RectFromEdges(Band.left(), Band.top(), Band.right() + 1, middle),
                       int(Horizontal | Qt::AlignBottom), fitted.Line1, Ink);
        DrawTextInRect(Painter, RectFromEdges(Band.left(), middle, Band.right() + 1, Band.bottom() + 1),
                       int(Horizontal | Qt::AlignTop), fitted.Line2, Ink);
    }
    Painter.setFont(FontForCellHeight(Family, BaseHeight));
}

// The cell height that makes a text of Width pixels (at the base height f) fill the text
// width a, at most one band. A line without width keeps the base height; a height that
// rounds to nothing is one pixel, the smallest a font can have.
int ScaledTitleHeight(const TTitleGeometry& G, int Width)
{
    int h = Width > 0 ? RoundEven(double(G.TextWidth) / double(Width) * double(G.FontHeight)) : G.FontHeight;
    if (h > G.BandHeight)
        h = G.BandHeight;
    return std::max(h, 1);
}

} // namespace

TTitleGeometry TitleGeometry(int Width, int Height)
{
    TTitleGeometry g;
    g.Width = Width;
    g.Height = Height;
    g.Margin = RoundEven(Width * 0.0625);
    g.FontHeight = RoundEven(Width * 0.05);
    g.BandHeight = RoundEven(Height / 4.0);
    g.TextWidth = Width - 2 * g.Margin;
    g.CommentTop = RoundEven(Height / 4.0 * 3.0);
    return g;
}

std::vector<std::u16string> SplitTitleLines(std::u16string_view Title)
{
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start < Title.size()) {
        size_t end = start;
        while (end < Title.size() && Title[end] != u'\r' && Title[end] != u'\n')
            ++end;
        lines.emplace_back(Title.substr(start, end - start));
        if (end == Title.size())
            break;
        start = end + ((Title[end] == u'\r' && end + 1 < Title.size() && Title[end + 1] == u'\n') ? 2 : 1);
    }
    return lines;
}

QImage WrapBitmap(TBitmap& Bitmap)
{
    if (Bitmap.Empty())
        return QImage();
    return QImage(Bitmap.Bits(), Bitmap.Width(), Bitmap.Height(), qsizetype(Bitmap.BytesPerLine()),
                  QtFormatOf(Bitmap));
}

QImage WrapBitmap(const TBitmap& Bitmap)
{
    if (Bitmap.Empty())
        return QImage();
    return QImage(Bitmap.Bits(), Bitmap.Width(), Bitmap.Height(), qsizetype(Bitmap.BytesPerLine()),
                  QtFormatOf(Bitmap));
}

namespace {

bool FullyOpaque(const QImage& Picture)
{
    const int width = Picture.width(), height = Picture.height();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(Picture.constScanLine(y));
        uint32_t all = 0xFF000000u;
        for (int x = 0; x < width; ++x)
            all &= row[x];
        if ((all & 0xFF000000u) != 0xFF000000u)
            return false;
    }
    return true;
}

// The premultiplied layer of texts laid over a straight-alpha picture, source-over in
// premultiplied terms (black texts only darken by their coverage).
void BlendTextLayer(const QImage& Layer, QImage& Canvas)
{
    const int width = Canvas.width(), height = Canvas.height();
    for (int y = 0; y < height; ++y) {
        const auto* cover = reinterpret_cast<const QRgb*>(Layer.constScanLine(y));
        auto* row = reinterpret_cast<QRgb*>(Canvas.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const uint32_t c = qAlpha(cover[x]);
            if (c == 0)
                continue;
            const QRgb p = qPremultiply(row[x]);
            const uint32_t keep = 255 - c;
            row[x] = qUnpremultiply(qRgba(int(MulDiv255(qRed(p), keep) + uint32_t(qRed(cover[x]))),
                                          int(MulDiv255(qGreen(p), keep) + uint32_t(qGreen(cover[x]))),
                                          int(MulDiv255(qBlue(p), keep) + uint32_t(qBlue(cover[x]))),
                                          int(MulDiv255(qAlpha(p), keep) + c)));
        }
    }
}

} // namespace

void ComposeTitleImage(const TQVBitmap& Source, TQVBitmap& Target, TSetup ASetup, std::u16string_view Title,
                       std::u16string_view Artist, std::u16string_view Comment)
{
    const TVideoSize size = VideoSizeAt(ASetup.Size);
    const TTitleGeometry g = TitleGeometry(size.Width, size.Height);
    Target.Assign(Source);
    QImage canvas = WrapBitmap(Target);
    if (canvas.isNull())
        return;
    // A straight-alpha picture that is opaque everywhere (the white picture, a PNG with an
    // unused alpha channel) has the memory layout of RGB32: drawn on as such, its texts need
    // neither the layer below nor its blend, and every alpha byte stays 255.
    if (canvas.format() == QImage::Format_ARGB32 && FullyOpaque(canvas))
        canvas = QImage(Target.Bits(), Target.Width(), Target.Height(), qsizetype(Target.BytesPerLine()),
                        QImage::Format_RGB32);

    const std::vector<std::u16string> lines = SplitTitleLines(Title);
    const QString family = FontFamilyFor(ASetup.FontName);
    const QFont baseFont = FontForCellHeight(family, g.FontHeight);
    const QFontMetrics baseMetrics(baseFont, &canvas);

    // Qt blends text into a picture with straight alpha through a generic path that hands
    // every glyph's spans to its thread pool, slow enough to make resizing the window stutter.
    // Such pictures get the texts drawn as coverage on a premultiplied layer, blended here.
    const bool straightAlpha = canvas.format() == QImage::Format_ARGB32;
    QImage layer;
    if (straightAlpha) {
        layer = QImage(canvas.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
    }
    // The colours are chosen from the picture before any text is drawn on it.
    const QRect artistBand = RectFromEdges(g.Margin, 0, g.Width - g.Margin, g.BandHeight);
    const QRect titleBand = RectFromEdges(g.Margin, g.BandHeight, g.Width - g.Margin, 3 * g.BandHeight);
    const QRect commentBand = RectFromEdges(g.Margin, g.CommentTop, g.Width - g.Margin, g.Height);
    const TTextInk artistInk = InkFor(ASetup.TextColour, canvas, artistBand);
    const TTextInk titleInk = InkFor(ASetup.TextColour, canvas, titleBand);
    const TTextInk commentInk = InkFor(ASetup.TextColour, canvas, commentBand);

    QPainter painter(straightAlpha ? static_cast<QPaintDevice*>(&layer) : &canvas);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.setFont(baseFont);

    DrawBandText(painter, family, g.FontHeight, artistBand, Qt::AlignRight, SingleLine(Artist), artistInk);

    if (lines.size() <= 1) {
        if (!Title.empty()) {
            const QString text = SingleLine(Title);
            const int h = ScaledTitleHeight(g, baseMetrics.horizontalAdvance(text));
            painter.setFont(FontForCellHeight(family, h));
            DrawTextInRect(painter, titleBand, Qt::AlignCenter, text, titleInk);
        }
    } else {
        const QString line1 = SingleLine(lines[0]), line2 = SingleLine(lines[1]);
        const int w1 = baseMetrics.horizontalAdvance(line1), w2 = baseMetrics.horizontalAdvance(line2);
        int h;
        if (w1 > w2)
            h = line1.isEmpty() ? g.FontHeight : ScaledTitleHeight(g, w1);
        else
            h = line2.isEmpty() ? g.FontHeight : ScaledTitleHeight(g, w2);
        h = std::min(h, g.BandHeight);
        painter.setFont(FontForCellHeight(family, h));
        DrawTextInRect(painter, RectFromEdges(g.Margin, g.BandHeight, g.Width - g.Margin, 2 * g.BandHeight),
                       Qt::AlignBottom | Qt::AlignHCenter, line1, titleInk);
        DrawTextInRect(painter, RectFromEdges(g.Margin, 2 * g.BandHeight, g.Width - g.Margin, 3 * g.BandHeight),
                       Qt::AlignTop | Qt::AlignHCenter, line2, titleInk);
    }

    painter.setFont(baseFont);
    DrawBandText(painter, family, g.FontHeight, commentBand, Qt::AlignHCenter, SingleLine(Comment), commentInk);
    painter.end();
    if (straightAlpha)
        BlendTextLayer(layer, canvas);
}

QImage RenderPreview(const TQVBitmap& DstBitmap, int PreviewWidth, int PreviewHeight)
{
    if (PreviewWidth <= 0 || PreviewHeight <= 0)
        return QImage();
    QImage surface(PreviewWidth, PreviewHeight, QImage::Format_RGB32);
    surface.fill(QColor(0xEE, 0xEE, 0xEE));
    if (DstBitmap.Empty())
        return surface;

    const int w = DstBitmap.Width(), h = DstBitmap.Height();
    // Computed in double and kept in single precision, which decides the ties.
    const float sx = float(double(PreviewWidth) / double(w));
    const float sy = float(double(PreviewHeight) / double(h));
    const float s = sy > sx ? sx : sy;
    // A side that would round to nothing keeps one pixel (the resampler reads 0 as "keep").
    const int newWidth = std::max(RoundEven(double(w) * double(s)), 1);
    const int newHeight = std::max(RoundEven(double(h) * double(s)), 1);
    // Resampled straight from the title picture into the scaled copy: the same pixels as
    // copying it first, without touching megabytes of fresh memory on every resize event.
    TQVBitmap scaled;
    scaled.SetAlphaFormat(DstBitmap.AlphaFormat());
    if (newWidth == w && newHeight == h)
        scaled.Assign(DstBitmap);
    else
        imaging::ResampleToBitmap(DstBitmap, scaled, newWidth, newHeight, imaging::rfFastLinear);
    int x = 0, y = 0;
    if (sy > sx)
        y = RoundEven((PreviewHeight - scaled.Height()) / 2.0);
    else
        x = RoundEven((PreviewWidth - scaled.Width()) / 2.0);

    QImage picture = WrapBitmap(std::as_const(scaled));
    if (picture.format() == QImage::Format_ARGB32) {
        // Premultiplied here, as drawImage would, but without Qt handing a picture this size
        // to its thread pool on every resize event.
        for (int row = 0; row < scaled.Height(); ++row) {
            auto* p = reinterpret_cast<QRgb*>(scaled.ScanLine(row));
            for (int col = 0; col < scaled.Width(); ++col)
                p[col] = qPremultiply(p[col]);
        }
        picture = QImage(scaled.Bits(), scaled.Width(), scaled.Height(), qsizetype(scaled.BytesPerLine()),
                         QImage::Format_ARGB32_Premultiplied);
    }
    QPainter painter(&surface);
    painter.drawImage(x, y, picture);
    return surface;
}

void LoadPictureFile(const std::filesystem::path& FileName, TQVBitmap& Picture)
{
    TQVBitmap loaded;
    loaded.LoadFromFile(FileName);
    Picture.TakeFrom(loaded);
}

} // namespace sonimage::workflow
