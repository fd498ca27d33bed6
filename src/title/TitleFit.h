#pragma once
// How the chosen picture fills the video frame: stretched to it, contained in it over a
// blurred copy of itself, or covering it and cropped.
#include "imaging/QVBitmap.h"
#include "settings/Settings.h"

namespace sonimage::workflow {

// A rectangle in pixels: left, top, width, height.
struct TFitRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const TFitRect&) const = default;
};

// Contain: where a picture of SourceWidth × SourceHeight lies in a frame of Width × Height
// when scaled by the larger factor that keeps it whole, centred (sides of at least 1 pixel).
TFitRect ContainedRect(int SourceWidth, int SourceHeight, int Width, int Height);

// Cover: the part of the picture that, scaled by the factor that fills the frame, is shown;
// the picture's centre stays the frame's centre.
TFitRect CoveredPart(int SourceWidth, int SourceHeight, int Width, int Height);

// Target := a picture of Width × Height made from Source with the fit mode (TFitMode).
// Stretch: Source resampled to the frame with rfLanczos3, its aspect not kept. Contain: the
// whole picture at its own aspect (rfLanczos3) at ContainedRect, over BlurredBackdrop.
// Cover: CoveredPart of the picture resampled to the frame (rfLanczos3). An empty source or
// one without 32-bit pixels is stretched, as the resampler handles those. A picture with
// see-through pixels is first laid over white, so the fitted picture is opaque.
void FitPicture(const imaging::TQVBitmap& Source, imaging::TQVBitmap& Target, int Width, int Height,
                int32_t FitMode);

// The fill around a contained picture: the picture covering the frame, made small, blurred
// by box passes, darkened to kBackdropShade of its brightness and scaled up to the frame.
void BlurredBackdrop(const imaging::TBitmap& Source, imaging::TBitmap& Target, int Width, int Height);
inline constexpr int kBackdropShade = 160; // of 256: the fill stays behind the picture

// Target := Source fitted to the video size and fit mode of ASetup.
void FitToVideoSize(const imaging::TQVBitmap& Source, imaging::TQVBitmap& Target, TSetup ASetup);

} // namespace sonimage::workflow
