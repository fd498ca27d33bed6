/*
 * Computes colours, recolours glyph pixels and paints text and overlays for the button. Colours
 * come in two byte orders, alpha-red-green-blue for properties and blue-green-red for the canvas,
 * and ToCanvasColor leads from the first to the second. A glyph is copied, its colour bytes are
 * rewritten from its alpha by a pixel procedure, and the copy is then wrapped as a premultiplied
 * image for drawing. The painter routines put back the clip and opacity they change.
 */
#include "controls/DrawingHelpers.h"

#include "imaging/QVBitmap.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>

#include <bit>
#include <cmath>
#include <cstring>

namespace sonimage::controls {
namespace {

uint8_t RedOf(TAlphaColor C) { return static_cast<uint8_t>(C >> 16); }
uint8_t GreenOf(TAlphaColor C) { return static_cast<uint8_t>(C >> 8); }
uint8_t BlueOf(TAlphaColor C) { return static_cast<uint8_t>(C); }

TAlphaColor OpaqueColor(uint8_t R, uint8_t G, uint8_t B)
{
    return 0xFF000000u | (TAlphaColor(R) << 16) | (TAlphaColor(G) << 8) | B;
}

// Each channel times a float factor, the product kept in single precision.
TAlphaColor ScaleChannels(TAlphaColor C, float Factor)
{
    const auto scale = [Factor](uint8_t Channel) { return ClampRoundByte(static_cast<float>(Channel) * Factor); };
    return OpaqueColor(scale(RedOf(C)), scale(GreenOf(C)), scale(BlueOf(C)));
}

// Round(V / 255 × Level) for every opacity, half to even as everywhere here.
struct TGreyTable {
    uint8_t Value[256];
    TGreyTable()
    {
        // Alpha 255 gives 136 and alpha 128 gives 68 (68.27 rounded), so the grey stays at or
        // below its alpha, as premultiplied pixels require.
        for (int a = 0; a < 256; ++a)
            Value[a] = static_cast<uint8_t>(std::nearbyint(a / 255.0 * kGreyLevel));
    }
};
const TGreyTable& GreyTable()
{
    static const TGreyTable table;
    return table;
}

// Round(Channel × Alpha / 255). The quotient is never exactly half way (2·C·A would have to
// be an odd multiple of 255), so rounding half up in integers gives the same byte.
uint8_t ScaleByAlpha(uint8_t Channel, uint8_t Alpha)
{
    // For channel 200 at alpha 128 this is (51200 + 255) / 510 = 100, matching 100.39 rounded. The
    // largest sum, 130305, fits an int and yields 255.
    return static_cast<uint8_t>((2 * Channel * Alpha + 255) / 510);
}

void DrawTextAt(QPainter& Canvas, const QRect& Rect, const QString& Text, int X, int Top)
{
    // drawText places the baseline, so the ascent is added to turn the top of the text cell into a
    // baseline. Intersecting the clip keeps a narrower one set by the caller.
    const QFontMetrics metrics(Canvas.font());
    Canvas.save();
    Canvas.setBrush(Qt::NoBrush);
    Canvas.setClipRect(Rect, Qt::IntersectClip);
    Canvas.drawText(QPoint(X, Top + metrics.ascent()), Text);
    Canvas.restore();
}

} // namespace

float ColorLuminance(TAlphaColor C)
{
    return static_cast<float>(0.298912 * RedOf(C) + 0.586611 * GreenOf(C) + 0.114478 * BlueOf(C));
}

uint8_t ClampRoundByte(float V)
{
    if (!(V > 0.0f)) // also NaN
        return 0;
    if (V >= 255.0f)
        return 255;
    return static_cast<uint8_t>(std::nearbyint(V));
}

TAlphaColor HoverColor(TAlphaColor C)
{
    // 0xFF1BA1E2 has luminance 128.4, so it darkens to 0xFF1891CB. Black stays black, since
    // scaling cannot lift a zero channel.
    return ScaleChannels(C, ColorLuminance(C) > kHoverThreshold ? kHoverDarker : kHoverBrighter);
}

TAlphaColor DarkenColor(TAlphaColor C)
{
    return ScaleChannels(C, kDarkenFactor);
}

TColor ToCanvasColor(TAlphaColor C)
{
    // Green keeps its place while red and blue trade ends: 0xFF1BA1E2 becomes 0x00E2A11B.
    return (C & 0x0000FF00u) | RedOf(C) | (TColor(BlueOf(C)) << 16);
}

void SplitColor(TColor C, uint8_t& R, uint8_t& G, uint8_t& B)
{
    R = static_cast<uint8_t>(C);
    G = static_cast<uint8_t>(C >> 8);
    B = static_cast<uint8_t>(C >> 16);
}

TColor MakeColor(uint8_t R, uint8_t G, uint8_t B)
{
    return R | (TColor(G) << 8) | (TColor(B) << 16);
}

TColor MixColors(TColor A, TColor B, float X)
{
    const float rest = 1.0f - X;
    uint8_t a[3], b[3], mixed[3];
    SplitColor(A, a[0], a[1], a[2]);
    SplitColor(B, b[0], b[1], b[2]);
    for (int i = 0; i < 3; ++i) {
        // Mixing 27 with 255 at X = 0.9 gives 2.7 + 229.5 = 232.2, cut to 232. The limits matter
        // when X lies outside 0..1.
        const double v = std::trunc(double(a[i]) * rest + double(b[i]) * X);
        mixed[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return MakeColor(mixed[0], mixed[1], mixed[2]);
}

QColor ToQColor(TColor C)
{
    uint8_t r, g, b;
    SplitColor(C, r, g, b);
    return QColor(r, g, b);
}

void AlphaToWhite(uint8_t* Pixel)
{
    Pixel[0] = Pixel[1] = Pixel[2] = Pixel[3];
}

void InvertAlphaToWhite(uint8_t* Pixel)
{
    // The alpha must be inverted first, because the colour bytes are taken from the new value:
    // alpha 55 becomes 200, and so do blue, green and red.
    Pixel[3] = static_cast<uint8_t>(255 - Pixel[3]);
    Pixel[0] = Pixel[1] = Pixel[2] = Pixel[3];
}

void AlphaToGrey(uint8_t* Pixel)
{
    Pixel[0] = Pixel[1] = Pixel[2] = GreyTable().Value[Pixel[3]];
}

void InvertAlphaToGrey(uint8_t* Pixel)
{
    Pixel[3] = static_cast<uint8_t>(255 - Pixel[3]);
    Pixel[0] = Pixel[1] = Pixel[2] = GreyTable().Value[Pixel[3]];
}

void AlphaToColor(uint8_t* Pixel, uint8_t R, uint8_t G, uint8_t B)
{
    const uint8_t a = Pixel[3];
    Pixel[0] = ScaleByAlpha(B, a);
    Pixel[1] = ScaleByAlpha(G, a);
    Pixel[2] = ScaleByAlpha(R, a);
}

void ApplyPixelProcToRow(uint8_t* Row, int Count, TPixelProc Proc)
{
    for (int x = 0; x < Count; ++x, Row += 4)
        Proc(Row);
}

void ApplyColorPixelProcToRow(uint8_t* Row, int Count, TColorPixelProc Proc, uint8_t R, uint8_t G, uint8_t B)
{
    for (int x = 0; x < Count; ++x, Row += 4)
        Proc(Row, R, G, B);
}

void ClearBitmap(imaging::TBitmap& Bitmap)
{
    // Stride times height also clears any padding at the row ends. An empty bitmap is skipped.
    if (!Bitmap.Empty())
        std::memset(Bitmap.Bits(), 0, Bitmap.BytesPerLine() * static_cast<size_t>(Bitmap.Height()));
}

void ApplyPixelProc(const imaging::TBitmap& Source, imaging::TBitmap& Dest, TPixelProc Proc)
{
    Dest.Assign(Source);
    // The procedures read four bytes a pixel.
    Dest.SetPixelFormat(imaging::pf32bit);
    for (int y = 0; y < Dest.Height(); ++y)
        ApplyPixelProcToRow(Dest.ScanLine(y), Dest.Width(), Proc);
}

void ApplyColorPixelProc(const imaging::TBitmap& Source, imaging::TBitmap& Dest, TColorPixelProc Proc, TColor C)
{
    uint8_t r, g, b;
    SplitColor(C, r, g, b);
    Dest.Assign(Source);
    Dest.SetPixelFormat(imaging::pf32bit);
    for (int y = 0; y < Dest.Height(); ++y)
        ApplyColorPixelProcToRow(Dest.ScanLine(y), Dest.Width(), Proc, r, g, b);
}

bool LoadPNGResourceBitmap(imaging::TBitmap& Bitmap, const std::u16string& Name)
{
    try {
        // Decoding goes into a local picture that is handed over only on success, which is what
        // keeps Bitmap unchanged when the resource is missing or decoding throws.
        imaging::TQVBitmap picture;
        if (!picture.PNGLoadFromResource(Name))
            return false;
        Bitmap.TakeFrom(picture);
        return true;
    } catch (...) {
        return false;
    }
}

QImage WrapPremultiplied(const imaging::TBitmap& Bitmap)
{
    // Bytes blue, green, red, alpha are one 0xAARRGGBB word on a little-endian machine.
    static_assert(std::endian::native == std::endian::little, "BGRA bytes are read as ARGB words");
    // Rows of another pixel format would be misread as 32-bit words, so the caller gets a null
    // image instead.
    if (Bitmap.Empty() || Bitmap.PixelFormat() != imaging::pf32bit)
        return QImage();
    return QImage(Bitmap.Bits(), Bitmap.Width(), Bitmap.Height(), static_cast<qsizetype>(Bitmap.BytesPerLine()),
                  QImage::Format_ARGB32_Premultiplied);
}

void DrawOverlay(QPainter& Canvas, const QRect& Rect, TColor C, float Opacity)
{
    if (Opacity == 1.0f) {
        Canvas.fillRect(Rect, ToQColor(C));
        return;
    }
    // The fraction is cut, not rounded: opacity 0.1 gives 25 and 0.5 gives 127.
    const float scaled = std::trunc(Opacity * 255.0f);
    const int a = scaled <= 0 ? 0 : scaled >= 255 ? 255 : static_cast<int>(scaled);
    Canvas.save();
    Canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Multiplying by the painter's present opacity lets the overlay fade along with whatever the
    // caller is already fading.
    Canvas.setOpacity(Canvas.opacity() * a / 255.0);
    Canvas.fillRect(Rect, ToQColor(C));
    Canvas.restore();
}

void DrawTextBottomLeft(QPainter& Canvas, const QRect& Rect, const QString& Text)
{
    const QFontMetrics metrics(Canvas.font());
    // A cell taller than Rect starts above it, and the clip then cuts the top of the text rather
    // than the bottom.
    DrawTextAt(Canvas, Rect, Text, Rect.left(), Rect.top() + Rect.height() - metrics.height());
}

void DrawTextBottomCenter(QPainter& Canvas, const QRect& Rect, const QString& Text)
{
    const QFontMetrics metrics(Canvas.font());
    // Text wider than Rect gets a negative offset, so it is cut about equally on both sides.
    const int x = Rect.left() + static_cast<int>(std::nearbyint((Rect.width() - metrics.horizontalAdvance(Text)) / 2.0));
    DrawTextAt(Canvas, Rect, Text, x, Rect.top() + Rect.height() - metrics.height());
}

QFont NarrowedToFit(QFont Face, const QString& Text, int Width)
{
    if (QFontMetrics(Face).horizontalAdvance(Text) <= Width)
        return Face;
    Face.setStretch(QFont::Condensed);
    // The metrics are built anew for each size because they describe the font as it was when they
    // were made. At 8 pixels the loop stops even if Text is still too wide, and the caller's clip
    // cuts the rest.
    while (Face.pixelSize() > 8 && QFontMetrics(Face).horizontalAdvance(Text) > Width)
        Face.setPixelSize(Face.pixelSize() - 1);
    return Face;
}

} // namespace sonimage::controls
