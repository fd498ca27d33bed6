/*
 * Picks the album name and album artist out of a full ImportTags result.
 */
#include "tagging/AlbumTags.h"

#include "tagging/TagTransfer.h"

namespace sonimage::workflow {

AlbumTags ImportAlbumTags(const std::filesystem::path& AudioFileName)
{
    const auto tags = ImportTags(AudioFileName);
    return tags ? AlbumTags{tags->Album, tags->AlbumArtist} : AlbumTags{};
}

} // namespace sonimage::workflow
