/*
 * Brings a decoded picture's colours and then its orientation into displayable form.
 */
#include "imaging/codecs/PictureExtras.h"

#include "imaging/codecs/ColorProfile.h"
#include "imaging/codecs/ExifOrientation.h"

namespace sonimage::imaging {

void ApplyPictureExtras(TBitmap& Bitmap, const TPictureExtras& Extras)
{
    // The result is ignored because a refused profile leaves the pixels unchanged.
    if (!Extras.IccProfile.empty())
        ConvertToSrgb(Bitmap, Extras.IccProfile.data(), Extras.IccProfile.size());
    // Damaged Exif reads as orientation 1, which turns nothing.
    if (!Extras.Exif.empty())
        ApplyExifOrientation(Bitmap, ExifOrientationOf(Extras.Exif.data(), Extras.Exif.size()));
}

} // namespace sonimage::imaging
