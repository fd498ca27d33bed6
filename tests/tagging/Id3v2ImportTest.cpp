/*
 * Checks how ImportTags and the program's tags command read ID3v2. Some songs are tagged by real
 * tools on copies of an ffmpeg MP3, and mutagen and ffprobe then read the same files as a second
 * opinion. Others get tags built byte by byte around the same audio, to reach old versions, flags
 * and broken headers. An ID3v1 block behind the audio shows when the import turns to the older tag
 * and when it leaves it alone.
 */
#include "tagging/TagTransfer.h"

#include "base/TextCodecs.h"
#include "support/Ffprobe.h"
#include "support/Id3v2Fixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace sonimage;
using namespace sonimage::workflow;
using namespace sonimage::test;
using namespace sonimage::test::id3;

namespace {

std::string U8(const std::u16string& s) { return base::EncodeUtf8(s); }

// Lays out the fixed 128 bytes of an ID3v1 tag: title at 3, artist at 33, album at 63, comment at
// 97, with zeros for the rest. Nothing clips the texts, so each must fit its 30 bytes or it runs
// into the next field.
std::string Id3v1Block(const std::string& title, const std::string& artist, const std::string& comment,
                       const std::string& album = "")
{
    std::string b(128, '\0');
    std::memcpy(b.data(), "TAG", 3);
    std::memcpy(b.data() + 3, title.data(), title.size());
    std::memcpy(b.data() + 33, artist.data(), artist.size());
    std::memcpy(b.data() + 63, album.data(), album.size());
    std::memcpy(b.data() + 97, comment.data(), comment.size());
    return b;
}

// What mutagen reads: title, artist and the first comment, one per line.
std::string MutagenTexts(const std::filesystem::path& file)
{
    // A missing title or artist raises KeyError in the script, so the exit code check fails; a
    // missing comment prints an empty line instead. Each print ends its line, which is why
    // expected texts end with a newline.
    const auto r = RunProcess({"/usr/bin/python3", "-c",
                               "import sys, mutagen.id3 as I\n"
                               "t = I.ID3(sys.argv[1])\n"
                               "c = t.getall('COMM')\n"
                               "print(t['TIT2'].text[0]); print(t['TPE1'].text[0]); print(c[0].text[0] if c else '')\n",
                               file.string()});
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    return r.Output;
}

class Id3v2Import : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixes the ANSI code page, so that the results do not depend on the machine's setting.
        // The variable changes before the reset, here and in TearDown, so that the reset meets the
        // new environment.
        setenv("SONIMAGE_ANSI_CODEPAGE", "1252", 1);
        base::ResetAnsiCodePage();
        MakeMp3(dir / "plain.mp3");
        audio = ReadFileBytes(dir / "plain.mp3");
    }
    void TearDown() override
    {
        unsetenv("SONIMAGE_ANSI_CODEPAGE");
        base::ResetAnsiCodePage();
    }
    // Puts the front bytes before the audio and the back bytes after it, where ID3v2 and ID3v1
    // tags belong. With both empty the file is the untagged MP3.
    std::filesystem::path Write(const std::string& name, const std::string& front, const std::string& back = "")
    {
        WriteFileBytes(dir / name, front + audio + back);
        return dir / name;
    }
    TempDir dir;
    std::string audio;
};

} // namespace

