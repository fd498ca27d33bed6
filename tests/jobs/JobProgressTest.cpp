// Progress and time remaining in the compatible mode, whose longest run writes audio alone,
// for one song and for an album, with Debian's ffmpeg.
#include "JobTestSupport.h"
#include "jobs/AlbumJob.h"
#include "jobs/EncodingJob.h"
#include "support/TestSupport.h"
#include "support/qt/QtEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace sonimage::workflow {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

// What a job told its face about how far it got.
struct ProgressSeen {
    std::vector<int> progress;
    std::vector<QString> status;
    bool ended = false;
    bool finished = false;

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
        ASSERT_GE(progress.size(), 2u);
        // The job's own end: the bar full while the tags are written, then back to 0.
        EXPECT_EQ(progress[progress.size() - 2], 1000);
        EXPECT_EQ(progress.back(), 0);
        std::vector<int> during;
        for (size_t i = 0; i + 2 < progress.size(); ++i)
            if (progress[i] > 0 && progress[i] < 1000)
                during.push_back(progress[i]);
        EXPECT_GE(during.size(), 2u) << "positions reported while ffmpeg ran";
        for (size_t i = 1; i < during.size(); ++i)
            EXPECT_GE(during[i], during[i - 1]);
        const bool remaining = std::any_of(status.begin(), status.end(),
                                           [](const QString& s) { return s.startsWith("Time Remaining: "); });
        EXPECT_TRUE(remaining);
    }
};

TEST(JobProgress, CompatibleModeReportsWhileTheAudioIsEncoded)
{
    TempDir root;
    const fs::path mp3 = root / "talk.mp3";
    MakeMp3(mp3, 30);
    EncodingJob job;
    ProgressSeen seen;
    seen.Listen<EncodingJob, EncodingJobResult>(job);
    ASSERT_TRUE(job.Encode(SongOf(mp3, EncodingMode::Compatible)));
    ASSERT_TRUE(RunEventsUntil([&] { return seen.ended; }));
    seen.ExpectReported();
}

TEST(JobProgress, CompatibleAlbumReportsWhileTheAudioIsEncoded)
{
    TempDir root;
    for (const char* name : {"track0.mp3", "track1.mp3"})
        MakeMp3(root / name, 15);
    AlbumJobInput input = AlbumOf({root / "track0.mp3", root / "track1.mp3"});
    input.Mp4FileName = root / "album.mp4";
    input.Mode = EncodingMode::Compatible;
    AlbumJob job;
    ProgressSeen seen;
    seen.Listen<AlbumJob, AlbumJobResult>(job);
    ASSERT_TRUE(job.Encode(std::move(input)));
    ASSERT_TRUE(RunEventsUntil([&] { return seen.ended; }));
    seen.ExpectReported();
}

} // namespace
} // namespace sonimage::workflow
