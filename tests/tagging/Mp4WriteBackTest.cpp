// The write-back after an encode, judged by outside tools: ffprobe, mutagen and AtomicParsley
// read the three texts, and the media hash does not change.
#include "formats/mp4/MP4TagLibrary.h"
#include "support/Mp4Fixtures.h"
#include "support/TestSupport.h"
#include "tagging/TagWriteBack.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace sonimage::workflow {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

// Prints title, artist and comment separated by bars, with several values of one item joined by
// commas. A missing item leaves its field empty, so a file holding just the title "Only" gives
// "Only||" and the newline from print. A failed run returns its error text instead, so the
// caller's comparison fails and shows the reason.
std::string Mutagen(const fs::path& file)
{
    const auto r = RunProcess({"/usr/bin/python3", "-c",
                               "import sys, mutagen.mp4 as m\n"
                               "t = m.MP4(sys.argv[1]).tags or {}\n"
                               "print('|'.join(','.join(t.get(k, [])) for k in ('\\xa9nam', '\\xa9ART', '\\xa9cmt')))",
                               file.string()});
    return r.ExitCode == 0 ? r.Output : "mutagen failed: " + r.Errors;
}

// The exit code is not looked at: the caller searches the output for each text, so a run that
// printed none of them fails there.
std::string AtomicParsley(const fs::path& file)
{
    const auto r = RunProcess({"AtomicParsley", file.string(), "-t"});
    return r.Output;
}

