/*
 * Finds frames by identifier and turns their content into UTF-16 text. ReadEncodedString does the
 * central work: it reads one string up to its terminator and leaves the stream behind it, so
 * callers take the fields of a frame one after another. The overloads taking an identifier look up
 * the first matching frame and pass its index on. An unknown frame, a bad index and an empty frame
 * all give empty text instead of an error.
 */
#include "formats/id3v2/ID3v2Library.h"

#include "base/TextCodecs.h"

#include <string_view>

namespace sonimage::formats {

using namespace id3v2;

namespace {

// The bigEndian argument matters for UTF-16 with a byte order mark only; the BE encoding has a
// fixed order. Unlisted encodings are read as ISO-8859-1.
std::u16string Decode(std::string_view bytes, uint8_t encoding, bool bigEndian)
{
    switch (encoding) {
    case ID3V2LIBRARY_TEXT_ENCODING_UTF_16:
        return bigEndian ? base::DecodeUtf16BE(bytes) : base::DecodeUtf16LE(bytes);
    case ID3V2LIBRARY_TEXT_ENCODING_UTF_16BE:
        return base::DecodeUtf16BE(bytes);
    case ID3V2LIBRARY_TEXT_ENCODING_UTF_8:
        return base::DecodeUtf8(bytes);
    case ID3V2LIBRARY_TEXT_ENCODING_NATIVE_UTF_8:
        return base::DecodeAnsi(bytes);
    default:
        return base::DecodeLatin1(bytes);
    }
}

// The encoding byte at the start of a frame; a value above 3 means the frame has none, so
// the byte is put back and the content read as ISO-8859-1.
uint8_t ReadEncodingByte(base::TStream& s)
{
    uint8_t encoding = 0;
    const int32_t got = ReadZeroFilled(s, &encoding, 1);
    if (encoding > 3) {
        s.Seek(-got, base::soCurrent);
        encoding = 0;
    }
    return encoding;
}

// Folds A to Z and nothing else, so accented letters compare by exact value.
char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

} // namespace

namespace id3v2 {

// BigEndian is both input and output: the order to assume when no mark is present, and afterwards
// the order used. Terminated tells whether a zero unit ended the string or the data simply ran
// out.
std::u16string ReadEncodedString(base::TStream& Stream, uint8_t Encoding, bool* BigEndian, bool* Terminated)
{
    if (Terminated)
        *Terminated = false;
    // Callers pass the same variable for successive strings of a frame, so a second string without
    // a mark inherits the order of the first.
    bool bigEndian = BigEndian ? *BigEndian : false;
    if (Encoding == ID3V2LIBRARY_TEXT_ENCODING_UTF_16) {
        uint8_t bom[2];
        const int32_t got = ReadZeroFilled(Stream, bom, 2);
        if (bom[0] == 0xFF && bom[1] == 0xFE)
            bigEndian = false;
        else if (bom[0] == 0xFE && bom[1] == 0xFF)
            bigEndian = true;
        else
            Stream.Seek(-got, base::soCurrent); // back by what was read, never before it
        if (BigEndian)
            *BigEndian = bigEndian;
    }
    // In UTF-16 one zero byte is half of an ordinary letter (41 00 is "A"), so the terminator is a
    // pair of zeros counted in whole units from the start.
    const int width = (Encoding == ID3V2LIBRARY_TEXT_ENCODING_UTF_16 || Encoding == ID3V2LIBRARY_TEXT_ENCODING_UTF_16BE) ? 2 : 1;
    const int64_t start = Stream.Position();
    const int64_t size = Stream.Size();
    bool zero = false;
    // Frame streams live in memory: scan there instead of one read per unit.
    if (auto* mem = dynamic_cast<base::TMemoryStream*>(&Stream)) {
        const uint8_t* data = mem->Memory();
        int64_t pos = start;
        while (pos < size) {
            // Starts as zeros so that an odd last byte still forms a complete unit.
            uint8_t unit[2] = {0, 0};
            const int64_t n = std::min<int64_t>(width, size - pos);
            for (int64_t i = 0; i < n; ++i)
                unit[i] = data[pos + i];
            pos += n;
            if (unit[0] == 0 && (width == 1 || unit[1] == 0)) {
                zero = true;
                break;
            }
        }
        // Keeps this branch in step with the one below, where reading at the end also counts as
        // terminated. The length then comes out negative and the result is empty.
        if (start >= size)
            zero = true; // a read at the end yields a zero unit
        Stream.SetPosition(std::max(pos, start));
    } else {
        do {
            uint8_t unit[2];
            ReadZeroFilled(Stream, unit, width);
            zero = unit[0] == 0 && (width == 1 || unit[1] == 0);
        } while (!zero && Stream.Position() < size);
    }
    const int64_t end = Stream.Position();
    // The terminator is consumed but not counted: "abc" plus a zero byte spans 4 bytes and gives
    // 3, and "abc" up to the end of the stream also gives 3.
    const int64_t length = zero ? end - start - width : end - start;
    if (Terminated)
        *Terminated = zero;
    // The stream already stands behind the terminator here, so an empty description is still
    // stepped over correctly.
    if (length <= 0)
        return {};
    std::string bytes(static_cast<size_t>(length), '\0');
    Stream.SetPosition(start);
    ReadZeroFilled(Stream, bytes.data(), static_cast<int32_t>(length));
    // Steps over the terminator. For an unterminated string this aims past the end, so callers
    // must compare the position with >= or clamp it.
    Stream.Seek(width, base::soCurrent);
    return Decode(bytes, Encoding, bigEndian);
}

} // namespace id3v2

// Returns the index of the first frame with exactly this identifier, or -1. Frames from version
// 2.2 tags were renamed on loading, so a title is found as "TIT2" there too.
int32_t TID3v2Tag::FrameExists(const TFrameID& FrameID) const
{
    for (int32_t i = 0; i < FrameCount; ++i)
        if (Frames[static_cast<size_t>(i)]->ID == FrameID)
            return i;
    return -1;
}

int32_t TID3v2Tag::FrameExists(std::u16string_view FrameID) const { return FrameExists(FrameIDFromString(FrameID)); }

std::u16string TID3v2Tag::GetUnicodeText(std::u16string_view FrameID, bool ReturnNativeText)
{
    const int32_t index = FrameExists(FrameID);
    return index < 0 ? std::u16string() : GetUnicodeText(index, ReturnNativeText);
}

// Joins all strings of the frame with line breaks, then trims the result if TrimText is set.
std::u16string TID3v2Tag::GetUnicodeText(int32_t FrameIndex, bool ReturnNativeText)
{
    std::u16string result;
    if (FrameIndex < 0 || FrameIndex >= FrameCount)
        return result;
    base::TMemoryStream& s = *Frames[static_cast<size_t>(FrameIndex)]->Stream;
    if (s.Size() == 0)
        return result;
    try {
        s.SetPosition(0);
        uint8_t encoding = ReadEncodingByte(s);
        // Native mode decodes content marked as UTF-8 with the ANSI code page instead; the other
        // encodings are unaffected.
        if (ReturnNativeText && encoding == ID3V2LIBRARY_TEXT_ENCODING_UTF_8)
            encoding = ID3V2LIBRARY_TEXT_ENCODING_NATIVE_UTF_8;
        bool bigEndian = false;
        for (;;) {
            bool terminated = false;
            result += ReadEncodedString(s, encoding, &bigEndian, &terminated);
            // The position test prevents a trailing line break. "Rock", zero, "Jazz" gives two
            // lines, while "Rock" and a final zero end exactly at the size and give one.
            if (!terminated || s.Position() >= s.Size())
                break;
            result += u"\r\n";
        }
    } catch (...) {
    }
    // Also reached after an exception, so strings decoded before it are still returned.
    if (TrimText)
        result = base::TrimControls(result);
    s.SetPosition(0);
    return result;
}

// Reads the layout shared by comments and lyrics: encoding byte, three language bytes,
// description, text. The text ends at its first terminator, and TrimText is not applied.
std::u16string TID3v2Tag::GetUnicodeContent(int32_t FrameIndex, TLanguageID& LanguageID, std::u16string& Description)
{
    std::u16string result;
    // Set before the first early return, so the caller gets three blanks and an empty description
    // when there is nothing to read.
    LanguageID = {0x20, 0x20, 0x20};
    Description.clear();
    if (FrameIndex < 0 || FrameIndex >= FrameCount)
        return result;
    base::TMemoryStream& s = *Frames[static_cast<size_t>(FrameIndex)]->Stream;
    if (s.Size() == 0)
        return result;
    try {
        s.SetPosition(0);
        const uint8_t encoding = ReadEncodingByte(s);
        ReadZeroFilled(s, LanguageID.data(), 3);
        bool bigEndian = false;
        Description = ReadEncodedString(s, encoding, &bigEndian);
        result = ReadEncodedString(s, encoding, &bigEndian);
    } catch (...) {
    }
    return result;
}

std::u16string TID3v2Tag::GetUnicodeContent(std::u16string_view FrameID, TLanguageID& LanguageID,
                                            std::u16string& Description)
{
    // Repeated here because a missing frame returns without reaching the overload that takes an
    // index.
    LanguageID = {0x20, 0x20, 0x20};
    Description.clear();
    const int32_t index = FrameExists(FrameID);
    return index < 0 ? std::u16string() : GetUnicodeContent(index, LanguageID, Description);
}

std::u16string TID3v2Tag::GetUnicodeComment(int32_t FrameIndex, TLanguageID& LanguageID, std::u16string& Description)
{
    return GetUnicodeContent(FrameIndex, LanguageID, Description);
}

std::u16string TID3v2Tag::GetUnicodeComment(std::u16string_view FrameID, TLanguageID& LanguageID,
                                            std::u16string& Description)
{
    return GetUnicodeContent(FrameID, LanguageID, Description);
}

std::u16string TID3v2Tag::GetUnicodeLyrics(int32_t FrameIndex, TLanguageID& LanguageID, std::u16string& Description)
{
    return GetUnicodeContent(FrameIndex, LanguageID, Description);
}

// Returns the index of the first "COMM" frame whose description matches, ignoring ASCII case, or
// -1. An empty Description matches the first comment that has none.
int32_t TID3v2Tag::FindUnicodeCommentByDescription(std::u16string_view Description, TLanguageID& LanguageID,
                                                   std::u16string& Comment)
{
    const TFrameID comm = FrameIDFromString(u"COMM");
    LanguageID = {0x20, 0x20, 0x20};
    Comment.clear();
    for (int32_t i = 0; i < FrameCount; ++i) {
        if (Frames[static_cast<size_t>(i)]->ID != comm)
            continue;
        // Decoded into locals, so comments that do not match leave the output parameters at their
        // defaults.
        TLanguageID language;
        std::u16string description;
        std::u16string text = GetUnicodeContent(i, language, description);
        // Equal lengths are required before the loop below, which indexes both strings with the
        // same k.
        if (description.size() != Description.size())
            continue;
        bool same = true;
        for (size_t k = 0; k < description.size() && same; ++k)
            same = AsciiLower(description[k]) == AsciiLower(Description[k]);
        if (same) {
            LanguageID = language;
            Comment = std::move(text);
            return i;
        }
    }
    return -1;
}

} // namespace sonimage::formats
