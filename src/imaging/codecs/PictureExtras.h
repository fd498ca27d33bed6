#pragma once
// What a picture file carries beside its pixels about how to show them: an Exif block (for
// its Orientation) and an embedded colour profile.
#include "imaging/Bitmap.h"

#include <cstdint>
#include <vector>

namespace sonimage::imaging {

struct TPictureExtras {
    std::vector<uint8_t> Exif;       // TIFF structure, with or without the "Exif\0\0" header
    std::vector<uint8_t> IccProfile; // the profile the decoded pixels are still in
};

// Converts the picture to sRGB through its profile, then turns it upright. Missing, damaged
// or unusable data leave the picture as stored; nothing here refuses a picture.
void ApplyPictureExtras(TBitmap& Bitmap, const TPictureExtras& Extras);

} // namespace sonimage::imaging
