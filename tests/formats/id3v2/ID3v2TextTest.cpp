/*
 * Checks how ID3v2 text and comment frames turn into UTF-16 strings. The tests build frame bytes
 * by hand, load them through Load into a fresh TID3v2Tag and compare what its getters return,
 * either by frame name or by position in the tag. Expected values are spelled out as byte and
 * string tables, so a change in decoding, trimming or frame lookup shows up as one failing row.
 * The code page test also changes process-wide state and has to put it back.
 */
#include "formats/id3v2/ID3v2Library.h"

#include "base/TextCodecs.h"
#include "support/Id3v2Fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sonimage;
using namespace sonimage::formats;
using namespace sonimage::test::id3;

namespace {

// Takes ints so that characters and values such as 0xFF can be mixed in one list, and keeps zero
// bytes, at which a plain string literal would be cut short.
std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(char(b));
    return s;
}

// A 2.3 tag holding the given frames, loaded.
void Load(TID3v2Tag& tag, const std::string& frames)
{
    const std::string bytes = Tag(3, frames);
    base::TMemoryStream s(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // ASSERT_EQ needs a function returning void. On failure it leaves Load only, and the calling
    // test carries on.
    ASSERT_EQ(tag.LoadFromStream(s, false), 0);
}

} // namespace

TEST(ID3v2Text, IdentifiersFromStrings)
{
    EXPECT_EQ(FrameIDFromString(u"TIT2"), (TFrameID{0x54, 0x49, 0x54, 0x32}));
    // A name of three characters is filled up with a zero byte.
    EXPECT_EQ(FrameIDFromString(u"COM"), (TFrameID{0x43, 0x4F, 0x4D, 0x00}));
    // U+0154 has the low byte 0x54, which is 'T', and the fifth character is ignored.
    EXPECT_EQ(FrameIDFromString(u"\u0154IT2X"), (TFrameID{0x54, 0x49, 0x54, 0x32})); // low bytes only
    TID3v2Tag tag;
    EXPECT_EQ(tag.AddFrame(u"TPE1"), 0);
    // The result is the frame's index, not a truth value: 0 means found in first place, -1 means
    // absent.
    EXPECT_EQ(tag.FrameExists(u"TPE1"), 0);
    EXPECT_EQ(tag.FrameExists(u"TIT2"), -1);
    tag.DeleteAllFrames();
    EXPECT_EQ(tag.FrameCount, 0);
}

TEST(ID3v2Text, GetUnicodeTextCases)
{
    // The first content byte selects the encoding: 0 Latin-1, 1 UTF-16 with a byte order mark, 2
    // big-endian UTF-16 without one, 3 UTF-8. A zero character between strings becomes a line
    // break and a final one is dropped, so 'A', 0, 0 reads as "A\r\n" untrimmed and "A" trimmed.
    struct Case {
        std::string content;
        std::u16string trimmed, untrimmed;
    } cases[] = {
        {B({0, 'H', 'e', 'l', 'l', 'o', 0}), u"Hello", u"Hello"},
        {B({1, 0xFF, 0xFE, 'H', 0, 'i', 0}), u"Hi", u"Hi"},
        {B({1, 0xFE, 0xFF, 0, 'H', 0, 'i'}), u"Hi", u"Hi"},
        {B({2, 0, 'H', 0, 'i'}), u"Hi", u"Hi"},
        // The second string has no byte order mark and keeps the first one's order.
        {B({1, 0xFE, 0xFF, 0, 'A', 0, 0, 0, 'B'}), u"A\r\nB", u"A\r\nB"},
        {B({1, 0xFF, 0xFE, 'A', 0, 0, 0, 'B', 0}), u"A\r\nB", u"A\r\nB"},
        {B({0, 'A', 0, 'B', 0}), u"A\r\nB", u"A\r\nB"},
        {B({0, 'A', 0, 0}), u"A", u"A\r\n"},
        {B({0, 0xE9}), u"\u00E9", u"\u00E9"},
        {"Tno encoding byte", u"Tno encoding byte", u"Tno encoding byte"},
        {B({3, 0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC}), u"\u65E5\u672C", u"\u65E5\u672C"},
        {B({0}), u"", u""},
        {"", u"", u""},
        {B({0, ' ', ' ', 'T', 'i', 't', 'l', 'e', ' '}), u"Title", u"  Title "},
        {B({0, ' ', ' ', ' '}), u"", u"   "},
        {B({1, 0xFF, 0xFE, 'x', 0, 'y'}), u"x", u"x"}, // odd trailing byte dropped
    };
    for (const Case& c : cases) {
        TID3v2Tag tag;
        Load(tag, Frame3("TIT2", c.content) + Frame3("TPE1", "x"));
        EXPECT_EQ(tag.GetUnicodeText(u"TIT2", false), c.trimmed) << testing::PrintToString(c.content);
        // Reading has to leave the frame's stream at its start, since the same frame is read again
        // below.
        EXPECT_EQ(tag.Frames[0]->Stream->Position(), 0);
        tag.TrimText = false;
        EXPECT_EQ(tag.GetUnicodeText(0, false), c.untrimmed) << testing::PrintToString(c.content);
    }
}

