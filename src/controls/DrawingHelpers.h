#pragma once
// The colour and pixel routines the tile button draws with: colour forms and
// shades, per-pixel recolouring of 32-bit glyphs, a translucent overlay, a colour mix,
// bottom-aligned text and loading an embedded PNG into a bitmap. No state is kept.
#include "imaging/Bitmap.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <string>

class QPainter;

namespace sonimage::controls {

// 0xAARRGGBB, the form the button's properties use.
using TAlphaColor = uint32_t;
// 0x00BBGGRR, the form pens, brushes and fonts take.
using TColor = uint32_t;

// The shading constants are single-precision values: 0.9f is 0.8999999761581421.
constexpr float kHoverThreshold = 51.0f;
constexpr float kHoverDarker = 0.9f;
constexpr float kHoverBrighter = 1.1f;
constexpr float kDarkenFactor = 0.9f;
constexpr int kGreyLevel = 136;

// 0.298912 R + 0.586611 G + 0.114478 B, in double precision, returned as a float (0..255).
float ColorLuminance(TAlphaColor C);
// Round half to even, limited to 0..255.
uint8_t ClampRoundByte(float V);
// 0.9 × each channel when the colour is brighter than 51, else 1.1 ×; opaque.
TAlphaColor HoverColor(TAlphaColor C);
// 0.9 × each channel; opaque.
TAlphaColor DarkenColor(TAlphaColor C);
// Red and blue exchanged, alpha dropped.
TColor ToCanvasColor(TAlphaColor C);
void SplitColor(TColor C, uint8_t& R, uint8_t& G, uint8_t& B);
TColor MakeColor(uint8_t R, uint8_t G, uint8_t B);
// Per channel Trunc(a·(1 − X) + b·X), with 1 − X first rounded to a float.
TColor MixColors(TColor A, TColor B, float X);
// An opaque QColor of a canvas colour.
QColor ToQColor(TColor C);

// Per-pixel procedures: Pixel points at four bytes blue, green, red, alpha. The results are
// premultiplied: the colour bytes never exceed the alpha byte.
using TPixelProc = void (*)(uint8_t* Pixel);
using TColorPixelProc = void (*)(uint8_t* Pixel, uint8_t R, uint8_t G, uint8_t B);

// White at the pixel's opacity.
void AlphaToWhite(uint8_t* Pixel);
// Opacity inverted, then white at the new opacity.
void InvertAlphaToWhite(uint8_t* Pixel);
// Grey 136 at the pixel's opacity.
void AlphaToGrey(uint8_t* Pixel);
// Opacity inverted, then grey 136 at the new opacity.
void InvertAlphaToGrey(uint8_t* Pixel);
// The colour R, G, B at the pixel's opacity.
void AlphaToColor(uint8_t* Pixel, uint8_t R, uint8_t G, uint8_t B);

// Runs Proc over Count pixels of a row of 32-bit pixels.
void ApplyPixelProcToRow(uint8_t* Row, int Count, TPixelProc Proc);
void ApplyColorPixelProcToRow(uint8_t* Row, int Count, TColorPixelProc Proc, uint8_t R, uint8_t G, uint8_t B);

// Sets every byte of every pixel to 0.
void ClearBitmap(imaging::TBitmap& Bitmap);
// Dest := a copy of Source (made 32-bit), then Proc on every pixel, rows from the top.
void ApplyPixelProc(const imaging::TBitmap& Source, imaging::TBitmap& Dest, TPixelProc Proc);
// As ApplyPixelProc, Proc also receiving the R, G, B bytes of C.
void ApplyColorPixelProc(const imaging::TBitmap& Source, imaging::TBitmap& Dest, TColorPixelProc Proc, TColor C);

// Decodes the embedded PNG picture Name into Bitmap; False, with Bitmap unchanged, on any failure.
bool LoadPNGResourceBitmap(imaging::TBitmap& Bitmap, const std::u16string& Name);

// A premultiplied QImage over the bitmap's own pixels (no copy); the bitmap must be 32-bit
// and outlive the image.
QImage WrapPremultiplied(const imaging::TBitmap& Bitmap);

// Lays C over Rect at Opacity: every covered pixel becomes C·a/255 + pixel·(1 − a/255),
// a = Trunc(Opacity × 255). Opacity 1 fills Rect.
void DrawOverlay(QPainter& Canvas, const QRect& Rect, TColor C, float Opacity);
// Text in the painter's font and pen, its cell's bottom on Rect's bottom, clipped to Rect,
// nothing but the glyphs painted.
void DrawTextBottomLeft(QPainter& Canvas, const QRect& Rect, const QString& Text);
void DrawTextBottomCenter(QPainter& Canvas, const QRect& Rect, const QString& Text);

// The faces that stand in for the design's fonts here run wider; a caption of fixed width
// takes a condensed face, then a smaller size (down to 8 pixels), rather than being cut off.
// Face as it is when Text fits.
QFont NarrowedToFit(QFont Face, const QString& Text, int Width);

// A rectangle from its left, top, right and bottom edges, right and bottom excluded.
inline QRect RectLTRB(int Left, int Top, int Right, int Bottom)
{
    return QRect(Left, Top, Right - Left, Bottom - Top);
}

} // namespace sonimage::controls