TEST(Mp4WriteBack, OutsideToolsReadTheTextsAndTheMediaStay)
{
    // The options are positional: moov in front, AAC instead of mp2, cover picture, then the old
    // title and artist. co64 is applied to the finished file afterwards.
    struct Case {
        const char* what;
        Mp4Options options;
        bool co64;
    } cases[] = {
        {"moov at the end, mp2, no metadata", {false, false, false, "", "", 2}, false},
        {"moov in front, AAC, with metadata", {true, true, false, "Old title", "Old artist", 2}, false},
        {"moov at the end, AAC, cover picture", {false, true, true, "Old", "", 2}, false},
        {"moov in front, mp2, cover picture", {true, false, true, "", "Someone", 2}, false},
        {"moov in front with 64-bit chunk offsets", {true, true, false, "Old", "", 2}, true},
        {"moov at the end with 64-bit chunk offsets", {false, false, false, "", "", 2}, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const fs::path file = dir / "video.mp4";
        MakeMp4(file, c.options);
        if (c.co64) {
            const std::string converted = StcoToCo64(ReadFileBytes(file));
            // If the conversion changed nothing, the case would pass as a second test of 32-bit
            // offsets.
            ASSERT_NE(converted.find("co64"), std::string::npos);
            WriteFileBytes(file, converted);
        }
        // Taken after the co64 conversion and before the first save, so it is the reference for
        // both saves below.
        const std::string md5 = MediaMd5(file);
        // rfind with position 0 matches at the start alone. Without this check, two failed hash
        // runs with the same output would compare equal and hide a change of the media.
        ASSERT_EQ(md5.rfind("MD5=", 0), 0u) << c.what << ": " << md5;

        // The CR LF inside the title has to come back as one space. The other escapes are UTF-8
        // bytes of accented letters.
        auto r = RunSonimage({"set-mp4-tags", file.string(), "--title", "T\xC3\xAFtle\r\nTwo", "--artist",
                              "\xC3\x84rtist", "--comment", "C\xC3\xB6mment"});
        ASSERT_EQ(r.ExitCode, 0) << c.what << ": " << r.Errors;
        auto tags = FfprobeTags(file);
        EXPECT_EQ(tags["title"], "T\xC3\xAFtle Two") << c.what;
        EXPECT_EQ(tags["artist"], "\xC3\x84rtist") << c.what;
        EXPECT_EQ(tags["comment"], "C\xC3\xB6mment") << c.what;
        EXPECT_EQ(Mutagen(file), "T\xC3\xAFtle Two|\xC3\x84rtist|C\xC3\xB6mment\n") << c.what;
        const std::string ap = AtomicParsley(file);
        EXPECT_NE(ap.find("Atom \"\xC2\xA9nam\" contains: T\xC3\xAFtle Two"), std::string::npos) << c.what << ap;
        // The literal is split after \xA9 because A is a hex digit and would be taken into the
        // escape. The same holds for the c of cmt, while the n of nam above ends the escape by
        // itself.
        EXPECT_NE(ap.find("Atom \"\xC2\xA9" "ART\" contains: \xC3\x84rtist"), std::string::npos) << c.what << ap;
        EXPECT_NE(ap.find("Atom \"\xC2\xA9" "cmt\" contains: C\xC3\xB6mment"), std::string::npos) << c.what << ap;
        EXPECT_EQ(MediaMd5(file), md5) << c.what;

        // Options left out remove their items; the second save fits the padding of the first.
        const auto size = fs::file_size(file);
        r = RunSonimage({"set-mp4-tags", file.string(), "--title", "Only"});
        ASSERT_EQ(r.ExitCode, 0) << c.what << ": " << r.Errors;
        EXPECT_EQ(fs::file_size(file), size) << c.what;
        // The two empty fields show that artist and comment are gone, not kept from the first
        // save.
        EXPECT_EQ(Mutagen(file), "Only||\n") << c.what;
        EXPECT_EQ(MediaMd5(file), md5) << c.what;
        r = RunSonimage({"tags", file.string(), "--json"});
        EXPECT_EQ(r.ExitCode, 0);
        // The JSON is searched as plain text, so key order and spacing count as part of the
        // expected output.
        EXPECT_NE(r.Output.find("{\"name\": \"\xC2\xA9nam\", \"type\": 1, \"text\": \"Only\"}"), std::string::npos)
            << r.Output;
        EXPECT_NE(r.Output.find("\"video\": {\"width\": 320, \"height\": 240}"), std::string::npos) << r.Output;
    }
}

TEST(Mp4WriteBack, FailuresAreReportedAndLeaveTheFile)
{
    TempDir dir;
    const fs::path file = dir / "v.mp4";
    MakeMp4(file, {false, true, false, "Old", "", 1});
    std::string bytes = ReadFileBytes(file);
    // Break the size of the first atom behind ftyp so it runs past the end of the file.
    const size_t at = 4 + static_cast<size_t>(static_cast<uint8_t>(bytes[3]));
    // Atom sizes are 32-bit big-endian and bytes[3] is the low byte of the size of ftyp, which is
    // enough while ftyp is shorter than 256 bytes. With a 32-byte ftyp, at is 36, the second
    // atom's type, and at - 4 is 32, the top byte of its size. 0x7F there claims about 2 GB.
    bytes[at - 4] = '\x7F';
    WriteFileBytes(file, bytes);

    const auto r = RunSonimage({"set-mp4-tags", file.string(), "--title", "T"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Errors.find("the file is damaged"), std::string::npos) << r.Errors;
    EXPECT_EQ(ReadFileBytes(file), bytes);
    // The load's result: a file that does not load is not saved.
    std::string failure;
    EXPECT_EQ(WriteMP4Tags(file, u"T", u"A", u"C", &failure), formats::MP4TAGLIBRARY_ERROR_READING_FILE);
    EXPECT_EQ(failure, "the file is damaged");
    EXPECT_EQ(ReadFileBytes(file), bytes);

    EXPECT_EQ(RunSonimage({"tags", file.string()}).ExitCode, 1);
    // A missing file gives exit code 2, unlike the 1 for a damaged one, and the save must not
    // create it.
    EXPECT_EQ(RunSonimage({"set-mp4-tags", (dir / "missing.mp4").string()}).ExitCode, 2);
    EXPECT_FALSE(fs::exists(dir / "missing.mp4"));
}

TEST(Mp4WriteBack, AFullDiskIsAFailureAndLeavesTheOldFile)
{
    // The child may not make any file larger than the video is now: the disk is "full" for
    // every save that grows the file or writes a new one.
    struct Case {
        const char* what;
        bool moovAtFront;
    } cases[] = {{"moov at the end grows in place", false}, {"moov in front: a new file", true}};
    TempDir dir;
    for (const auto& c : cases) {
        const fs::path file = dir / "v.mp4";
        MakeMp4(file, {c.moovAtFront, true, false, "Old", "", 1});
        const std::string old = ReadFileBytes(file);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        // Just the soft limit is lowered. The hard limit stays as it was, so the saved value can
        // be set again without privileges.
        limited.rlim_cur = old.size();
        // Limits and ignored signals are both inherited by the child process. With the default
        // action SIGXFSZ would end the child before it could report the error.
        auto previous = std::signal(SIGXFSZ, SIG_IGN); // a write beyond the limit fails with EFBIG
        setrlimit(RLIMIT_FSIZE, &limited);
        const auto r = RunSonimage({"set-mp4-tags", file.string(), "--title", "New", "--artist", "A"});
        // Both settings are restored before the checks, since the save below and the next case's
        // MakeMp4 need to write files without the limit.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(r.ExitCode, 1) << c.what << ": " << r.Errors;
        EXPECT_NE(r.Errors.find("the file would grow past the largest size allowed: the MP4 is unchanged"),
                  std::string::npos)
            << c.what << ": " << r.Errors;
        EXPECT_EQ(ReadFileBytes(file), old) << c.what;
        // The video is the one entry left in the directory, so the failed save left no temporary
        // file behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.what;
        EXPECT_EQ(RunSonimage({"set-mp4-tags", file.string(), "--title", "New"}).ExitCode, 0) << c.what;
        EXPECT_EQ(FfprobeTags(file)["title"], "New") << c.what;
    }
}

} // namespace
} // namespace sonimage::workflow
