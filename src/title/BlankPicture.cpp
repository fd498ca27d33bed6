/*
 * Makes a bitmap of the chosen video size and sets all four bytes of each pixel to 0xFF, opaque
 * white.
 */
#include "title/BlankPicture.h"

#include <cstring>

namespace sonimage::workflow {

imaging::TQVBitmap BlankPicture(TSetup ASetup)
{
    const TVideoSize size = VideoSizeAt(ASetup.Size);
    imaging::TQVBitmap picture;
    picture.SetSize(size.Width, size.Height);
    std::memset(picture.Bits(), 0xFF, static_cast<size_t>(size.Width) * size.Height * 4);
    return picture;
}

} // namespace sonimage::workflow
