/*
 * Reads the 128-byte tag at the end of a stream and then the Lyrics3 v2 block in front of it,
 * whose longer album, artist and title replace the fixed-width ones they contain. LoadFromFile and
 * LoadFromMemory wrap their source in a stream and hand it to LoadFromStream, which clears the
 * object, decodes the tag and calls LoadLyricsTag on the same stream. Positions are counted back
 * from the end of the stream, so the tag has to be the last thing in it.
 */
#include "formats/id3v1/ID3v1Library.h"

#include "base/FileStream.h"
#include "base/MemoryStream.h"
#include "base/TextCodecs.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <system_error>

namespace sonimage::formats {

bool ID3v1TagLibraryDefaultTrimText = true;
bool ID3v1TagLibraryDefaultTreatUnknownGenresAsOther = false;
bool ID3v1TagLibraryDefaultReturnANSIText = true;
bool ID3v1TagLibraryDefaultSetANSIText = true;

namespace {

constexpr int kTagSize = 128;
constexpr int kEndMarkerBack = 137;  // 128 + "LYRICS200"
constexpr int kSizeFieldBack = 143;  // 128 + 9 + 6 digits

// Thrown by ParseDecimal. LoadFromStream turns it into a result code, but a direct call of
// LoadLyricsTag lets it through to the caller.
class ELyricsFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bytes from Offset up to the first zero, at most Width of them.
std::string_view Field(const uint8_t* block, int offset, int width)
{
    // A field filled to its last byte has no terminator, hence the fallback to the full width. The
    // view points into the block and is valid only as long as the block is.
    const char* p = reinterpret_cast<const char*>(block + offset);
    const void* zero = std::memchr(p, 0, static_cast<size_t>(width));
    return std::string_view(p, zero ? static_cast<const char*>(zero) - p : width);
}

// Reads Count bytes at Position into a zeroed buffer. A position outside the stream reads
// nothing, so stale bytes can never be mistaken for a marker.
std::string ReadAt(base::TStream& stream, int64_t position, int count)
{
    // The result has count bytes in any case; after a short read the tail stays zero and a marker
    // comparison fails.
    std::string data(static_cast<size_t>(count), '\0');
    if (position < 0 || position >= stream.Size())
        return data;
    stream.SetPosition(position);
    stream.Read(data.data(), count);
    return data;
}

// The decimal numbers of a Lyrics3 block: digits only, leading zeros allowed.
uint32_t ParseDecimal(std::string_view text)
{
    if (text.empty())
        throw ELyricsFormatError("Lyrics3 size is empty");
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            throw ELyricsFormatError("'" + std::string(text) + "' is not a valid integer value");
        // Callers pass five or six digits, so the value stays below 1,000,000 and cannot overflow.
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

bool Contains(const std::u16string& haystack, const std::u16string& needle)
{
    // find would match an empty needle at position 0. Refusing it means that a title ID3v1 left
    // empty is not filled from the Lyrics3 block.
    return !needle.empty() && haystack.find(needle) != std::u16string::npos;
}

} // namespace

TID3v1Tag::TID3v1Tag()
    : TrimText(ID3v1TagLibraryDefaultTrimText),
      TreatUnknownGenresAsOther(ID3v1TagLibraryDefaultTreatUnknownGenresAsOther),
      ReturnANSIText(ID3v1TagLibraryDefaultReturnANSIText),
      SetANSIText(ID3v1TagLibraryDefaultSetANSIText)
{
    Clear();
}

void TID3v1Tag::Clear()
{
    // The text options are left alone, so settings made by the caller before a load still apply
    // during it.
    Title.clear();
    Artist.clear();
    Album.clear();
    Year.clear();
    Comment.clear();
    Genre.clear();
    TrackString.clear();
    Track = 0;
    Loaded = false;
    Revision1 = false;
    LyricsFrames.clear();
    LyricsHasTimeStamp = false;
    InhibitTracksForRandomSelection = false;
    FLyricsTagSize = 0;
    FFileSize = 0;
}

std::u16string TID3v1Tag::Lyrics() const
{
    // Searches from the back: with several LYR frames the last one wins, whereas FindLyricsFrame
    // returns the first.
    for (auto it = LyricsFrames.rbegin(); it != LyricsFrames.rend(); ++it)
        if ((*it)->ID == u"LYR")
            return (*it)->Data;
    return {};
}

int32_t TID3v1Tag::LoadFromFile(const std::filesystem::path& FileName)
{
    Clear();
    Loaded = false;
    std::error_code ec;
    // The error_code overload does not throw, so a failed check also ends here. A file that exists
    // but cannot be opened throws below and gives the general error instead.
    if (!std::filesystem::exists(FileName, ec))
        return ID3V1LIBRARY_ERROR_OPENING_FILE;
    try {
        base::TFileStream file(FileName, base::fmOpenRead | base::fmShareDenyWrite);
        const int32_t result = LoadFromStream(file);
        if (result == ID3V1LIBRARY_SUCCESS)
            SourceFileName = FileName;
        return result;
    } catch (...) {
        return ID3V1LIBRARY_ERROR;
    }
}

int32_t TID3v1Tag::LoadFromStream(base::TStream& TagStream)
{
    Loaded = false;
    Clear();
    try {
        FFileSize = TagStream.Size();
        uint8_t block[kTagSize] = {};
        // A stream of 128 bytes or fewer is read from its start, which suits the copy made by
        // LoadFromMemory.
        TagStream.SetPosition(FFileSize > kTagSize ? FFileSize - kTagSize : 0);
        TagStream.Read(block, kTagSize);
        if (std::memcmp(block, "TAG", 3) != 0)
            return ID3V1LIBRARY_ERROR;

        auto decode = [this](std::string_view bytes) {
            return ReturnANSIText ? base::DecodeAnsi(bytes) : base::DecodeLatin1(bytes);
        };
        Title = decode(Field(block, 3, 30));
        Artist = decode(Field(block, 33, 30));
        Album = decode(Field(block, 63, 30));
        Year = decode(Field(block, 93, 4));
        // In an ID3v1.1 tag byte 125 is zero, so Field stops there at the latest and the track
        // number in byte 126 stays out of the comment.
        Comment = decode(Field(block, 97, 30));

        // Bytes 0 to 191 index the name table. Of the rest, 200 becomes the text "200" and 255
        // leaves the genre empty, unless unknown genres are to read as "Other".
        const uint8_t genre = block[127];
        if (genre < ID3V1_GENRE_COUNT)
            Genre = base::FromAscii(ID3v1Genres[genre]);
        else if (TreatUnknownGenresAsOther)
            Genre = u"Other";
        else if (genre != 255)
            Genre = base::FromAscii(std::to_string(genre));

        if (TrimText) {
            for (auto* text : {&Title, &Artist, &Album, &Year, &Comment, &Genre})
                *text = base::TrimControls(*text);
        }

        // ID3v1.1 takes the last two comment bytes for a zero and the track: 0, 7 gives Track 7
        // and TrackString "7".
        if (block[125] == 0) {
            Track = block[126];
            TrackString = base::FromAscii(std::to_string(Track));
            Revision1 = true;
        } else {
            Track = 0;
            TrackString.clear();
            Revision1 = false;
        }

        // The result is ignored because a tag without a Lyrics3 block is still a successful load.
        // This runs after trimming, since the block's names are compared with the trimmed fields.
        if (FFileSize > kTagSize)
            LoadLyricsTag(TagStream);

        Loaded = true;
        return ID3V1LIBRARY_SUCCESS;
    } catch (...) {
        // Drops the ID3v1 fields too, so an exception in the Lyrics3 block does not leave a
        // half-read tag.
        Clear();
        return ID3V1LIBRARY_ERROR_READING_FILE;
    }
}

int32_t TID3v1Tag::LoadLyricsTag(base::TStream& TagStream)
{
    int32_t result = ID3V1LIBRARY_ERROR;
    const int64_t size = TagStream.Size();
    if (ReadAt(TagStream, size - kEndMarkerBack, 9) != "LYRICS200")
        return result;
    // The size counts from LYRICSBEGIN up to these six digits. In a 10,000-byte file the digits
    // stand at 9857, and a size of 100 puts LYRICSBEGIN at 9757.
    FLyricsTagSize = ParseDecimal(ReadAt(TagStream, size - kSizeFieldBack, 6));
    if (ReadAt(TagStream, size - kSizeFieldBack - int64_t(FLyricsTagSize), 11) != "LYRICSBEGIN")
        return result;

    const int64_t fieldsEnd = size - kSizeFieldBack;
    // The comparison above succeeded, so the stream stands just past LYRICSBEGIN, on the first
    // field.
    do {
        char header[8] = {};
        TagStream.Read(header, 8);
        const std::string_view name(header, 3);
        // "ETT00012" announces a title of 12 bytes. A header cut short keeps its zero bytes, which
        // are not digits, so ParseDecimal throws.
        const uint32_t length = ParseDecimal(std::string_view(header + 3, 5));
        auto& frame = LyricsFrames.emplace_back(std::make_unique<TID3LyricsFrame>());
        frame->ID = base::DecodeLatin1(name);
        // What lies past the end reads as nothing, so never allocate beyond the stream.
        const int64_t remaining = std::max<int64_t>(0, size - TagStream.Position());
        std::string data(static_cast<size_t>(std::min<int64_t>(length, remaining)), '\0');
        const int32_t got = TagStream.Read(data.data(), static_cast<int32_t>(data.size()));
        data.resize(static_cast<size_t>(got > 0 ? got : 0));
        frame->Data = base::DecodeLatin1(data);

        if (name == "IND") {
            // The data is a row of flags: "110" means that the lyrics have time stamps and that
            // random selection is not inhibited.
            LyricsHasTimeStamp = frame->Data.size() > 1 && frame->Data[1] == u'1';
            InhibitTracksForRandomSelection = frame->Data.size() > 2 && frame->Data[2] == u'1';
        } else if (name == "EAL") {
            // Replaces the album only when the longer text contains it, as it does when ID3v1 cut
            // the name at 30 characters. An unrelated text is kept in its frame alone.
            if (Contains(frame->Data, Album))
                Album = frame->Data;
        } else if (name == "EAR") {
            if (Contains(frame->Data, Artist))
                Artist = frame->Data;
        } else if (name == "ETT") {
            if (Contains(frame->Data, Title))
                Title = frame->Data;
        }
        result = ID3V1LIBRARY_SUCCESS;
    } while (TagStream.Position() < fieldsEnd);
    return result;
}

int32_t TID3v1Tag::LoadFromMemory(const void* MemoryAddress)
{
    if (!MemoryAddress)
        return ID3V1LIBRARY_ERROR;
    const auto* p = static_cast<const uint8_t*>(MemoryAddress);
    // MemoryAddress must have 128 readable bytes. They are copied, and with a stream of exactly
    // that size no Lyrics3 block is looked for.
    base::TMemoryStream stream(std::vector<uint8_t>(p, p + kTagSize));
    return LoadFromStream(stream);
}

TID3LyricsFrame* TID3v1Tag::AddLyricsFrame(const std::u16string& ID)
{
    auto& frame = LyricsFrames.emplace_back(std::make_unique<TID3LyricsFrame>());
    frame->ID = ID;
    // The tag keeps ownership. Frames are held by pointer, so the address stays valid while the
    // list grows, until the frame is deleted or the tag cleared. An ID may occur more than once.
    return frame.get();
}

TID3LyricsFrame* TID3v1Tag::FindLyricsFrame(const std::u16string& ID)
{
    for (auto& frame : LyricsFrames)
        if (frame->ID == ID)
            return frame.get();
    return nullptr;
}

bool TID3v1Tag::DeleteLyricsFrame(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(LyricsFrames.size()))
        return false;
    // Frames behind this one move down by one index, and pointers to the erased frame become
    // invalid.
    LyricsFrames.erase(LyricsFrames.begin() + Index);
    return true;
}

} // namespace sonimage::formats
