// Texts and front covers of FLAC, Ogg Vorbis, Opus and M4A songs tagged by real tools, and
// hostile FLAC metadata that must cost no more than the file holds.
#include "settings/MediaTypes.h"
#include "tagging/TagTransfer.h"
#include "title/FrontCover.h"

#include "base/TextCodecs.h"
#include "support/TaggedSongs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace sonimage;
using namespace sonimage::workflow;
using namespace sonimage::test;

namespace {

std::string U8(const std::u16string& s) { return base::EncodeUtf8(s); }

// Full-width letters stay; the full-width space, parentheses and digits become ASCII.
const SongTexts kTexts = {"\xEF\xBC\xA1\xEF\xBC\xA2\xE3\x80\x80\xE6\x9B\xB2\xEF\xBC\x88\xEF\xBC\x91\xEF\xBC\x89",
                          "\xE6\xAD\x8C\xE6\x89\x8B", "\xE3\x82\xB3\xE3\x83\xA1\xE3\x83\xB3\xE3\x83\x88\nline 2"};
const std::string kTitleImported = "\xEF\xBC\xA1\xEF\xBC\xA2 \xE6\x9B\xB2(1)";

// Rows are taken as packed at four bytes a pixel: in a 120-wide bitmap, (60, 40) is pixel 4860 at
// byte 19440. The mask drops the top byte, so alpha plays no part in the comparison.
uint32_t Pixel(const imaging::TQVBitmap& b, int x, int y)
{
    uint32_t p;
    std::memcpy(&p, b.Bits() + (size_t(y) * b.Width() + x) * 4, 4);
    return p & 0xFFFFFFu;
}

// Compares the three colour bytes one by one, each with a tolerance of 12: against 0x2040E0,
// 0x2C40E0 still passes and 0x2D40E0 does not.
bool Near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 12)
            return false;
    return true;
}

class AudioFormatsImport : public ::testing::TestWithParam<std::string> {};

TEST_P(AudioFormatsImport, TextsAndFrontCoverOfASongTaggedByRealTools)
{
    TempDir dir;
    const auto cover = dir / "cover.png";
    MakeColourPicture(cover, 120, 80, "#2040E0");
    const auto song = dir / ("song." + GetParam());
    MakeTaggedSong(song, kTexts, cover);

    EXPECT_EQ(MediaKindOf(song), MediaKind::Audio);
    const auto tags = ImportTags(song);
    ASSERT_TRUE(tags);
    // M4A is the one format expected to name another source; the rest carry their texts in a
    // Vorbis comment.
    EXPECT_STREQ(TagSourceName(tags->Source), GetParam() == "m4a" ? "mp4" : "vorbis");
    EXPECT_EQ(U8(tags->Title), kTitleImported);
    EXPECT_EQ(U8(tags->Artist), kTexts.Artist);
    EXPECT_EQ(U8(tags->Comment), kTexts.Comment); // line breaks kept, as in an ID3v2 comment

    imaging::TQVBitmap picture;
    ASSERT_TRUE(LoadFrontCover(song, picture));
    // The sides differ in length, so a swapped width and height would show.
    EXPECT_EQ(picture.Width(), 120);
    EXPECT_EQ(picture.Height(), 80);
    EXPECT_TRUE(Near(Pixel(picture, 60, 40), 0x2040E0)) << std::hex << Pixel(picture, 60, 40);
}

TEST_P(AudioFormatsImport, ASongWithoutTagsOrCoverGivesEmptyTextsAndNoPicture)
{
    TempDir dir;
    const auto song = dir / ("bare." + GetParam());
    MakeTaggedSong(song, {"", "", ""}, {});
    const auto tags = ImportTags(song);
    // A readable song without texts still gives a result; its fields are empty, rather than the
    // result itself being absent.
    ASSERT_TRUE(tags);
    EXPECT_TRUE(tags->Title.empty() && tags->Artist.empty() && tags->Comment.empty());
    imaging::TQVBitmap picture;
    EXPECT_FALSE(LoadFrontCover(song, picture));
}

