// A save that fails at any write step leaves the old file, at once or after the recovery
// that the next load runs; recovery never touches a file that is not its own.
#include "formats/mp4/MP4SaveJournal.h"
#include "formats/mp4/MP4TagLibrary.h"
#include "support/Mp4Fixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>

namespace sonimage::formats {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

// Makes the same edits on each call, so equal input files and titles must give equal bytes. The
// sweep below relies on that when it compares a later save with the recorded one.
int32_t SaveTexts(const fs::path& file, const char16_t* title)
{
    TMP4Tag tag;
    tag.LoadFromFile(file);
    tag.SetText(u"\u00A9nam", title);
    tag.SetText(u"\u00A9ART", u"Artist");
    tag.SetText(u"\u00A9cmt", u"");
    return tag.SaveToFile(file, true, 262144000);
}

// Counts the entries directly inside the directory. A result of 1 shows that neither a journal nor
// an unrenamed new file was left beside the media file.
size_t FilesIn(const fs::path& dir) { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }

TEST(MP4SaveCrashSafety, EveryFailedStepLeavesTheOldFile)
{
    struct Layout {
        const char* what;
        bool moovAtFront;
        bool savedBefore; // a first save left padding: the second fits in place
    } layouts[] = {
        {"moov at the end grows (undo journal)", false, false},
        {"moov in front grows (new file renamed into place)", true, false},
        {"moov rewritten in place (undo journal)", true, true},
    };
    TempDir dir;
    const fs::path file = dir / "v.mp4";
    for (const auto& l : layouts) {
        MakeMp4(file, {.MoovAtFront = l.moovAtFront, .Aac = true, .Cover = false, .Title = "Old", .Artist = "",
                       .Seconds = 1});
        if (l.savedBefore) {
            ASSERT_EQ(SaveTexts(file, u"First"), 0);
        }
        const std::string old = ReadFileBytes(file);

        // A step number that is never reached lets the save succeed while its write steps are
        // counted.
        ArmMP4SaveFault(INT64_MAX, TMP4FaultMode::FailOnce);
        ASSERT_EQ(SaveTexts(file, u"New title"), 0) << l.what;
        const int64_t steps = MP4SaveFaultSteps();
        DisarmMP4SaveFault();
        const std::string saved = ReadFileBytes(file);
        ASSERT_NE(saved, old);
        ASSERT_GE(steps, 4) << l.what;
        if (l.savedBefore) {
            // An unchanged size confirms that the second save really fitted into the padding, so
            // this layout does exercise the in-place path.
            EXPECT_EQ(saved.size(), old.size()) << l.what;
        }

        // The upper bound is included on purpose. With 6 steps, n = 0 to 5 must fail, while n = 6
        // lies behind the last step and must succeed with the recorded bytes, which proves that
        // the count missed no step.
        for (int64_t n = 0; n <= steps; ++n) {
            // FailOnce lets the writes of the rollback through; FailFromThenOn blocks them too, as
            // if the process had died, and leaves the repair to the next load.
            for (auto mode : {TMP4FaultMode::FailOnce, TMP4FaultMode::FailFromThenOn}) {
                const bool once = mode == TMP4FaultMode::FailOnce;
                // Each round starts from the old bytes, so no round depends on what the one before
                // left behind.
                WriteFileBytes(file, old);
                ArmMP4SaveFault(n, mode);
                const int32_t result = SaveTexts(file, u"New title");
                // Has to come before the load below, whose recovery must be able to write.
                DisarmMP4SaveFault();
                if (n == steps) {
                    EXPECT_EQ(result, 0) << l.what;
                    EXPECT_EQ(ReadFileBytes(file), saved) << l.what;
                    continue;
                }
                // 4 is the result a save gives when a write step fails.
                EXPECT_EQ(result, 4) << l.what << " step " << n << (once ? " once" : " for good");
                if (once) { // rolled back on the spot
                    EXPECT_EQ(ReadFileBytes(file), old) << l.what << " step " << n;
                }
                TMP4Tag check;
                EXPECT_EQ(check.LoadFromFile(file), 0);
                EXPECT_EQ(ReadFileBytes(file), old) << l.what << " step " << n << (once ? " once" : " for good");
                EXPECT_EQ(FilesIn(dir.path()), 1u) << l.what << " step " << n;
            }
        }
    }
}

TEST(MP4SaveCrashSafety, RecoveryNeverDamagesAFileThatIsNotItsOwn)
{
    TempDir dir;
    const fs::path a = dir / "a.mp4", b = dir / "b.mp4";
    MakeMp4(a, {.MoovAtFront = false, .Aac = true, .Cover = false, .Title = "A", .Artist = "", .Seconds = 1});
    MakeMp4(b, {.MoovAtFront = false, .Aac = false, .Cover = false, .Title = "B", .Artist = "", .Seconds = 1});
    const std::string oldA = ReadFileBytes(a), oldB = ReadFileBytes(b);

    // A save of a that dies half-way leaves its journal.
    ArmMP4SaveFault(5, TMP4FaultMode::FailFromThenOn);
    // Step 5 must fall after the journal is written and before the save is complete; the assertion
    // on the journal's existence guards the first half of that.
    EXPECT_EQ(SaveTexts(a, u"x"), 4);
    DisarmMP4SaveFault();
    ASSERT_TRUE(fs::exists(MP4SaveJournalName(a)));
    const std::string journal = ReadFileBytes(MP4SaveJournalName(a));

    struct Case {
        const char* what;
        fs::path name;
        std::string bytes;
        // A complete journal that belongs to another file must be kept, as it may be the only way
        // to restore that file. Truncated or garbage journals and unrenamed new files restore
        // nothing and are cleared away.
        bool removed;
    } cases[] = {
        {"the journal of another file", MP4SaveJournalName(b), journal, false},
        {"a journal cut short", MP4SaveJournalName(b), journal.substr(0, journal.size() - 1), true},
        {"a journal of garbage", MP4SaveJournalName(b), "not a journal", true},
        {"a new file never renamed", MP4SaveNewFileName(b), "partial", true},
    };
    for (const auto& c : cases) {
        WriteFileBytes(c.name, c.bytes);
        TMP4Tag tag;
        // The load succeeds in all four cases: a leftover that cannot be applied does not make the
        // file itself unreadable.
        EXPECT_EQ(tag.LoadFromFile(b), 0) << c.what;
        EXPECT_EQ(ReadFileBytes(b), oldB) << c.what;
        EXPECT_EQ(fs::exists(c.name), !c.removed) << c.what;
        if (!c.removed) { // a save refuses to go on over a journal it cannot apply
            EXPECT_EQ(SaveTexts(b, u"y"), 4) << c.what;
            EXPECT_EQ(ReadFileBytes(b), oldB) << c.what;
        }
        // Clears the kept journal before the next case; for a file already gone, remove just
        // returns false.
        fs::remove(c.name);
    }

    // a's own journal restores it.
    TMP4Tag tag;
    // The loop only touched names derived from b, so a is still half saved with its journal beside
    // it, and this first load has to undo the save.
    EXPECT_EQ(tag.LoadFromFile(a), 0);
    EXPECT_EQ(ReadFileBytes(a), oldA);
    EXPECT_FALSE(fs::exists(MP4SaveJournalName(a)));
}

TEST(MP4SaveCrashSafety, ALinkedFileIsRewrittenBehindItsLink)
{
    TempDir dir;
    fs::create_directory(dir / "media");
    // The link sits in a different directory from its target, so the count at the end sees only
    // what the save left next to the real file.
    const fs::path real = dir / "media" / "v.mp4", link = dir / "link.mp4";
    MakeMp4(real, {.MoovAtFront = true, .Aac = true, .Cover = false, .Title = "Old", .Artist = "", .Seconds = 1});
    fs::create_symlink(real, link);
    EXPECT_EQ(SaveTexts(link, u"Through the link"), 0); // moves the media: a new file is renamed in
    // Renaming the new file over the link's own path would replace the link with a regular file
    // and leave the real one with its old title.
    EXPECT_TRUE(fs::is_symlink(link));
    TMP4Tag tag;
    EXPECT_EQ(tag.LoadFromFile(real), 0);
    EXPECT_EQ(tag.GetText(u"\u00A9nam"), u"Through the link");
    EXPECT_EQ(FilesIn(dir / "media"), 1u);
}

} // namespace
} // namespace sonimage::formats