TEST_F(Id3v2Import, AgreesWithIndependentTaggersMutagenAndFfprobe)
{
    // Each case holds a tagger's command line without the file name, which the loop appends, and
    // the texts expected back. mid3v2 takes its comment as description:text:language, so just "Mid
    // comment" should return. The id3v2 command sets no album, hence the empty strings.
    struct Case {
        std::vector<std::string> tagger;
        std::string title, artist, comment, album, albumArtist;
    } cases[] = {
        {{"mid3v2", "-t", "Caf\u00e9 Noir", "-a", "\u00dcn\u00efcode Artist", "-c", "Note:Mid comment:eng", "-A",
          "Mid Album", "--TPE2", "Mid Band"},
         "Caf\u00e9 Noir", "\u00dcn\u00efcode Artist", "Mid comment", "Mid Album", "Mid Band"},
        {{"eyeD3", "--quiet", "--to-v2.3", "-t", "\u65e5\u672c\u306e\u6b4c", "-a", "Eye Artist", "-c", "eyed3 comment",
          "-A", "\u30a2\u30eb\u30d0\u30e0", "-b", "Eye Band"},
         "\u65e5\u672c\u306e\u6b4c", "Eye Artist", "eyed3 comment", "\u30a2\u30eb\u30d0\u30e0", "Eye Band"},
        {{"id3v2", "-t", "Old Tool", "-a", "Id3v2 Artist", "-c", "plain comment"}, "Old Tool", "Id3v2 Artist",
         "plain comment", "", ""},
    };
    int n = 0;
    for (Case& c : cases) {
        const auto mp3 = dir / ("tool" + std::to_string(n++) + ".mp3");
        // The taggers change the file in place, so each gets its own copy.
        std::filesystem::copy_file(dir / "plain.mp3", mp3);
        c.tagger.push_back(mp3.string());
        const auto r = RunProcess(c.tagger);
        ASSERT_EQ(r.ExitCode, 0) << c.tagger[0] << ": " << r.Errors;
        const auto tags = ImportTags(mp3);
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->Source, TagSource::Id3v2);
        EXPECT_EQ(U8(tags->Title), c.title) << c.tagger[0];
        EXPECT_EQ(U8(tags->Artist), c.artist) << c.tagger[0];
        EXPECT_EQ(U8(tags->Comment), c.comment) << c.tagger[0];
        EXPECT_EQ(U8(tags->Album), c.album) << c.tagger[0];
        EXPECT_EQ(U8(tags->AlbumArtist), c.albumArtist) << c.tagger[0];
        // mutagen must find the same texts in the file, so a mismatch above can be told from a
        // tagger that wrote something else.
        EXPECT_EQ(MutagenTexts(mp3), c.title + "\n" + c.artist + "\n" + c.comment + "\n");
        auto probed = ProbeValues(mp3, "format_tags=title,artist");
        EXPECT_EQ(probed["TAG:title"], c.title) << c.tagger[0];
        EXPECT_EQ(probed["TAG:artist"], c.artist) << c.tagger[0];
    }
}

TEST_F(Id3v2Import, TheImportDecision)
{
    // The texts here differ from those in the ID3v2 tag, so each result shows which tag it came
    // from. The album's trailing spaces are there to be trimmed.
    const std::string v1 = Id3v1Block("V1 Title", "V1 Artist", "one\r\ntwo", "V1 Album  ");
    // Full-width parentheses, ideographic space and digits in UTF-16; a CR LF comment kept.
    const std::string title = std::string("\x01\xFF\xFE", 3) + base::EncodeUtf16LE(u"\uFF08Live\uFF09\u3000\uFF12\uFF10\uFF12\uFF14\uFF21");
    // The COMM body is the encoding byte 0, the language "eng" and an empty description with its
    // terminator, five bytes in all, then the text. Its two trailing spaces are dropped, while the
    // CR LF inside stays.
    const auto full = Write("full.mp3",
                            Tag(3, Frame3("TIT2", title) + Frame3("COMM", std::string("\0eng\0", 5) + "a\r\nb  ")), v1);
    auto tags = ImportTags(full);
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->Source, TagSource::Id3v2);
    EXPECT_EQ(tags->Title, u"(Live) 2024\uFF21"); // full-width letters stay
    EXPECT_EQ(tags->Artist, u"");                 // no TPE1: empty, although ID3v1 has one
    EXPECT_EQ(tags->Comment, u"a\r\nb");
    EXPECT_EQ(tags->Album, u""); // the album, too, comes only from the tag that gave the texts

    // An ID3v2 load that fails as a whole falls back to ID3v1, whose CR LF becomes a space.
    const auto bad = Write("badversion.mp3", std::string("ID3\x05\x00\x00\x00\x00\x00\x00", 10), v1);
    // The header names major version 5, while ID3v2 ends at 2.4, so the whole tag is refused.
    tags = ImportTags(bad);
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->Source, TagSource::Id3v1);
    EXPECT_EQ(tags->Artist, u"V1 Artist");
    EXPECT_EQ(tags->Comment, u"one two");
    EXPECT_EQ(tags->Album, u"V1 Album");
    EXPECT_EQ(tags->AlbumArtist, u"");

    // 2.2, unsynchronised and compressed frames reach the import as plain text.
    const auto v22 = Write("v22.mp3", Tag(2, Frame2("TT2", Latin1Text(std::string("Old\xFF\x00 Song", 10))) + Frame2("TP1", Latin1Text("P")) + Frame2("TAL", Latin1Text("Old album")) + Frame2("TP2", Latin1Text("Old band")), 0x80));
    tags = ImportTags(v22);
    // The zero byte after 0xFF is still in the 2.2 text and comes out as a line break.
    EXPECT_EQ(tags->Title, u"Old\u00FF\r\n Song"); // 2.2 keeps its unsynchronisation
    EXPECT_EQ(tags->Album, u"Old album");
    EXPECT_EQ(tags->AlbumArtist, u"Old band");
    // The same 0x80 flag on a 2.3 tag does have its effect: the zero after 0xFF is taken out
    // before the text is read.
    const auto v23 = Write("v23.mp3", Tag(3, Frame3("TIT2", Latin1Text(std::string("Un\xFF\x00sync", 8))), 0x80));
    tags = ImportTags(v23);
    EXPECT_EQ(tags->Title, u"Un\u00FFsync");

    tags = ImportTags(Write("none.mp3", ""));
    ASSERT_TRUE(tags);
    // An untagged file gives a result with source None, while a missing file gives no result at
    // all.
    EXPECT_EQ(tags->Source, TagSource::None);
    EXPECT_EQ(tags->Title + tags->Artist + tags->Comment, u"");
    EXPECT_FALSE(ImportTags(dir / "missing.mp3"));
}

