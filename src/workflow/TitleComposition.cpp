#include "workflow/TitleComposition.h"

#include "imaging/Resampler.h"
#include "workflow/Fonts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>

#include <cmath>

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

// Text drawn in black without background, on one line, clipped to its rectangle.
void DrawTextInRect(QPainter& Painter, const QRect& Rect, int Alignment, const QString& Text)
{
    if (Text.isEmpty())
        return;
    Painter.save();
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

TVideoSize VideoSizeOf(const TSetup& ASetup)
{
    return ASetup.Size >= 0 && ASetup.Size <= 3 ? VideoSizes[ASetup.Size] : VideoSizes[0];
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

void FitToVideoSize(const TQVBitmap& Source, TQVBitmap& Target, TSetup ASetup)
{
    const TVideoSize size = VideoSizeOf(ASetup);
    Target.Assign(Source);
    Target.Resample(size.Width, size.Height, imaging::rfLanczos3);
}

namespace {

// x * f / 255 for bytes, rounded to nearest.
inline uint32_t MulDiv255(uint32_t x, uint32_t f)
{
    const uint32_t t = x * f + 128;
    return (t + (t >> 8)) >> 8;
}

// Black at each layer pixel's alpha (the text's coverage) laid over a straight-alpha picture,
// as source-over in premultiplied terms.
void BlendBlackCoverage(const QImage& Layer, QImage& Canvas)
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
            row[x] = qUnpremultiply(qRgba(int(MulDiv255(qRed(p), keep)), int(MulDiv255(qGreen(p), keep)),
                                          int(MulDiv255(qBlue(p), keep)), int(MulDiv255(qAlpha(p), keep) + c)));
        }
    }
}

} // namespace

void ComposeTitleImage(const TQVBitmap& Source, TQVBitmap& Target, TSetup ASetup, std::u16string_view Title,
                       std::u16string_view Artist, std::u16string_view Comment)
{
    const TVideoSize size = VideoSizeOf(ASetup);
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
    QPainter painter(straightAlpha ? static_cast<QPaintDevice*>(&layer) : &canvas);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.setFont(baseFont);

    DrawTextInRect(painter, RectFromEdges(g.Margin, 0, g.Width - g.Margin, g.BandHeight), Qt::AlignRight | Qt::AlignVCenter,
                   SingleLine(Artist));

    if (lines.size() <= 1) {
        if (!Title.empty()) {
            const QString text = SingleLine(Title);
            const int h = ScaledTitleHeight(g, baseMetrics.horizontalAdvance(text));
            painter.setFont(FontForCellHeight(family, h));
            DrawTextInRect(painter, RectFromEdges(g.Margin, g.BandHeight, g.Width - g.Margin, 3 * g.BandHeight),
                           Qt::AlignCenter, text);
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
                       Qt::AlignBottom | Qt::AlignHCenter, line1);
        DrawTextInRect(painter, RectFromEdges(g.Margin, 2 * g.BandHeight, g.Width - g.Margin, 3 * g.BandHeight),
                       Qt::AlignTop | Qt::AlignHCenter, line2);
    }

    painter.setFont(baseFont);
    DrawTextInRect(painter, RectFromEdges(g.Margin, g.CommentTop, g.Width - g.Margin, g.Height), Qt::AlignCenter,
                   SingleLine(Comment));
    painter.end();
    if (straightAlpha)
        BlendBlackCoverage(layer, canvas);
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
