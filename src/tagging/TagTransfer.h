#pragma once
// Carrying title, artist and comment from the MP3 into the window and into the MP4.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sonimage::workflow {

// Full-width space, parentheses, colon and digits to ASCII, then trimmed (≤ U+0020).
std::u16string NormalizeTagText(std::u16string_view Text);
// Every CR LF pair becomes one space; lone CR and LF stay.
std::u16string CrLfToSpace(std::u16string_view Text);

enum class TagSource { None, Id3v2, Id3v1, Vorbis, Mp4 };
const char* TagSourceName(TagSource Source);

struct ImportedTags {
    TagSource Source = TagSource::None;
    std::u16string Title;
    std::u16string Artist;
    std::u16string Comment;
    // Not shown, but written into the MP4 as they came: ID3v2 TALB and TPE2 (ID3v1: the
    // album), Vorbis ALBUM and ALBUMARTIST, MP4 ©alb and aART.
    std::u16string Album;
    std::u16string AlbumArtist;
    // The tags hold no title, so the file's name without its extension stands in for it
    // (VideoProject; the face says so).
    bool TitleFromFileName = false;
};

// The import decision the core runs for a new audio file. FLAC, Ogg Vorbis and Opus (by their
// first bytes) give the Vorbis comment's TITLE, ARTIST and COMMENT (else DESCRIPTION); an
// MP4 gives its ©nam, ©ART and ©cmt items. Anything else is read as an MP3: an ID3v2 tag that
// loads gives TIT2, TPE1 and the first COMM (a missing frame gives an empty text); otherwise
// the ID3v1 tag; otherwise three empty texts. No file at the path: nullopt, the caller keeps
// its texts. The album and album artist come from the same tag.
std::optional<ImportedTags> ImportTags(const std::filesystem::path& AudioFileName);
// The ID3v1 fallback: fills Tags and returns true when an ID3v1 tag was found.
bool ImportID3v1(const std::filesystem::path& Mp3FileName, ImportedTags& Tags);

// The album's own texts a track carries: the album's name and its artist.
struct AlbumTags {
    std::u16string Album;       // ID3v2 TALB (else ID3v1's album), Vorbis ALBUM, MP4 ©alb
    std::u16string AlbumArtist; // ID3v2 TPE2, Vorbis ALBUMARTIST, MP4 aART
};

// Read from the same tag the import takes the track's texts from; empty texts when there is
// none or no file.
AlbumTags ImportAlbumTags(const std::filesystem::path& AudioFileName);

} // namespace sonimage::workflow
