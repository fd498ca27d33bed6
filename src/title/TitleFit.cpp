#include "title/TitleFit.h"

#include "imaging/resample/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace sonimage::workflow {

namespace {

using imaging::TBitmap;
using imaging::TQVBitmap;

int RoundEven(double Value)
{
    return int(std::nearbyint(Value));
}

// The backdrop is blurred at a sixteenth of the frame's size: three box passes of radius 2
// there spread each pixel over about 80 pixels of the frame, and cost next to nothing.
constexpr double kBackdropScale = 16.0;
constexpr int kBlurRadius = 2;
constexpr int kBlurPasses = 3;

// A new bitmap of the same pixel and alpha format as Like, without pixels yet.
void TakeFormatOf(const TBitmap& Like, TBitmap& Bitmap)
{
    Bitmap.SetSize(0, 0);
    Bitmap.SetPixelFormat(imaging::pf32bit);
    Bitmap.SetAlphaFormat(Like.AlphaFormat());
}

// Target := the Part of Source (32-bit), pixels copied row by row.
void CopyPart(const TBitmap& Source, const TFitRect& Part, TBitmap& Target)
{
    TakeFormatOf(Source, Target);
    Target.NewImage(Part.Width, Part.Height);
    for (int y = 0; y < Part.Height; ++y)
        std::memcpy(Target.ScanLine(y), Source.ScanLine(Part.Top + y) + size_t(Part.Left) * 4, size_t(Part.Width) * 4);
}

// One box pass along rows (Horizontal) or columns, radius R, edges repeated; every channel.
void BoxPass(TBitmap& Bitmap, bool Horizontal, int R)
{
    const int w = Bitmap.Width(), h = Bitmap.Height();
    const int length = Horizontal ? w : h, lines = Horizontal ? h : w;
    const int window = 2 * R + 1;
    std::vector<uint8_t> line(size_t(length) * 4);
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> uint8_t* {
            return Horizontal ? Bitmap.ScanLine(l) + size_t(i) * 4 : Bitmap.ScanLine(i) + size_t(l) * 4;
        };
        for (int i = 0; i < length; ++i)
            std::memcpy(&line[size_t(i) * 4], at(i), 4);
        const auto sample = [&](int i, int c) { return int(line[size_t(std::clamp(i, 0, length - 1)) * 4 + size_t(c)]); };
        for (int c = 0; c < 4; ++c) {
            int sum = 0;
            for (int i = -R; i <= R; ++i)
                sum += sample(i, c);
            for (int i = 0; i < length; ++i) {
                at(i)[c] = uint8_t((sum + window / 2) / window);
                sum += sample(i + R + 1, c) - sample(i - R, c);
            }
        }
    }
}

// Whether a picture's alpha bytes mean anything and any of them is below 255.
bool HasSeeThroughPixels(const TBitmap& Picture)
{
    if (Picture.Empty() || Picture.PixelFormat() != imaging::pf32bit || Picture.AlphaFormat() == imaging::afIgnored)
        return false;
    for (int y = 0; y < Picture.Height(); ++y) {
        const uint8_t* p = Picture.ScanLine(y);
        uint8_t all = 0xFF;
        for (int x = 0; x < Picture.Width(); ++x)
            all &= p[size_t(x) * 4 + 3];
        if (all != 0xFF)
            return true;
    }
    return false;
}

// Target := Picture laid over white, every alpha byte 255. The blank picture is white and
// the default texts black; a video, a JPEG cover and a saved title picture have no alpha, so
// see-through areas would otherwise turn black in some of them and stay clear in others.
void FlattenOntoWhite(const TBitmap& Picture, TBitmap& Target)
{
    TakeFormatOf(Picture, Target);
    Target.NewImage(Picture.Width(), Picture.Height());
    const bool premultiplied = Picture.AlphaFormat() == imaging::afPremultiplied;
    for (int y = 0; y < Picture.Height(); ++y) {
        const uint8_t* in = Picture.ScanLine(y);
        uint8_t* out = Target.ScanLine(y);
        for (int x = 0; x < Picture.Width(); ++x, in += 4, out += 4) {
            const unsigned a = in[3], clear = 255 - a;
            for (int c = 0; c < 3; ++c)
                out[c] = uint8_t(premultiplied ? std::min(255u, in[c] + clear) : (in[c] * a + 255 * clear + 127) / 255);
            out[3] = 255;
        }
    }
}

} // namespace

TFitRect ContainedRect(int SourceWidth, int SourceHeight, int Width, int Height)
{
    const double s = std::min(double(Width) / SourceWidth, double(Height) / SourceHeight);
    TFitRect r;
    r.Width = std::clamp(RoundEven(SourceWidth * s), 1, Width);
    r.Height = std::clamp(RoundEven(SourceHeight * s), 1, Height);
    r.Left = (Width - r.Width) / 2;
    r.Top = (Height - r.Height) / 2;
    return r;
}

