/*
 * Reads title, artist and comment from an audio file's ID3 tags. ImportTags tries ID3v2 first and
 * turns to ImportID3v1 only when that load fails. Both routes pass their texts through
 * NormalizeTagText and record the source used.
 */
#include "workflow/TagTransfer.h"

#include "base/TextCodecs.h"
#include "tags/ID3v1Library.h"
#include "tags/ID3v2Library.h"

#include <system_error>

namespace sonimage::workflow {

std::u16string NormalizeTagText(std::u16string_view Text)
{
    std::u16string out(Text);
    // Each replacement is one code unit for one, so the text is changed in place. Digits map by
    // offset: U+FF13 lies 3 after U+FF10 and becomes "3".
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
        // Only a CR LF pair turns into a space; a lone CR or LF is copied as it is. The length
        // test keeps a CR at the very end from reading past the text.
        if (Text[i] == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') {
            out.push_back(u' ');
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
    default: return "none";
    }
}

bool ImportID3v1(const std::filesystem::path& Mp3FileName, ImportedTags& Tags)
{
    tags::TID3v1Tag tag;
    tag.LoadFromFile(Mp3FileName);
    // On failure Tags is left untouched.
    if (!tag.Loaded)
        return false;
    Tags.Source = TagSource::Id3v1;
    Tags.Title = NormalizeTagText(tag.Title);
    Tags.Artist = NormalizeTagText(tag.Artist);
    Tags.Comment = CrLfToSpace(NormalizeTagText(tag.Comment));
    return true;
}

std::optional<ImportedTags> ImportTags(const std::filesystem::path& Mp3FileName)
{
    std::error_code ec;
    // An error while checking counts as a missing file and does not throw.
    if (!std::filesystem::exists(Mp3FileName, ec))
        return std::nullopt;
    ImportedTags tags;
    tags::TID3v2Tag id3v2;
    // Only the three frames are read: a cover picture's bytes are passed over, not loaded.
    static const tags::TFrameID kWanted[] = {tags::FrameIDFromString(u"TIT2"), tags::FrameIDFromString(u"TPE1"),
                                             tags::FrameIDFromString(u"COMM")};
    // The choice is made for the whole tag: an ID3v2 tag with an empty title is not topped up from
    // ID3v1.
    if (id3v2.LoadFramesFromFile(Mp3FileName, kWanted) == tags::ID3V2LIBRARY_SUCCESS) {
        // Unsynchronisation has to be undone first, as it alters the compressed bytes that the
        // next step unpacks.
        id3v2.RemoveUnsynchronisationOnAllFrames();
        id3v2.DeCompressAllFrames();
        tags.Source = TagSource::Id3v2;
        tags.Title = NormalizeTagText(id3v2.GetUnicodeText(u"TIT2", false));
        tags.Artist = NormalizeTagText(id3v2.GetUnicodeText(u"TPE1", false));
        tags::TLanguageID language;
        std::u16string description;
        // Line breaks inside an ID3v2 comment are kept; only the ID3v1 path flattens them.
        tags.Comment = NormalizeTagText(id3v2.GetUnicodeComment(u"COMM", language, description));
    } else if (!ImportID3v1(Mp3FileName, tags)) {
        tags = ImportedTags{};
    }
    // A file without a readable tag still returns a value, with default fields; only a missing
    // file gives nullopt.
    return tags;
}

} // namespace sonimage::workflow