TEST_P(AudioFormatsImport, TheAlbumAndAlbumArtistComeWithTheTexts)
{
    TempDir dir;
    const auto song = dir / ("album." + GetParam());
    MakeTaggedSong(song, kTexts, {});
    // mutagen's easy keys name ALBUM/ALBUMARTIST in a Vorbis comment and \u00A9alb/aART in an MP4.
    const auto r = RunProcess({"/usr/bin/python3", "-c",
                               "import sys, mutagen\n"
                               "f = mutagen.File(sys.argv[1], easy=True)\n"
                               "f['album'] = '\uFF08Live\uFF09 Album'\n"
                               "f['albumartist'] = 'Various'\n"
                               "f.save()\n",
                               song.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    const auto tags = ImportTags(song);
    ASSERT_TRUE(tags);
    // The album was added in a second save by another tool, so the title is checked again to show
    // that it survived. The album's full-width parentheses become ASCII just as the title's do.
    EXPECT_EQ(U8(tags->Title), kTitleImported);
    EXPECT_EQ(tags->Album, u"(Live) Album");
    EXPECT_EQ(tags->AlbumArtist, u"Various");
}

// The format name becomes the end of the test's name, so it may hold only letters, digits and
// underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Formats, AudioFormatsImport, ::testing::ValuesIn(TaggedSongFormats()),
                         [](const auto& info) { return info.param; });

TEST(AudioFormatsImport, DescriptionStandsInForAMissingComment)
{
    TempDir dir;
    for (const char* kind : {"flac", "opus"}) {
        const auto song = dir / (std::string("song.") + kind);
        MakeTaggedSong(song, {"t", "a", "described", true}, {});
        const auto tags = ImportTags(song);
        ASSERT_TRUE(tags);
        EXPECT_EQ(U8(tags->Comment), "described") << kind;
    }
}

// FLAC metadata block: last-block flag and type, 24-bit length, body.
std::string Block(int Type, const std::string& Body, bool Last, uint32_t DeclaredLength = 0xFFFFFFFF)
{
    const uint32_t length = DeclaredLength == 0xFFFFFFFF ? uint32_t(Body.size()) : DeclaredLength;
    std::string b;
    // The top bit marks the last metadata block and the low seven bits hold the type, so a final
    // comment block (type 4) starts with 0x84.
    b += char((Last ? 0x80 : 0) | Type);
    // The length is big-endian, and char() keeps the low eight bits of each shifted value: 300 is
    // written as 00 01 2C.
    b += char(length >> 16);
    b += char(length >> 8);
    b += char(length);
    return b + Body;
}

// FLAC's picture block stores its numbers big-endian, while the Vorbis comment inside FLAC is
// little-endian, so both orders are needed: 6 is 00 00 00 06 here and 06 00 00 00 from Le32.
std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// The STREAMINFO of a real FLAC, and its audio frames behind the metadata.
struct FlacParts {
    std::string StreamInfo, Audio;
};

// Walks the block headers from behind the four-byte "fLaC" mark until one has its last-block bit
// set; what follows is audio. It does no bounds checks, so it suits only a complete FLAC file that
// starts with that mark.
FlacParts SplitFlac(const std::filesystem::path& File)
{
    const std::string bytes = ReadFileBytes(File);
    size_t at = 4;
    FlacParts parts;
    for (bool last = false; !last;) {
        last = (uint8_t(bytes[at]) & 0x80) != 0;
        const size_t length = (size_t(uint8_t(bytes[at + 1])) << 16) | (size_t(uint8_t(bytes[at + 2])) << 8) |
                              uint8_t(bytes[at + 3]);
        // The mask takes off the last-block bit, leaving type 0 for STREAMINFO. The body is kept
        // without its header because Block() writes a new one, with its own last-block flag.
        if ((bytes[at] & 0x7F) == 0)
            parts.StreamInfo = bytes.substr(at + 4, length);
        at += 4 + length;
    }
    parts.Audio = bytes.substr(at);
    return parts;
}

// Builds a Vorbis comment body: the vendor text with its length, the number of fields, then each
// field behind its length. DeclaredCount replaces the true number, so that a body can claim more
// fields than it has; 0xFFFFFFFF means to count them.
std::string Comment(const std::vector<std::string>& Fields, uint32_t DeclaredCount = 0xFFFFFFFF)
{
    std::string c = Le32(6) + "vendor" + Le32(DeclaredCount == 0xFFFFFFFF ? uint32_t(Fields.size()) : DeclaredCount);
    for (const std::string& f : Fields)
        c += Le32(uint32_t(f.size())) + f;
    return c;
}

// Builds a picture block's body: type, MIME type, an empty description, then width, height, depth
// and colour count before the data. The block says 1x1 whatever the data holds, so a huge size in
// the image's own header is not announced here.
std::string Picture(uint32_t Type, const std::string& Data, uint32_t DeclaredDataLength = 0xFFFFFFFF)
{
    return Be32(Type) + Be32(9) + "image/png" + Be32(0) + Be32(1) + Be32(1) + Be32(32) + Be32(0) +
           Be32(DeclaredDataLength == 0xFFFFFFFF ? uint32_t(Data.size()) : DeclaredDataLength) + Data;
}

TEST(AudioFormatsImport, HostileFlacMetadataIsReadWithoutTheCoverOrRefused)
{
    TempDir dir;
    const auto plain = dir / "plain.flac";
    MakeTaggedSong(plain, {"", "", ""}, {});
    const FlacParts parts = SplitFlac(plain);
    // A PNG header claiming 100000 × 100000 pixels: past the picture limit.
    const std::string hugePng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + Be32(100000) + Be32(100000) +
                                std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    struct Case {
        const char* Name;
        std::string Metadata; // the blocks behind STREAMINFO
        bool TitleRead;
    };
    // The block lengths are true in all cases; the false numbers lie inside the bodies. The field
    // count is 0xFFFFFFF0 because 0xFFFFFFFF would make Comment() write the real one. Where just
    // the picture is bad, the title must still be read, since it lies in a block of its own.
    const Case cases[] = {
        {"cover past the picture limit", Block(4, Comment({"TITLE=kept"}), false) + Block(6, Picture(3, hugePng), true),
         true},
        {"comment count of four thousand million", Block(4, Comment({"TITLE=kept"}, 0xFFFFFFF0u), true), false},
        {"comment field declaring gigabytes",
         Block(4, Le32(6) + "vendor" + Le32(1) + Le32(0xC0000000u) + "TITLE=x", true), false},
        {"picture data longer than its block", Block(4, Comment({"TITLE=kept"}), false) +
                                                   Block(6, Picture(3, "\x89PNG", 0x7FFFFFF0u), true),
         true},
        {"picture block cut inside its MIME type",
         Block(4, Comment({"TITLE=kept"}), false) + Block(6, Be32(3) + Be32(0xFFFFFF00u) + "im", true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto file = dir / "hostile.flac";
        // The crafted blocks go between a real STREAMINFO and real audio, so the metadata is the
        // one thing wrong with the file. STREAMINFO is never flagged last, so the last crafted
        // block has to be.
        WriteFileBytes(file, "fLaC" + Block(0, parts.StreamInfo, false) + c.Metadata + parts.Audio);
        const auto tags = ImportTags(file);
        // Even a damaged comment block must leave a result. With TitleRead false the title is not
        // checked, so either outcome passes.
        ASSERT_TRUE(tags);
        if (c.TitleRead) {
            EXPECT_EQ(U8(tags->Title), "kept");
        }
        imaging::TQVBitmap picture;
        EXPECT_FALSE(LoadFrontCover(file, picture));
    }
}

} // namespace
