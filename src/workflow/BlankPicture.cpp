/*
 * Makes an all-white picture in the chosen video size; an index outside 0 to 3 falls back to the
 * first size.
 */
#include "workflow/BlankPicture.h"

#include <cstring>

namespace sonimage::workflow {

imaging::TQVBitmap BlankPicture(TSetup ASetup)
{
    const TVideoSize size = VideoSizes[ASetup.Size >= 0 && ASetup.Size <= 3 ? ASetup.Size : 0];
    imaging::TQVBitmap picture;
    picture.SetSize(size.Width, size.Height);
    std::memset(picture.Bits(), 0xFF, static_cast<size_t>(size.Width) * size.Height * 4);
    return picture;
}

} // namespace sonimage::workflow
