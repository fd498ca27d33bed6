// "sonimage tags" over a whole album in one process: one report per file in the given order,
// a bad file reported without stopping the others.
#include "support/Mp4Fixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace sonimage::test;

namespace {

// Splits at each LF and keeps empty lines between others, but a final LF adds no empty line:
// "a\nb\n" gives "a" and "b", and an empty text gives nothing.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // Without this break, npos + 1 would wrap to 0 and the loop would start over for ever.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

TEST(TagsCommand, SeveralFilesInOneRun)
{
    TempDir dir;
    MakeMp3(dir / "one.mp3");
    ASSERT_EQ(RunProcess({"mid3v2", "-t", "First", "-a", "Band", "--", (dir / "one.mp3").string()}).ExitCode, 0);
    MakeMp3(dir / "two.mp3");
    ASSERT_EQ(RunProcess({"mid3v2", "-t", "Second", "--", (dir / "two.mp3").string()}).ExitCode, 0);
    MakeMp4(dir / "video.mp4", {false, false, false, "Clip", "", 1.0});

    // The missing file stands between two good ones, so the later reports prove that the run went
    // on after it.
    auto r = RunSonimage({"tags", (dir / "one.mp3").string(), (dir / "missing.mp3").string(),
                          (dir / "two.mp3").string(), (dir / "video.mp4").string(), "--json"});
    EXPECT_EQ(r.ExitCode, 2) << "a missing file makes the run fail";
    EXPECT_NE(r.Errors.find("missing.mp3"), std::string::npos) << r.Errors;
    const auto lines = Lines(r.Output);
    // Four files less the missing one leave three lines. This must be an ASSERT, since the checks
    // below index into them.
    ASSERT_EQ(lines.size(), 3u) << r.Output;
    EXPECT_NE(lines[0].find("one.mp3\", \"source\": \"id3v2\", \"title\": \"First\", \"artist\": \"Band\""),
              std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("two.mp3\", \"source\": \"id3v2\", \"title\": \"Second\", \"artist\": \"\""),
              std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\"format\": \"mp4\""), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("\"text\": \"Clip\""), std::string::npos) << lines[2];

    r = RunSonimage({"tags", (dir / "one.mp3").string(), (dir / "two.mp3").string()});
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    // In plain text an empty comment keeps its label, and a blank line separates one report from
    // the next.
    EXPECT_NE(r.Output.find("title:   First\nartist:  Band\ncomment: \n\nfile:    "), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("title:   Second\n"), std::string::npos) << r.Output;
}

} // namespace
