#pragma once
// The album's own texts a track carries: the album's name and its artist.
#include <filesystem>
#include <string>

namespace sonimage::workflow {

struct AlbumTags {
    std::u16string Album;       // ID3v2 TALB (else ID3v1's album), Vorbis ALBUM, MP4 ©alb
    std::u16string AlbumArtist; // ID3v2 TPE2, Vorbis ALBUMARTIST, MP4 aART
};

// Read from the same tag the import takes the track's texts from; empty texts when there is
// none or no file.
AlbumTags ImportAlbumTags(const std::filesystem::path& AudioFileName);

} // namespace sonimage::workflow
