#pragma once
// The Orientation tag of an Exif block, and turning a picture upright by it. Cameras and
// phones store a portrait photo as the sensor saw it and only note how to turn it.
#include "imaging/Bitmap.h"

#include <cstddef>
#include <cstdint>

namespace sonimage::imaging {

// Orientation 1 to 8 from IFD0 of an Exif block: a TIFF structure in either byte order,
// optionally behind the "Exif\0\0" header of a JPEG APP1 segment. 1 (as stored) when the
// block is missing, damaged, cut short or holds another value.
int ExifOrientationOf(const uint8_t* Data, size_t Size);

// Turns a 32-bit picture stored with Orientation 2 to 8 upright: mirrored, turned by a half
// or a quarter, or both. Size, pixel format and alpha flag follow; other values do nothing.
void ApplyExifOrientation(TBitmap& Bitmap, int Orientation);

} // namespace sonimage::imaging
