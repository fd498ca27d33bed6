#include "workflow/TitleComposition.h"

#include "imaging/Resampler.h"
#include "workflow/Fonts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QRect>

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

// The outline's coverage around Mask's letters (alpha at least half counts as inside): full
// within Radius pixels of them, fading over the next pixel, by a 3-4 chamfer distance (within
// 8 % of the true one). Letters of any shape get a closed ring, which a stroked path does not
// give at sharp inner corners.
QImage OutlineCoverage(const QImage& Mask, double Radius)
{
    const int w = Mask.width(), h = Mask.height();
    constexpr int kFar = 1 << 20;
    std::vector<int> d(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* m = Mask.constScanLine(y);
        for (int x = 0; x < w; ++x)
            d[size_t(y) * size_t(w) + size_t(x)] = m[x] >= 128 ? 0 : kFar;
    }
    const auto at = [&](int x, int y) -> int& { return d[size_t(y) * size_t(w) + size_t(x)]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int v = at(x, y);
            if (x > 0)
                v = std::min(v, at(x - 1, y) + 3);
            if (y > 0) {
                v = std::min(v, at(x, y - 1) + 3);
                if (x > 0)
                    v = std::min(v, at(x - 1, y - 1) + 4);
                if (x + 1 < w)
                    v = std::min(v, at(x + 1, y - 1) + 4);
            }
            at(x, y) = v;
        }
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x) {
            int v = at(x, y);
            if (x + 1 < w)
                v = std::min(v, at(x + 1, y) + 3);
            if (y + 1 < h) {
                v = std::min(v, at(x, y + 1) + 3);
                if (x + 1 < w)
                    v = std::min(v, at(x + 1, y + 1) + 4);
                if (x > 0)
                    v = std::min(v, at(x - 1, y + 1) + 4);
            }
            at(x, y) = v;
        }
    QImage coverage(w, h, QImage::Format_Alpha8);
    for (int y = 0; y < h; ++y) {
        const uchar* m = Mask.constScanLine(y);
        uchar* out = coverage.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const double a = std::clamp(Radius + 1.0 - at(x, y) / 3.0, 0.0, 1.0);
            out[x] = std::max<uchar>(m[x], uchar(std::lround(a * 255)));
        }
    }
    return coverage;
}

// An outlined text: its letters' path placed as the single-line drawing places it in its
// rectangle, a ring of the other colour around them, then the letters filled on top.
void DrawOutlinedText(QPainter& Painter, const QRect& Rect, int Alignment, const QString& Text, const TTextInk& Ink)
{
    const QFontMetricsF metrics(Painter.font(), Painter.device());
    const double width = metrics.horizontalAdvance(Text);
    double x = Rect.left() + (Rect.width() - width) / 2.0;
    if (Alignment & Qt::AlignRight)
        x = Rect.left() + Rect.width() - width;
    double baseline = Rect.top() + (Rect.height() - metrics.ascent() - metrics.descent()) / 2.0 + metrics.ascent();
    if (Alignment & Qt::AlignTop)
        baseline = Rect.top() + metrics.ascent();
    else if (Alignment & Qt::AlignBottom)
        baseline = Rect.top() + Rect.height() - metrics.descent();
    QPainterPath path;
    path.addText(QPointF(x, baseline), Painter.font(), Text);

    // Thin, but never under one and a half pixels, so every letter has a solid ring. It may
    // pass the band's edge where letters are cut there, so cut letters keep their ring too.
    const double radius = std::max(1.5, Painter.font().pixelSize() / 24.0);
    const int grow = int(std::ceil(radius)) + 1;
    const QRect area = path.boundingRect().toAlignedRect().adjusted(-grow, -grow, grow, grow).intersected(
        Rect.adjusted(-grow, -grow, grow, grow).intersected(QRect(0, 0, Painter.device()->width(), Painter.device()->height())));
    if (area.isEmpty())
        return;
    QImage mask(area.size(), QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter letters(&mask);
        letters.setRenderHint(QPainter::Antialiasing);
        letters.translate(-area.topLeft());
        letters.fillPath(path, Qt::black);
    }
    const QImage coverage = OutlineCoverage(mask, radius);
    QImage ring(area.size(), QImage::Format_ARGB32_Premultiplied);
    const QRgb outline = Ink.Outline.rgb();
    for (int y = 0; y < area.height(); ++y) {
        const uchar* a = coverage.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(ring.scanLine(y));
        for (int x = 0; x < area.width(); ++x)
            out[x] = qPremultiply(qRgba(qRed(outline), qGreen(outline), qBlue(outline), a[x]));
    }
    Painter.save();
    Painter.drawImage(area.topLeft(), ring);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setClipRect(Rect);
    Painter.fillPath(path, Ink.Fill);
    Painter.restore();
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

// x * f / 255 for bytes, rounded to nearest.
inline uint32_t MulDiv255(uint32_t x, uint32_t f)
{
    const uint32_t t = x * f + 128;
    return (t + (t >> 8)) >> 8;
}

// The premultiplied layer of texts laid over a straight-alpha picture, source-over in
// premultiplied terms (black texts only darken by their coverage).
void BlendTextLayer(const QImage& Layer, QImage& Canvas)
{
    for (int y = 0; y < Canvas.height(); ++y) {
        const auto* cover = reinterpret_cast<const QRgb*>(Layer.constScanLine(y));
        auto* row = reinterpret_cast<QRgb*>(Canvas.scanLine(y));
        for (int x = 0; x < Canvas.width(); ++x) {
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

    DrawTextInRect(painter, artistBand, Qt::AlignRight | Qt::AlignVCenter, SingleLine(Artist), artistInk);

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
    DrawTextInRect(painter, commentBand, Qt::AlignCenter, SingleLine(Comment), commentInk);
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
