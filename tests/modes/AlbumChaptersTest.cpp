// An album's timeline: the chapter starts as video sites read them, the description, and the
// files that hand the timeline to ffmpeg.
#include "modes/AlbumChapters.h"

#include <gtest/gtest.h>

namespace sonimage::workflow {
namespace {

TEST(AlbumTimeline, TimestampsAsVideoSitesReadThem)
{
    const struct {
        int64_t Us;
        const char* Text;
    } cases[] = {
        {0, "0:00"},          {999999, "0:00"},          {59999999, "0:59"},      {61500000, "1:01"},
        {599000000, "9:59"},  {3599999999, "59:59"},     {3600000000, "1:00:00"}, {3725000000, "1:02:05"},
        {36000000000, "10:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChapterTimestamp(c.Us), c.Text) << c.Us;
}

TEST(AlbumTimeline, ChaptersFollowOneAnotherAndBecomeTheDescription)
{
    const auto chapters = ChaptersFromLengths({2300000, 3100000, 3599000000}, {u"One", u"Two\r\nlines", u"Three"});
    ASSERT_EQ(chapters.size(), 3u);
    EXPECT_EQ(chapters[1].StartUs, 2300000);
    EXPECT_EQ(chapters[2].StartUs, 5400000);
    EXPECT_EQ(chapters[2].EndUs, 3604400000);
    EXPECT_EQ(DescriptionLines(chapters), u"0:00 One\n0:02 Two  lines\n0:05 Three");
    EXPECT_EQ(DescriptionLines(ChaptersFromLengths({3600000000, 1000000}, {u"Long", u"After"})),
              u"0:00 Long\n1:00:00 After");

    // Titles that ffmpeg's metadata syntax would read as markup are escaped.
    EXPECT_EQ(ChaptersMetadataText(ChaptersFromLengths({1500, 2000000}, {u"a=b;c#d\\e", u"x"})),
              ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2\ntitle=a\\=b\\;c\\#d\\\\e\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2\nEND=2002\ntitle=x\n");
    EXPECT_EQ(ConcatListText({{"/m/it's.png", 2351020, true}, {"/m/b.mp3", 0, false}}),
              "ffconcat version 1.0\nfile '/m/it'\\''s.png'\noption framerate 1000\nduration 2.351020\n"
              "file '/m/b.mp3'\n");

    // Frames per track at 30 fps: the changes at the nearest frame, the sum the whole video.
    const auto frames = FramesPerChapter(ChaptersFromLengths({2300000, 16000, 2710000}, {}), 30, 151);
    EXPECT_EQ(frames, (std::vector<int64_t>{69, 0, 82}));
}

} // namespace
} // namespace sonimage::workflow
