// Progress and time remaining in the compatible mode, whose longest run writes audio alone,
// for one song and for an album, with Debian's ffmpeg.
#include "JobTestSupport.h"
#include "ModeTestSupport.h"
#include "base/TextCodecs.h"
#include "ffmpeg/AudioProgress.h"
#include "ffmpeg/FFmpegOutput.h"
#include "jobs/AlbumJob.h"
#include "jobs/EncodingJob.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace sonimage::workflow {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

// Each line is paired with the milliseconds expected from it, -1 where no complete time can be
// read. For example 01:59:58.47 is 3600 + 3540 + 58.47 = 7198.47 seconds, so 7198470. A time of
// zero is a valid reading and differs from -1.
TEST(AudioProgress, ReadsTheTimeOfAnAudioOnlyReport)
{
    const struct {
        const char16_t* line;
        int64_t ms;
    } lines[] = {
        {u"size=     473kB time=00:00:20.01 bitrate= 193.7kbits/s speed=70.3x    ", 20010},
        {u"size=       0kB time=00:00:00.00 bitrate=N/A speed=N/A    ", 0},
        {u"size=  165000kB time=01:59:58.47 bitrate= 187.8kbits/s speed=25.6x", 7198470},
        {u"size=N/A time=N/A bitrate=N/A speed=N/A", -1},
        {u"size=     473kB time=00:00:2", -1},
        // The video runs' report keeps its own pattern.
        {u"frame=   30 fps=0.0 q=-1.0 size=     256kB time=00:00:01.00 bitrate=2096.5kbits/s", -1},
        {u"  Duration: 00:00:20.03, start: 0.025057, bitrate: 128 kb/s", -1},
    };
    for (const auto& l : lines)
        EXPECT_EQ(ParseAudioOnlyProgressTime(l.line), l.ms) << base::EncodeUtf8(l.line);
    // The separation holds the other way too: the pattern for video runs must not accept an
    // audio-only line.
    EXPECT_EQ(ParseProgressTime(lines[0].line), -1);
}

// What a job told its face about how far it got.
struct ProgressSeen {
    // Kept in order of arrival, in thousandths: 1000 is a full bar.
    std::vector<int> progress;
    std::vector<QString> status;
    bool ended = false;
    bool finished = false;

    // Result has to be named by the caller because it can't be deduced from the job. The lambdas
    // hold this object's address, so it must stay in place while the job emits.
    template <typename Job, typename Result> void Listen(Job& job)
    {
        QObject::connect(&job, &Job::Progress, [this](int p) { progress.push_back(p); });
        QObject::connect(&job, &Job::Status, [this](const QString& s) { status.push_back(s); });
        QObject::connect(&job, &Job::Ended, [this](const Result& r) {
            ended = true;
            finished = r.Outcome == EncodingOutcome::Finished;
        });
    }

    // Several positions between the start and the end, never going back, and the time left.
    void ExpectReported() const
    {
        ASSERT_TRUE(finished);
        // Stops here on a shorter list, as the index size() - 2 below would wrap around.
        ASSERT_GE(progress.size(), 2u);
        // The job's own end: the bar full while the tags are written, then back to 0.
        EXPECT_EQ(progress[progress.size() - 2], 1000);
        EXPECT_EQ(progress.back(), 0);
        std::vector<int> during;
        // Leaves out the closing 1000 and 0, whose drop would break the order check. From 0, 300,
        // 700, 1000, 0 the loop looks at the first three and keeps 300 and 700.
        for (size_t i = 0; i + 2 < progress.size(); ++i)
            if (progress[i] > 0 && progress[i] < 1000)
                during.push_back(progress[i]);
        EXPECT_GE(during.size(), 2u) << "positions reported while ffmpeg ran";
        // Equal neighbours pass; only a step back fails.
        for (size_t i = 1; i < during.size(); ++i)
            EXPECT_GE(during[i], during[i - 1]);
        const bool remaining = std::any_of(status.begin(), status.end(),
                                           [](const QString& s) { return s.startsWith("Time Remaining: "); });
        EXPECT_TRUE(remaining);
    }
};

TEST(JobProgress, CompatibleModeReportsWhileTheAudioIsEncoded)
{
    EnsureQtApplication();
    TempDir root;
    const fs::path mp3 = root / "talk.mp3";
    MakeMp3(mp3, 30);
    EncodingJob job;
    ProgressSeen seen;
    seen.Listen<EncodingJob, EncodingJobResult>(job);
    EncodingJobInput input;
    input.AudioFileName = mp3;
    input.SizeIndex = 3;
    input.DstBitmap = PatternPicture(3);
    input.Mode = EncodingMode::Compatible;
    ASSERT_TRUE(job.Encode(std::move(input)));
    // Encode only starts the work, so events must run until Ended arrives; the checks need the
    // complete record.
    ASSERT_TRUE(RunEventsUntil([&] { return seen.ended; }));
    seen.ExpectReported();
}

TEST(JobProgress, CompatibleAlbumReportsWhileTheAudioIsEncoded)
{
    EnsureQtApplication();
    TempDir root;
    AlbumJobInput input;
    // Two tracks of 15 match the single song's 30. Both feed one progress record, so a bar that
    // started over at the second track would fail the order check.
    for (int i = 0; i < 2; ++i) {
        AlbumTrack track;
        track.AudioFile = root / ("track" + std::to_string(i) + ".mp3");
        MakeMp3(track.AudioFile, 15);
        track.TitlePicture = PatternPicture(3);
        track.ChapterTitle = u"Track";
        input.Tracks.push_back(std::move(track));
    }
    input.SizeIndex = 3;
    input.Mp4FileName = root / "album.mp4";
    input.Mode = EncodingMode::Compatible;
    AlbumJob job;
    ProgressSeen seen;
    seen.Listen<AlbumJob, AlbumJobResult>(job);
    // The input is moved into the job and must not be read afterwards.
    ASSERT_TRUE(job.Encode(std::move(input)));
    ASSERT_TRUE(RunEventsUntil([&] { return seen.ended; }));
    seen.ExpectReported();
}

} // namespace
} // namespace sonimage::workflow
