// A set-mp4-tags process killed after any write step leaves a file that, once `sonimage tags`
// has run its recovery, is the old or the new one, plays, and has unchanged media.
#include "support/Mp4Fixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace sonimage::app {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

ProcessResult SetTags(const fs::path& file, int killAfter)
{
    if (killAfter >= 0)
        setenv("SONIMAGE_TEST_ABORT_AFTER_WRITES", std::to_string(killAfter).c_str(), 1);
    auto r = RunSonimage({"set-mp4-tags", file.string(), "--title", "New title", "--artist", "New artist",
                          "--comment", "New comment"});
    unsetenv("SONIMAGE_TEST_ABORT_AFTER_WRITES");
    return r;
}

TEST(Mp4CrashSafety, AKilledSaveLeavesTheOldOrTheNewFile)
{
    struct Layout {
        const char* what;
        bool moovAtFront;
        bool savedBefore;
    } layouts[] = {
        {"moov at the end grows", false, false},
        {"moov in front grows", true, false},
        {"moov rewritten in place", false, true},
    };
    TempDir dir;
    const fs::path file = dir / "clip.mp4";
    for (const auto& l : layouts) {
        MakeMp4(file, {l.moovAtFront, true, false, "Old", "Old artist", 1});
        if (l.savedBefore) {
            ASSERT_EQ(RunSonimage({"set-mp4-tags", file.string(), "--title", "First"}).ExitCode, 0);
        }
        const std::string old = ReadFileBytes(file);
        const std::string md5 = MediaMd5(file);
        ASSERT_EQ(SetTags(file, -1).ExitCode, 0);
        const std::string fresh = ReadFileBytes(file);
        ASSERT_NE(fresh, old);
        ASSERT_EQ(MediaMd5(file), md5) << l.what;
        // Every state below is compared byte for byte with these two, so their media hash holds.

        int killed = 0;
        for (int n = 0; n < 400; ++n) {
            WriteFileBytes(file, old);
            const auto r = SetTags(file, n);
            if (r.ExitCode == 0)
                break;
            ASSERT_EQ(r.ExitCode, -1) << l.what << " step " << n << ": " << r.Errors;
            ++killed;
            const auto report = RunSonimage({"tags", file.string()}); // runs the recovery
            EXPECT_EQ(report.ExitCode, 0) << l.what << " step " << n << ": " << report.Errors;
            const std::string now = ReadFileBytes(file);
            EXPECT_TRUE(now == old || now == fresh) << l.what << " step " << n;
            EXPECT_TRUE(FfprobeReads(file)) << l.what << " step " << n;
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
                << l.what << " step " << n;
        }
        EXPECT_GE(killed, 4) << l.what;
        RecordProperty(std::string("killed steps, ") + l.what, killed);
        EXPECT_EQ(ReadFileBytes(file), fresh) << l.what;
    }
}

} // namespace
} // namespace sonimage::app
