#pragma once
// The picture the title texts are drawn on before any picture is chosen.
#include "imaging/QVBitmap.h"
#include "settings/Settings.h"

namespace sonimage::workflow {

// A new bitmap of the video size is white, as the platform the program was made for creates
// one, so the black texts show on it.
imaging::TQVBitmap BlankPicture(TSetup ASetup);

} // namespace sonimage::workflow
