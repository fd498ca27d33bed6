// The Exif reader on arbitrary blocks, and turning a small picture by whatever it finds.
#include "imaging/codecs/ExifOrientation.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const int orientation = sonimage::imaging::ExifOrientationOf(Data, Size);
    if (orientation < 1 || orientation > 8)
        __builtin_trap();
    sonimage::imaging::TBitmap bitmap;
    bitmap.SetSize(3, 2);
    sonimage::imaging::ApplyExifOrientation(bitmap, orientation);
    if (bitmap.Width() * bitmap.Height() != 6)
        __builtin_trap();
    return 0;
}