TEST_F(Id3v2Import, TagsCommandJsonAndFrames)
{
    // A 2.3 tag with unsynchronisation and a zlib-compressed frame, listed frame by frame.
    const std::string packed = std::string("\x78\x9c\x0b\xc9\xc8\x2c\x56\x48\xce\xcf\x2d\x28\x4a\x2d\x2e\x4e\x4d\x01\x00\x2d\xf9\x05\xee", 23); // "This compressed"
    const auto mp3 = Write("frames.mp3", Tag(3, Frame3("TIT2", Latin1Text(std::string("A\xFF\x00 \"q\"", 7))) +
                                                    Frame3("TPE1", BigEndian32(15) + packed, 0x0080) +
                                                    Frame3("COMM", std::string("\0deu\0", 5) + "Kommentar") +
                                                    Frame3("APIC", std::string(40, '\x11')),
                                                0x80, 32));
    // The command runs as a separate process and does not share the code page override through
    // memory, but inherits the variable set by the fixture.
    auto r = RunSonimage({"tags", mp3.string(), "--frames"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    // Python's own JSON parser reads the output, so this part depends on valid JSON and the values
    // but not on spacing or key order.
    const auto check = RunProcess(
        {"/usr/bin/python3", "-c",
         "import json, sys\n"
         "d = json.loads(sys.argv[1])\n"
         "print(d['result'], d['version'], d['error'])\n"
         "for f in d['frames']: print(f['id'], f['size'], f['flags'], f.get('language'), f.get('text'))\n",
         r.Output});
    ASSERT_EQ(check.ExitCode, 0) << r.Output << check.Errors;
    // Sizes are those of the stored bodies, not of the decoded texts. TIT2 is 8 for an encoding
    // byte and 7 bytes, including the zero that is later removed; TPE1 is 27 for a 4-byte length
    // and 23 packed bytes, though its text has 15 characters. Flag 128 is the 0x0080 that marks
    // compression.
    EXPECT_EQ(check.Output, "0 2.3.0 False\n"
                            "TIT2 8 0 None A\u00ff \"q\"\n"
                            "TPE1 27 128 None This compressed\n"
                            "COMM 14 0 deu Kommentar\n"
                            "APIC 40 0 None None\n");

    r = RunSonimage({"tags", mp3.string(), "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    // Here the whole line is compared, so key order, spacing and escapes all count: quotes get a
    // backslash, while the accented letter stays as UTF-8. The path goes in as it is, so it must
    // hold nothing that JSON escapes.
    EXPECT_EQ(r.Output, "{\"file\": \"" + mp3.string() +
                            "\", \"source\": \"id3v2\", \"title\": \"A\u00ff \\\"q\\\"\", \"artist\": \"This "
                            "compressed\", \"comment\": \"Kommentar\"}\n");

    // Other carriers of ID3v2: a WAV and an AIFF made by ffmpeg, tagged by ffmpeg and mutagen.
    for (const std::string ext : {"wav", "aiff"}) {
        const auto f = dir / ("carrier." + ext);
        ASSERT_EQ(RunProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              "sine=duration=0.3", "-metadata", "title=Carried", "-metadata", "artist=Someone",
                              "-write_id3v2", "1", f.string()})
                      .ExitCode,
                  0);
        // The WAV gets its ID3v2 tag from mutagen in a second step; the AIFF relies on the one
        // ffmpeg writes.
        if (ext == "wav") {
            ASSERT_EQ(RunProcess({"/usr/bin/python3", "-c",
                                  "import sys, mutagen.wave, mutagen.id3 as I\n"
                                  "w = mutagen.wave.WAVE(sys.argv[1]); w.add_tags()\n"
                                  "w.tags.add(I.TIT2(encoding=3, text='Carried')); w.tags.add(I.TPE1(encoding=3, text='Someone')); w.save()\n",
                                  f.string()})
                          .ExitCode,
                      0);
        }
        r = RunSonimage({"tags", f.string(), "--json"});
        ASSERT_EQ(r.ExitCode, 0) << r.Errors;
        // Searches for a part of the line, so the path before it and fields after the artist are
        // left open.
        EXPECT_NE(r.Output.find("\"source\": \"id3v2\", \"title\": \"Carried\", \"artist\": \"Someone\""),
                  std::string::npos)
            << r.Output;
    }
}
