/*
 * Builds small MP3-like byte strings in memory and checks what the ID3v1 reader makes of them.
 * Block lays out the 128-byte tag, Field and Lyrics build the optional Lyrics3 v2 block that
 * stands directly before it, and Load runs the joined bytes through a stream and returns the
 * reader's result code, 0 for success. Text decoding depends on a code page taken from the
 * environment, which is state shared by the whole process, so the fixture sets it before each test
 * and clears it afterwards.
 */
#include "base/MemoryStream.h"
#include "base/TextCodecs.h"
#include "formats/id3v1/ID3v1Library.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace sonimage;
using formats::TID3v1Tag;

namespace {

// A 128-byte ID3v1 block with the given fields (each copied without padding).
std::string Block(const std::string& title, const std::string& artist = "", const std::string& comment = "",
                  int genre = 255)
{
    // Zero-filled, so unused space in a field ends its text. Album at 63 and year at 93 stay
    // empty, and tests that need them write there directly.
    std::string b(128, '\0');
    std::memcpy(b.data(), "TAG", 3);
    // Title, artist and comment hold 30 bytes each; the limit keeps a longer text from running
    // into the next field.
    std::memcpy(b.data() + 3, title.data(), std::min<size_t>(title.size(), 30));
    std::memcpy(b.data() + 33, artist.data(), std::min<size_t>(artist.size(), 30));
    std::memcpy(b.data() + 97, comment.data(), std::min<size_t>(comment.size(), 30));
    b[127] = static_cast<char>(genre);
    return b;
}

// A field is its ID, the data length in five digits and the data: Field("ETT", "x") gives
// "ETT00001x".
std::string Field(const std::string& id, const std::string& data)
{
    char len[6];
    std::snprintf(len, sizeof len, "%05zu", data.size());
    return id + len + data;
}

// A Lyrics3 v2 block (start marker, fields, 6-digit size, end marker).
std::string Lyrics(const std::string& fields, const std::string& sizeOverride = "")
{
    // The size counts the start marker and the fields but neither itself nor the end marker, so a
    // block without fields has the size 000011. sizeOverride puts in a wrong size and leaves the
    // rest intact.
    const std::string body = "LYRICSBEGIN" + fields;
    char size[7];
    std::snprintf(size, sizeof size, "%06zu", body.size());
    return body + (sizeOverride.empty() ? size : sizeOverride) + "LYRICS200";
}

int32_t Load(TID3v1Tag& tag, const std::string& bytes)
{
    base::TMemoryStream m(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return tag.LoadFromStream(m);
}

class ID3v1Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variable alone is not enough: each change is followed by a reset so that the next
        // decoding uses the new value.
        setenv("SONIMAGE_ANSI_CODEPAGE", "1252", 1);
        base::ResetAnsiCodePage();
    }
    void TearDown() override
    {
        // Also undoes the code page 932 that one test switches to, so the order of the tests does
        // not matter.
        unsetenv("SONIMAGE_ANSI_CODEPAGE");
        base::ResetAnsiCodePage();
    }
    // Stands in front of the tag so that the reader has to find it from the end of the stream; 400
    // + 128 gives the file size 528.
    const std::string audio = std::string(400, 'A');
};

TEST_F(ID3v1Test, ReadsFieldsUpToTheFirstZeroAndTrims)
{
    TID3v1Tag tag;
    // Thirty letters fill the title with no closing zero, so the reader must stop at the field's
    // end and not run on into the artist.
    std::string b = Block(std::string(30, 'T'), "  Artist  ", "note");
    // Copies all ten bytes, including those behind the zero, which must not show up in the album.
    std::memcpy(b.data() + 63, "Alb\0umTail", 10);
    std::memcpy(b.data() + 93, "1999", 4);
    ASSERT_EQ(Load(tag, audio + b), 0);
    EXPECT_TRUE(tag.Loaded);
    EXPECT_EQ(tag.Title, std::u16string(30, u'T'));
    EXPECT_EQ(tag.Artist, u"Artist");
    EXPECT_EQ(tag.Album, u"Alb");
    EXPECT_EQ(tag.Year, u"1999");
    EXPECT_EQ(tag.Comment, u"note");
    EXPECT_EQ(tag.FileSize(), 528);
}