TEST(ID3v2Text, FirstFrameWinsAndMissingFramesAreEmpty)
{
    TID3v2Tag tag;
    // The first TIT2 holds only its encoding byte. Its empty text is the answer; the lookup does
    // not move on to "second".
    Load(tag, Frame3("TIT2", B({0})) + Frame3("TIT2", Latin1Text("second")));
    EXPECT_EQ(tag.GetUnicodeText(u"TIT2"), u"");
    EXPECT_EQ(tag.GetUnicodeText(u"TPE1"), u"");
    EXPECT_EQ(tag.GetUnicodeText(7), u"");
    EXPECT_EQ(tag.GetUnicodeText(-1), u"");
}

TEST(ID3v2Text, NativeTextUsesTheAnsiCodePage)
{
    // Tests that run later in this process would inherit code page 932, so the end of the test
    // removes the variable and resets again.
    setenv("SONIMAGE_ANSI_CODEPAGE", "932", 1);
    base::ResetAnsiCodePage();
    const std::string utf8 = "\xE6\x97\xA5";  // 日 in UTF-8
    const std::string sjis = "\x93\xFA";      // 日 in code page 932
    TID3v2Tag tag;
    // Both frames claim UTF-8. With true as second argument that claim is overridden and the bytes
    // are read in the ANSI code page, so 93 FA gives U+65E5.
    Load(tag, Frame3("TIT2", B({3}) + utf8) + Frame3("TPE1", B({3}) + sjis));
    EXPECT_EQ(tag.GetUnicodeText(u"TIT2", false), u"\u65E5");
    EXPECT_EQ(tag.GetUnicodeText(u"TIT2", true), base::DecodeCodePage(utf8, 932));
    EXPECT_EQ(tag.GetUnicodeText(u"TPE1", true), u"\u65E5");
    unsetenv("SONIMAGE_ANSI_CODEPAGE");
    base::ResetAnsiCodePage();
}

TEST(ID3v2Text, CommentCases)
{
    // Content is the encoding byte, three language bytes, the description, a zero and the text.
    // Unlike the text frames above, comments keep their outer spaces (" x "), and text ends at its
    // first zero, so the 'x' after "two" is lost.
    struct Case {
        std::string content;
        std::u16string text, description;
        std::string language;
    } cases[] = {
        {B({1, 'e', 'n', 'g', 0xFF, 0xFE, 0, 0, 0xFF, 0xFE, 'H', 0, 'i', 0}), u"Hi", u"", "eng"},
        {B({0, 'e', 'n', 'g', 'd', 0, ' ', 'x', ' '}), u" x ", u"d", "eng"},
        {B({0, 'e', 'n', 'g'}), u"", u"", "eng"},
        {B({0, 'e', 'n'}), u"", u"", std::string("en\0", 3)},
        {B({0, 'e', 'n', 'g', 0, 'o', 'n', 'e', '\r', '\n', 't', 'w', 'o', 0, 'x'}), u"one\r\ntwo", u"", "eng"},
        {B({1, 'j', 'p', 'n', 0xFE, 0xFF, 0, 'd', 0, 0, 0, 'T'}), u"T", u"d", "jpn"},
    };
    for (const Case& c : cases) {
        TID3v2Tag tag;
        Load(tag, Frame3("COMM", c.content));
        // Both outputs start with leftovers, so a getter that fails to overwrite them is caught,
        // even when the frame ends early.
        TLanguageID language{1, 2, 3};
        std::u16string description = u"stale";
        EXPECT_EQ(tag.GetUnicodeComment(u"COMM", language, description), c.text) << testing::PrintToString(c.content);
        EXPECT_EQ(std::string(language.begin(), language.end()), c.language);
        EXPECT_EQ(description, c.description);
    }
}

TEST(ID3v2Text, FirstCommentWhateverItsLanguage)
{
    TID3v2Tag tag;
    Load(tag, Frame3("TIT2", Latin1Text("t")) + Frame3("COMM", B({0, 'd', 'e', 'u', 0}) + "erster") +
                  Frame3("COMM", B({0, 'e', 'n', 'g', 'K', 'e', 'y', 0}) + "second"));
    TLanguageID language;
    std::u16string description;
    EXPECT_EQ(tag.GetUnicodeComment(u"COMM", language, description), u"erster");
    EXPECT_EQ(std::string(language.begin(), language.end()), "deu");
    std::u16string comment;
    // The description matches regardless of case, and the result 2 counts the TIT2 frame in front
    // as well.
    EXPECT_EQ(tag.FindUnicodeCommentByDescription(u"kEY", language, comment), 2);
    EXPECT_EQ(comment, u"second");
    EXPECT_EQ(tag.FindUnicodeCommentByDescription(u"none", language, comment), -1);

    TID3v2Tag none;
    Load(none, Frame3("TIT2", Latin1Text("t")));
    description = u"stale";
    EXPECT_EQ(none.GetUnicodeComment(u"COMM", language, description), u"");
    // A missing comment sets the language to three spaces and clears the description instead of
    // leaving the earlier values.
    EXPECT_EQ(std::string(language.begin(), language.end()), "   ");
    EXPECT_EQ(description, u"");
}
