/*
 * Finishes a decoded picture with the metadata kept beside it: colour profile first, Exif
 * orientation second, skipping whichever is empty.
 */
#include "imaging/PictureExtras.h"

#include "imaging/ColorProfile.h"
#include "imaging/ExifOrientation.h"

namespace sonimage::imaging {

void ApplyPictureExtras(TBitmap& Bitmap, const TPictureExtras& Extras)
{
    if (!Extras.IccProfile.empty())
        ConvertToSrgb(Bitmap, Extras.IccProfile.data(), Extras.IccProfile.size());
    if (!Extras.Exif.empty())
        ApplyExifOrientation(Bitmap, ExifOrientationOf(Extras.Exif.data(), Extras.Exif.size()));
}

} // namespace sonimage::imaging
