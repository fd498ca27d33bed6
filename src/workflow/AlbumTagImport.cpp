/*
 * Narrows the result of ImportTags to album and album artist; no result gives default AlbumTags.
 */
#include "workflow/AlbumTags.h"

#include "workflow/TagTransfer.h"

namespace sonimage::workflow {

AlbumTags ImportAlbumTags(const std::filesystem::path& AudioFileName)
{
    const auto tags = ImportTags(AudioFileName);
    return tags ? AlbumTags{tags->Album, tags->AlbumArtist} : AlbumTags{};
}

} // namespace sonimage::workflow
