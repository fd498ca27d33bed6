/*
 * Reads a song's texts into one ImportedTags, whatever kind of tag they come from. ImportTags lets
 * SongTag pick and load the tag, copies its texts through NormalizeTagText and notes the source.
 * When the ID3v2 family applies but nothing loaded, ImportID3v1 gets a try.
 */
#include "tagging/TagTransfer.h"

#include "base/TextCodecs.h"
#include "formats/id3v1/ID3v1Library.h"
#include "tagging/SongTagReader.h"

#include <system_error>

namespace sonimage::workflow {

std::u16string NormalizeTagText(std::u16string_view Text)
{
    // Works on a copy and replaces one UTF-16 unit by one, so positions hold until the final trim.
    // A full-width five, U+FF15, lies 5 above U+FF10 and becomes '5'.
    std::u16string out(Text);
    for (char16_t& c : out) {
        if (c == u'\u3000')
            c = u' ';
        else if (c == u'\uFF08')
            c = u'(';
        else if (c == u'\uFF09')
            c = u')';
        else if (c == u'\uFF1A')
            c = u':';
        else if (c >= u'\uFF10' && c <= u'\uFF19')
            c = static_cast<char16_t>(u'0' + (c - u'\uFF10'));
    }
    return base::TrimControls(out);
}

std::u16string CrLfToSpace(std::u16string_view Text)
{
    std::u16string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        // The bounds test comes before the look ahead, so a CR at the very end is copied as it is.
        if (Text[i] == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') {
            out.push_back(u' ');
            // Steps over the LF, which the space already stands for.
            ++i;
        } else {
            out.push_back(Text[i]);
        }
    }
    return out;
}

const char* TagSourceName(TagSource Source)
{
    switch (Source) {
    case TagSource::Id3v2: return "id3v2";
    case TagSource::Id3v1: return "id3v1";
    case TagSource::Vorbis: return "vorbis";
    case TagSource::Mp4: return "mp4";
    default: return "none";
    }
}

bool ImportID3v1(const std::filesystem::path& Mp3FileName, ImportedTags& Tags)
{
    formats::TID3v1Tag tag;
    tag.LoadFromFile(Mp3FileName);
    // Tags is untouched on this path, so the caller's Source keeps its earlier value.
    if (!tag.Loaded)
        return false;
    Tags.Source = TagSource::Id3v1;
    Tags.Title = NormalizeTagText(tag.Title);
    Tags.Artist = NormalizeTagText(tag.Artist);
    // Normalising comes first: its trim drops a CR LF at either end, which would otherwise turn
    // into a stray space.
    Tags.Comment = CrLfToSpace(NormalizeTagText(tag.Comment));
    Tags.Album = NormalizeTagText(tag.Album);
    return true;
}

namespace {

// The texts are normalised as an ID3v2 tag's are, line breaks kept.
void SetTexts(ImportedTags& Tags, TagSource Source, std::u16string_view Title, std::u16string_view Artist,
              std::u16string_view Comment)
{
    // Album and AlbumArtist are not set here; the callers fill them in afterwards.
    Tags.Source = Source;
    Tags.Title = NormalizeTagText(Title);
    Tags.Artist = NormalizeTagText(Artist);
    Tags.Comment = NormalizeTagText(Comment);
}

} // namespace

std::optional<ImportedTags> ImportTags(const std::filesystem::path& AudioFileName)
{
    std::error_code ec;
    if (!std::filesystem::exists(AudioFileName, ec))
        return std::nullopt;
    // Only the frames wanted are read: a cover picture's bytes are passed over, not loaded.
    static const formats::TFrameID kWanted[] = {formats::FrameIDFromString(u"TIT2"), formats::FrameIDFromString(u"TPE1"),
                                             formats::FrameIDFromString(u"COMM"), formats::FrameIDFromString(u"TALB"),
                                             formats::FrameIDFromString(u"TPE2")};
    // The span refers to kWanted without owning it; the array is static, so it outlives the tag
    // object.
    SongTag song(AudioFileName, {.Pictures = false, .Id3v2Frames = kWanted});
    ImportedTags tags;
    // Each accessor gives nullptr unless its own family loaded, so at most one of these branches
    // runs, and a tag that failed to load passes them all.
    if (formats::TXiphTags* xiph = song.Xiph()) {
        SetTexts(tags, TagSource::Vorbis, xiph->Title, xiph->Artist, xiph->Comment);
        tags.Album = NormalizeTagText(xiph->Album);
        tags.AlbumArtist = NormalizeTagText(xiph->AlbumArtist);
    } else if (formats::TMP4Tag* mp4 = song.Mp4()) {
        SetTexts(tags, TagSource::Mp4, mp4->GetText(u"\u00A9nam"), mp4->GetText(u"\u00A9ART"),
                 mp4->GetText(u"\u00A9cmt"));
        tags.Album = NormalizeTagText(mp4->GetText(u"\u00A9alb"));
        tags.AlbumArtist = NormalizeTagText(mp4->GetText(u"aART"));
    } else if (formats::TID3v2Tag* id3v2 = song.Id3v2()) {
        // Source is set as soon as the tag loads, even if the frames are missing and the texts
        // stay empty.
        tags.Source = TagSource::Id3v2;
        tags.Title = NormalizeTagText(id3v2->GetUnicodeText(u"TIT2", false));
        tags.Artist = NormalizeTagText(id3v2->GetUnicodeText(u"TPE1", false));
        formats::TLanguageID language;
        std::u16string description;
        // Line breaks inside an ID3v2 comment are kept; only the ID3v1 path flattens them.
        tags.Comment = NormalizeTagText(id3v2->GetUnicodeComment(u"COMM", language, description));
        tags.Album = NormalizeTagText(id3v2->GetUnicodeText(u"TALB", false));
        tags.AlbumArtist = NormalizeTagText(id3v2->GetUnicodeText(u"TPE2", false));
    } else if (song.Family() == SongTagFamily::Id3v2) {
        // A FLAC, Ogg or MP4 file whose tag did not load gives empty texts; only an MP3's
        // missing ID3v2 tag falls back to its ID3v1 tag.
        ImportID3v1(AudioFileName, tags);
    }
    // An existing file without a readable tag gives a value with Source None and empty texts, not
    // nullopt, which is kept for a missing file.
    return tags;
}

AlbumTags ImportAlbumTags(const std::filesystem::path& AudioFileName)
{
    const auto tags = ImportTags(AudioFileName);
    return tags ? AlbumTags{tags->Album, tags->AlbumArtist} : AlbumTags{};
}

} // namespace sonimage::workflow
