#include "imaging/CoverJpeg.h"

#include "imaging/codecs/JpegCodec.h"
#include "imaging/resample/Resampler.h"

#include <algorithm>
#include <cmath>

namespace sonimage::imaging {

std::vector<uint8_t> CoverJpeg(const TBitmap& Picture, int MaxWidth, int MaxHeight)
{
    const int width = Picture.Width(), height = Picture.Height();
    if (width <= 0 || height <= 0 || MaxWidth <= 0 || MaxHeight <= 0)
        return {};
    // Quality 90: a cover is looked at as a still picture, so it keeps more than a frame.
    constexpr int kQuality = 90;
    if (width <= MaxWidth && height <= MaxHeight)
        return JpegEncode(Picture, kQuality);
    const double scale = std::min(double(MaxWidth) / width, double(MaxHeight) / height);
    const int w = std::clamp(static_cast<int>(std::lround(width * scale)), 1, MaxWidth);
    const int h = std::clamp(static_cast<int>(std::lround(height * scale)), 1, MaxHeight);
    TBitmap fitted;
    ResampleToBitmap(Picture, fitted, w, h, rfLanczos3);
    return JpegEncode(fitted, kQuality);
}

} // namespace sonimage::imaging
