#pragma once
// Embedded ICC colour profiles: pictures from cameras and photo editors are often in Adobe
// RGB, ProPhoto RGB or a printing CMYK space, and look dull or garish when their numbers are
// shown as sRGB. Little CMS converts them; sRGB and untagged pictures are left alone.
#include "imaging/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sonimage::imaging {

// An RGB matrix/curve profile whose primaries and curves are sRGB's to within a fraction of a
// level, so converting through it could change no pixel.
bool IsSrgbProfile(const uint8_t* Profile, size_t Size);

// Converts the colour bytes of a 32-bit picture from an RGB or grey profile to sRGB in place;
// alpha is untouched. False, with the pixels unchanged, when the profile is sRGB, describes
// other pixels (CMYK, Lab...) or is refused by Little CMS.
bool ConvertToSrgb(TBitmap& Bitmap, const uint8_t* Profile, size_t Size);

// Bitmap holds four ink bytes per pixel (C, M, Y, K in memory order; 255 means no ink when
// Inverted, as Adobe writes CMYK JPEGs). Converts them through a CMYK profile into sRGB
// pixels with alpha 255. False, with the bytes unchanged, when the profile is not CMYK or is
// refused.
bool ConvertCmykToSrgb(TBitmap& Bitmap, bool Inverted, const uint8_t* Profile, size_t Size);

// The profile a JPEG carries in APP2 segments (each "ICC_PROFILE\0", sequence number from 1,
// segment count, bytes), joined in sequence order whatever order the segments come in.
// Empty when a segment is missing, repeated or disagrees on the count.
std::vector<uint8_t> JoinJpegIccSegments(const std::vector<std::span<const uint8_t>>& Segments);

} // namespace sonimage::imaging
