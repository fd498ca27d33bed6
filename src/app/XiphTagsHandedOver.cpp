// The `sonimage` command links no TagLib: its tags command hands FLAC, Ogg Vorbis and Opus
// files to `sonimage-xiph-tags` before reading them (FrontMain.cpp), so this reader is only
// reached for a file that changed in between, which then reads as one without such tags.
#include "formats/xiph/XiphTags.h"

namespace sonimage::formats {

bool ReadXiphTags(const std::filesystem::path&, TAudioContainer, bool, TXiphTags& Tags)
{
    Tags = TXiphTags{};
    return false;
}

} // namespace sonimage::formats