TFitRect CoveredPart(int SourceWidth, int SourceHeight, int Width, int Height)
{
    const double s = std::max(double(Width) / SourceWidth, double(Height) / SourceHeight);
    TFitRect r;
    r.Width = std::clamp(RoundEven(Width / s), 1, SourceWidth);
    r.Height = std::clamp(RoundEven(Height / s), 1, SourceHeight);
    r.Left = (SourceWidth - r.Width) / 2;
    r.Top = (SourceHeight - r.Height) / 2;
    return r;
}

void BlurredBackdrop(const TBitmap& Source, TBitmap& Target, int Width, int Height)
{
    const int smallWidth = std::max(1, RoundEven(Width / kBackdropScale));
    const int smallHeight = std::max(1, RoundEven(Height / kBackdropScale));
    // The whole picture made small at the scale that covers the small frame, then its centre
    // cut out: the large picture is read once, by the box means of the fast path.
    const double s = std::max(double(smallWidth) / Source.Width(), double(smallHeight) / Source.Height());
    TBitmap reduced;
    TakeFormatOf(Source, reduced);
    imaging::ResampleToBitmap(Source, reduced, std::max(smallWidth, RoundEven(Source.Width() * s)),
                              std::max(smallHeight, RoundEven(Source.Height() * s)), imaging::rfFastLinear);
    TBitmap small;
    CopyPart(reduced,
             {(reduced.Width() - smallWidth) / 2, (reduced.Height() - smallHeight) / 2, smallWidth, smallHeight}, small);
    for (int pass = 0; pass < kBlurPasses; ++pass) {
        BoxPass(small, true, kBlurRadius);
        BoxPass(small, false, kBlurRadius);
    }
    for (int y = 0; y < smallHeight; ++y) {
        uint8_t* p = small.ScanLine(y);
        for (int x = 0; x < smallWidth; ++x, p += 4)
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t((p[c] * kBackdropShade + 128) >> 8);
    }
    TakeFormatOf(Source, Target);
    imaging::ResampleToBitmap(small, Target, Width, Height, imaging::rfFastLinear);
}

void FitPicture(const TQVBitmap& Picture, TQVBitmap& Target, int Width, int Height, int32_t FitMode)
{
    TQVBitmap flattened;
    if (HasSeeThroughPixels(Picture))
        FlattenOntoWhite(Picture, flattened);
    const TQVBitmap& Source = flattened.Empty() ? Picture : flattened;
    const bool plain = Source.Empty() || Source.PixelFormat() != imaging::pf32bit;
    if (FitMode == fitContain && !plain) {
        const TFitRect inner = ContainedRect(Source.Width(), Source.Height(), Width, Height);
        TQVBitmap picture;
        TakeFormatOf(Source, picture);
        imaging::ResampleToBitmap(Source, picture, inner.Width, inner.Height, imaging::rfLanczos3);
        if (inner.Width == Width && inner.Height == Height) {
            Target.TakeFrom(picture);
            return;
        }
        TQVBitmap backdrop;
        BlurredBackdrop(Source, backdrop, Width, Height);
        for (int y = 0; y < inner.Height; ++y)
            std::memcpy(backdrop.ScanLine(inner.Top + y) + size_t(inner.Left) * 4, picture.ScanLine(y),
                        size_t(inner.Width) * 4);
        Target.TakeFrom(backdrop);
        return;
    }
    if (FitMode == fitCover && !plain) {
        const TFitRect part = CoveredPart(Source.Width(), Source.Height(), Width, Height);
        TQVBitmap fitted;
        TakeFormatOf(Source, fitted);
        if (part.Width == Source.Width() && part.Height == Source.Height()) {
            imaging::ResampleToBitmap(Source, fitted, Width, Height, imaging::rfLanczos3);
        } else {
            TQVBitmap cropped;
            CopyPart(Source, part, cropped);
            imaging::ResampleToBitmap(cropped, fitted, Width, Height, imaging::rfLanczos3);
        }
        Target.TakeFrom(fitted);
        return;
    }
    Target.Assign(Source);
    Target.Resample(Width, Height, imaging::rfLanczos3);
}

void FitToVideoSize(const TQVBitmap& Source, TQVBitmap& Target, TSetup ASetup)
{
    const TVideoSize size = VideoSizeAt(ASetup.Size);
    FitPicture(Source, Target, size.Width, size.Height, ASetup.FitMode);
}

} // namespace sonimage::workflow
