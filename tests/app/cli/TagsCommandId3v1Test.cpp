/*
 * Checks what `sonimage tags` reports from the ID3v1 block at the end of an MP3, both as JSON and
 * as plain text. The fixture gives each test a fresh folder with an untagged MP3 and sets the ANSI
 * code page through an environment variable. The tests then add a tag, with eyeD3 or as hand-made
 * bytes, run the command and compare its output. The code page has to be set before the command
 * runs, since the block does not record its own encoding.
 */
#include "support/Ffprobe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace sonimage::test;

namespace {

// Fills the fixed ID3v1 layout: the title at 3, the artist at 33, the comment at 97 and the genre
// at 127, where 0xFF means none. Album and year stay zero. Lengths are not checked, so each text
// must fit its 30 bytes or it runs into the next field.
std::string Id3v1Block(const std::string& title, const std::string& artist, const std::string& comment)
{
    std::string b(128, '\0');
    std::memcpy(b.data(), "TAG", 3);
    std::memcpy(b.data() + 3, title.data(), title.size());
    std::memcpy(b.data() + 33, artist.data(), artist.size());
    std::memcpy(b.data() + 97, comment.data(), comment.size());
    b[127] = '\xFF';
    return b;
}

class TagsCommandId3v1 : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SONIMAGE_ANSI_CODEPAGE", "1252", 1);
        MakeMp3(dir / "plain.mp3");
    }
    // The environment belongs to the whole test process, so a value left here would reach later
    // tests.
    void TearDown() override { unsetenv("SONIMAGE_ANSI_CODEPAGE"); }
    TempDir dir;
};

TEST_F(TagsCommandId3v1, AgreesWithAnIndependentTaggerAndFfprobe)
{
    const auto mp3 = dir / "eyed3.mp3";
    std::filesystem::copy_file(dir / "plain.mp3", mp3);
    // -1 makes eyeD3 write ID3v1 only, which is why the source below must be id3v1.
    ASSERT_EQ(RunProcess({"eyeD3", "--quiet", "-1", "--title", "Night Drive", "--artist", "The Band",
                          "--comment", "recorded live", mp3.string()}).ExitCode, 0);
    const auto r = RunSonimage({"tags", mp3.string(), "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_EQ(r.Output, "{\"file\": \"" + mp3.string() +
                            "\", \"source\": \"id3v1\", \"title\": \"Night Drive\", \"artist\": \"The Band\", "
                            "\"comment\": \"recorded live\"}\n");
    auto probed = ProbeValues(mp3, "format_tags=title,artist");
    EXPECT_EQ(probed["TAG:title"], "Night Drive");
    EXPECT_EQ(probed["TAG:artist"], "The Band");
}

TEST_F(TagsCommandId3v1, NormalisesEscapesAndDecodesTheAnsiCodePage)
{
    // Quotes and backslashes escaped; CR LF in the comment becomes a space; padding trimmed.
    const auto mp3 = dir / "odd \"name\".mp3";
    // The block goes after the whole MP3 because readers look for ID3v1 in the last 128 bytes. E9
    // is é in code page 1252 and must come out as UTF-8 C3 A9. The lone LF before "three" stays a
    // line break, escaped in the JSON.
    WriteFileBytes(mp3, ReadFileBytes(dir / "plain.mp3") +
                            Id3v1Block("  Say \"hi\" \\ ", "caf\xE9", "one\r\ntwo\nthree"));
    auto r = RunSonimage({"tags", mp3.string(), "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_NE(r.Output.find("\"title\": \"Say \\\"hi\\\" \\\\\""), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("\"artist\": \"caf\xC3\xA9\""), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("\"comment\": \"one two\\nthree\""), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("odd \\\"name\\\".mp3"), std::string::npos) << r.Output;

    // Shift-JIS bytes on a Japanese system; full-width digits and parentheses become ASCII.
    setenv("SONIMAGE_ANSI_CODEPAGE", "932", 1);
    const auto jp = dir / "jp.mp3";
    // 81 69, 82 50, 82 51 and 81 6A become "(12)", the full-width space 81 40 becomes a plain one,
    // and the three katakana are kept.
    WriteFileBytes(jp, ReadFileBytes(dir / "plain.mp3") +
                           Id3v1Block("\x81\x69\x82\x50\x82\x51\x81\x6A\x81\x40\x83\x65\x83\x58\x83\x67", "", ""));
    r = RunSonimage({"tags", jp.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_NE(r.Output.find("title:   (12) \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\n"), std::string::npos) << r.Output;
}

TEST_F(TagsCommandId3v1, UntaggedMissingAndUnreadableFiles)
{
    // A file without a tag is not an error: the fields are empty and the exit code is 0.
    auto r = RunSonimage({"tags", (dir / "plain.mp3").string(), "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_NE(r.Output.find("\"source\": \"none\", \"title\": \"\", \"artist\": \"\", \"comment\": \"\""),
              std::string::npos) << r.Output;

    r = RunSonimage({"tags", (dir / "missing.mp3").string()});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_TRUE(r.Output.empty());
    EXPECT_NE(r.Errors.find("missing.mp3"), std::string::npos) << r.Errors;

    r = RunSonimage({"tags", dir.path().string()});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Errors.find("Is a directory"), std::string::npos) << r.Errors;

    r = RunSonimage({"tags"});
    EXPECT_EQ(r.ExitCode, 2);
    r = RunSonimage({"tags", "x.mp3", "--bogus"});
    EXPECT_EQ(r.ExitCode, 2);
    // x.mp3 does not exist either, so the exit code alone would not show that the option was the
    // reason.
    EXPECT_NE(r.Errors.find("--bogus"), std::string::npos) << r.Errors;
}

} // namespace