// Bytes 125 and 126 are the last two of the comment field. If 125 is zero, 126 is the track number
// and the comment has 28 characters, even when the track is 0. Otherwise both belong to the
// comment: 0x20 and 0x41 after 28 letters c add " A".
TEST_F(ID3v1Test, TrackNumberAndRevision)
{
    struct Case { uint8_t b125, b126; std::string comment; uint8_t track; std::u16string trackString; bool rev1; std::u16string expectComment; };
    const Case cases[] = {
        {0, 7, "short", 7, u"7", true, u"short"},
        {0x20, 0x41, std::string(28, 'c'), 0, u"", false, std::u16string(28, u'c') + u" A"},
        {0, 0, "padded", 0, u"0", true, u"padded"},
    };
    for (const auto& c : cases) {
        std::string b = Block("t", "a", c.comment);
        b[125] = static_cast<char>(c.b125);
        b[126] = static_cast<char>(c.b126);
        TID3v1Tag tag;
        ASSERT_EQ(Load(tag, audio + b), 0);
        EXPECT_EQ(tag.Track, c.track);
        EXPECT_EQ(tag.TrackString, c.trackString);
        EXPECT_EQ(tag.Revision1, c.rev1);
        EXPECT_EQ(tag.Comment, c.expectComment);
    }
}

// A number without a name is returned as its digits, and 255 as an empty text. With the option
// set, which must happen before loading, both become "Other".
TEST_F(ID3v1Test, Genres)
{
    struct Case { int byte; bool asOther; std::u16string genre; };
    const Case cases[] = {
        {0, false, u"Blues"}, {12, false, u"Other"}, {17, false, u"Rock"}, {191, false, u"Psybient"},
        {200, false, u"200"}, {255, false, u""}, {200, true, u"Other"}, {255, true, u"Other"},
    };
    for (const auto& c : cases) {
        TID3v1Tag tag;
        tag.TreatUnknownGenresAsOther = c.asOther;
        ASSERT_EQ(Load(tag, audio + Block("t", "", "", c.byte)), 0);
        EXPECT_EQ(tag.Genre, c.genre) << c.byte;
    }
    EXPECT_EQ(std::string(formats::ID3v1Genres[80]), "Folk");
}

TEST_F(ID3v1Test, CodePages)
{
    std::string b = Block("caf\xE9");
    TID3v1Tag tag;
    ASSERT_EQ(Load(tag, audio + b), 0);
    EXPECT_EQ(tag.Title, u"caf\u00e9");

    setenv("SONIMAGE_ANSI_CODEPAGE", "932", 1);
    base::ResetAnsiCodePage();
    TID3v1Tag sjis;
    // Under code page 932 two bytes form one character, so these four bytes give two.
    ASSERT_EQ(Load(sjis, audio + Block("\x82\xA0\x82\xA2")), 0);
    EXPECT_EQ(sjis.Title, u"\u3042\u3044");

    // With ReturnANSIText off, each byte becomes the character of the same value and the code
    // page, still 932 here, plays no part.
    TID3v1Tag raw;
    raw.ReturnANSIText = false;
    ASSERT_EQ(Load(raw, audio + Block("\x82\xA0")), 0);
    EXPECT_EQ(raw.Title, u"\u0082\u00A0");
}

// The tag must start exactly 128 bytes before the end, or at 0 in a shorter file. "xTAG" in a file
// of 128 bytes is therefore not found, being one byte too late.
TEST_F(ID3v1Test, MissingTagsAndShortFiles)
{
    struct Case { std::string bytes; int32_t result; bool loaded; };
    const Case cases[] = {
        {audio, 0xFFFF, false},
        {"", 0xFFFF, false},
        {"TAG", 0, true},                     // shorter than 128: read from 0, zero-filled
        {"xTAG" + std::string(124, 'a'), 0xFFFF, false},
        {Block("exact"), 0, true},            // exactly 128 bytes: no Lyrics3 search
    };
    for (const auto& c : cases) {
        TID3v1Tag tag;
        EXPECT_EQ(Load(tag, c.bytes), c.result) << c.bytes.size();
        EXPECT_EQ(tag.Loaded, c.loaded);
    }
}

