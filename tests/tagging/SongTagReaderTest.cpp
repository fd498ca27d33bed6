// The one choice of the tag a song is read from: its family by the container, the pictures and
// ID3v2 frames loaded only when wanted, and what a tag that does not load leaves to the callers.
#include "tagging/SongTagReader.h"
#include "tagging/TagTransfer.h"
#include "title/FrontCover.h"

#include "support/Id3v2Fixtures.h"
#include "support/TaggedSongs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace sonimage;
using namespace sonimage::workflow;
using namespace sonimage::test;
using namespace sonimage::test::id3;

namespace {

// Keeps the order of the tag and any duplicates, so the tests can compare the exact sequence of
// loaded frames.
std::vector<std::string> FrameIds(const formats::TID3v2Tag& Tag)
{
    std::vector<std::string> ids;
    for (const auto& frame : Tag.Frames)
        ids.push_back(formats::FrameIDToString(frame->ID));
    return ids;
}

// An ID3v1 tag is the last 128 bytes of a file: "TAG", then the title in a field of 30 bytes,
// zero-filled here. Title must fit that field, as a longer one would run into the artist, and one
// over 125 bytes past the buffer.
std::string Id3v1Block(const std::string& Title)
{
    std::string b(128, '\0');
    std::memcpy(b.data(), "TAG", 3);
    std::memcpy(b.data() + 3, Title.data(), Title.size());
    return b;
}

TEST(SongTagReader, EachContainerGoesToItsFamilyAndXiphPicturesOnlyWhenWanted)
{
    TempDir dir;
    const auto cover = dir / "cover.png";
    MakeColourPicture(cover, 16, 16, "#20A040");
    for (const std::string& format : TaggedSongFormats()) {
        SCOPED_TRACE(format);
        const auto song = dir / ("song." + format);
        MakeTaggedSong(song, {"Title", "Artist", ""}, cover);
        for (const bool pictures : {false, true}) {
            SongTag tag(song, {.Pictures = pictures, .Id3v2Frames = {}});
            EXPECT_EQ(tag.Id3v2(), nullptr);
            // Of the listed formats m4a alone is expected in the MP4 family; the others must all
            // come out as Xiph.
            if (format == "m4a") {
                EXPECT_EQ(tag.Family(), SongTagFamily::Mp4);
                EXPECT_EQ(tag.Xiph(), nullptr);
                ASSERT_NE(tag.Mp4(), nullptr);
                EXPECT_NE(tag.Mp4()->FindAtom(u"covr"), nullptr); // the covr is an item like the others
            } else {
                EXPECT_EQ(tag.Family(), SongTagFamily::Xiph);
                EXPECT_EQ(tag.Mp4(), nullptr);
                ASSERT_NE(tag.Xiph(), nullptr);
                EXPECT_EQ(tag.Xiph()->Title, u"Title");
                EXPECT_EQ(tag.Xiph()->Pictures.size(), pictures ? 1u : 0u);
            }
        }
    }
}

TEST(SongTagReader, Id3v2LoadsTheWantedFramesOrEveryFrame)
{
    TempDir dir;
    MakeMp3(dir / "plain.mp3");
    // The length 13 is needed because the literal contains zero bytes and would otherwise end at
    // the first. It holds the encoding byte, the MIME type with its terminator, picture type 3
    // (front cover) and an empty description; 5000 filler bytes stand for the image.
    const std::string picture = std::string("\0image/png\0\x03\0", 13) + std::string(5000, '\x5A');
    const auto mp3 = dir / "song.mp3";
    // APIC and TIT2 each occur twice and interleaved, so the checks can tell a filtered load from
    // a full one and see whether file order is kept.
    WriteFileBytes(mp3, Tag(3, Frame3("APIC", picture) + Frame3("TIT2", Latin1Text("First")) +
                                   Frame3("APIC", picture) + Frame3("TIT2", Latin1Text("Second")) +
                                   Frame3("TPE1", Latin1Text("Band"))) +
                            ReadFileBytes(dir / "plain.mp3"));

    const formats::TFrameID wanted[] = {formats::FrameIDFromString(u"TIT2")};
    SongTag texts(mp3, {.Pictures = false, .Id3v2Frames = wanted});
    EXPECT_EQ(texts.Family(), SongTagFamily::Id3v2);
    ASSERT_NE(texts.Id3v2(), nullptr);
    EXPECT_EQ(FrameIds(*texts.Id3v2()), std::vector<std::string>{"TIT2"}); // the first one only
    EXPECT_EQ(texts.Id3v2()->GetUnicodeText(u"TIT2"), u"First");

    // An empty frame list means no filter: all five frames load, duplicates included, whereas the
    // list with TIT2 gave one frame although two match.
    SongTag all(mp3, {.Pictures = true, .Id3v2Frames = {}});
    ASSERT_NE(all.Id3v2(), nullptr);
    EXPECT_EQ(FrameIds(*all.Id3v2()), (std::vector<std::string>{"APIC", "TIT2", "APIC", "TIT2", "TPE1"}));
}

TEST(SongTagReader, ATagThatDoesNotLoadIsNoneOfTheFamilies)
{
    TempDir dir;
    MakeMp3(dir / "plain.mp3");
    const std::string audio = ReadFileBytes(dir / "plain.mp3");
    struct Case {
        const char* Name;
        std::string Bytes; // empty: no file
        SongTagFamily Family;
        TagSource Imported; // what the import then takes
    };
    // The family is still reported when no tag loads, and a missing file counts as Id3v2. The FLAC
    // and MP4 cases begin with the right signature but have no usable content behind it, and end
    // in an ID3v1 block that the import must ignore.
    const Case cases[] = {
        {"no file", "", SongTagFamily::Id3v2, TagSource::None},
        {"MP3 without tags", audio, SongTagFamily::Id3v2, TagSource::None},
        // Only an MP3 falls back to its ID3v1 tag.
        {"MP3 with only ID3v1", audio + Id3v1Block("Old"), SongTagFamily::Id3v2, TagSource::Id3v1},
        {"FLAC that is not one", "fLaC" + std::string(64, '\x7F') + Id3v1Block("Old"), SongTagFamily::Xiph,
         TagSource::None},
        {"MP4 that is not one", std::string("\0\0\0\x08" "ftyp", 8) + Id3v1Block("Old"), SongTagFamily::Mp4,
         TagSource::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The extension is the same neutral one for all cases, so the family has to come from the
        // content and not from the file name.
        const auto file = dir / (std::string(c.Name) + ".bin");
        if (!c.Bytes.empty())
            WriteFileBytes(file, c.Bytes);
        SongTag tag(file, {.Pictures = true, .Id3v2Frames = {}});
        EXPECT_EQ(tag.Family(), c.Family);
        EXPECT_EQ(tag.Id3v2(), nullptr);
        EXPECT_EQ(tag.Xiph(), nullptr);
        EXPECT_EQ(tag.Mp4(), nullptr);
        imaging::TQVBitmap picture;
        EXPECT_FALSE(LoadFrontCover(file, picture));
        const auto imported = ImportTags(file);
        // No result and a result without a source both count as None here. The next check
        // separates them: ImportTags returns nothing for the missing file, but a value for each
        // existing file, even one without a readable tag.
        EXPECT_EQ(imported ? imported->Source : TagSource::None, c.Imported);
        EXPECT_EQ(imported.has_value(), !c.Bytes.empty());
    }
}

} // namespace