// A longer Lyrics3 text replaces a tag field only if it contains what that field holds: "A Longer
// Title" contains "Longer" and takes its place.
TEST_F(ID3v1Test, Lyrics3Fields)
{
    const std::string lyrics = Lyrics(Field("IND", "011") + Field("ETT", "A Longer Title") +
                                      Field("EAR", "Somebody Else") + Field("LYR", "la la"));
    TID3v1Tag tag;
    ASSERT_EQ(Load(tag, audio + lyrics + Block("Longer", "Artist")), 0);
    EXPECT_EQ(tag.Title, u"A Longer Title");
    EXPECT_EQ(tag.Artist, u"Artist"); // "Somebody Else" does not contain "Artist"
    EXPECT_TRUE(tag.LyricsHasTimeStamp);
    EXPECT_TRUE(tag.InhibitTracksForRandomSelection);
    EXPECT_EQ(tag.Lyrics(), u"la la");
    ASSERT_EQ(tag.LyricsFrames.size(), 4u);
    EXPECT_EQ(tag.LyricsFrames[1]->ID, u"ETT");
    // The size without its own six digits and the nine characters of the end marker.
    EXPECT_EQ(tag.LyricsSize(), lyrics.size() - 15);

    // The replacement is not trimmed, and an empty field is never replaced.
    TID3v1Tag untrimmed;
    ASSERT_EQ(Load(untrimmed, audio + Lyrics(Field("ETT", " x ") + Field("EAL", "Album")) + Block("x")), 0);
    EXPECT_EQ(untrimmed.Title, u" x ");
    EXPECT_EQ(untrimmed.Album, u"");
}

// A size that leads to no start marker makes the reader ignore the block and still load the tag.
// Once the size is not a number, or a block is found whose fields cannot be read, the whole load
// fails with 4. In the third row the size 19 is right, 11 + 3 + 5, so the field length is what
// fails.
TEST_F(ID3v1Test, BrokenLyrics3BlocksFailOrAreIgnored)
{
    struct Case { const char* what; std::string lyrics; int32_t result; };
    const Case cases[] = {
        {"size not a number", Lyrics(Field("LYR", "x"), "00x012"), 4},
        {"no fields at all", Lyrics(""), 4},
        {"field length not a number", "LYRICSBEGINLYR0a012" + std::string("000019LYRICS200"), 4},
        {"size pointing before the file", Lyrics(Field("LYR", "x"), "999999"), 0},
        {"size pointing at the wrong place", Lyrics(Field("LYR", "x"), "000003"), 0},
        {"field running past the end", Lyrics(Field("LYR", "x").replace(3, 5, "99999")), 0},
    };
    for (const auto& c : cases) {
        TID3v1Tag tag;
        EXPECT_EQ(Load(tag, audio + c.lyrics + Block("Title")), c.result) << c.what;
        EXPECT_EQ(tag.Loaded, c.result == 0) << c.what;
        // A failed load leaves no title behind, although the tag after the broken block is intact.
        if (c.result != 0) {
            EXPECT_EQ(tag.Title, u"") << c.what;
        }
    }
    // An end marker in a file too short to hold a size field: the missing digits read as
    // nothing, which is not a number, and no byte before the file is touched.
    TID3v1Tag tiny;
    EXPECT_EQ(Load(tiny, "LYRICS200" + Block("t")), 4);
}

TEST_F(ID3v1Test, FilesAndMemory)
{
    test::TempDir dir;
    TID3v1Tag tag;
    // A missing file has its own code, 3, apart from 0xFFFF for one that cannot be opened or has
    // no tag.
    EXPECT_EQ(tag.LoadFromFile(dir / "none.mp3"), 3);
    test::WriteFileBytes(dir / "a.mp3", audio + Block("From File"));
    ASSERT_EQ(tag.LoadFromFile(dir / "a.mp3"), 0);
    EXPECT_EQ(tag.Title, u"From File");
    EXPECT_EQ(tag.SourceFileName, dir / "a.mp3");
    EXPECT_EQ(tag.LoadFromFile(dir.path()), 0xFFFF); // a folder cannot be opened

    const std::string block = Block("In Memory");
    EXPECT_EQ(tag.LoadFromMemory(nullptr), 0xFFFF);
    // Only a pointer is passed, with no length, so the caller must supply a complete tag block.
    ASSERT_EQ(tag.LoadFromMemory(block.data()), 0);
    EXPECT_EQ(tag.Title, u"In Memory");
}

} // namespace
