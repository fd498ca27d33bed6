// The encoded audio's time stamps come from its samples: every packet but the last holds the
// codec's frame, whatever the source's decoder handed on, and browsers play the sound.
#include "JobTestSupport.h"
#include "jobs/AlbumJob.h"
#include "jobs/EncodingJob.h"
#include "support/TestSupport.h"
#include "support/qt/QtEvents.h"

#include <gtest/gtest.h>


namespace sonimage::workflow {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

// Every packet but the last lasts Frame samples.
void ExpectEvenPackets(const fs::path& Mp4, int64_t Frame)
{
    const std::vector<int64_t> durations = AudioPacketDurations(Mp4);
    ASSERT_GT(durations.size(), 50u) << Mp4;
    int uneven = 0;
    for (size_t i = 0; i + 1 < durations.size(); ++i)
        if (durations[i] != Frame && ++uneven <= 3)
            ADD_FAILURE() << Mp4.filename() << ": packet " << i << " lasts " << durations[i] << ", not " << Frame;
    EXPECT_EQ(uneven, 0) << Mp4.filename();
}

TEST(EvenAudioTimestamps, AnOggVorbisSongInEveryModeThatEncodesItsAudio)
{
    TempDir root;
    const fs::path ogg = root / "clicks.ogg";
    MakeClickingOgg(ogg, 4);
    const struct {
        EncodingMode mode;
        const char* name;
        int64_t frame; // MP2 in the standard mode, AAC in the others
    } modes[] = {{EncodingMode::Standard, "standard", 1152},
                 {EncodingMode::Compatible, "compatible", 1024},
                 {EncodingMode::Fast, "fast", 1024}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        const fs::path mp4 = root / (std::string(m.name) + ".mp4");
        const EncodingJobResult end = EncodeInMode(ogg, mp4, m.mode);
        ASSERT_EQ(end.Outcome, EncodingOutcome::Finished) << end.Reason.toStdString();
        ExpectEvenPackets(mp4, m.frame);
    }
}

TEST(EvenAudioTimestamps, AnAlbumOfOggVorbisTracks)
{
    TempDir root;
    for (const char* name : {"track0.ogg", "track1.ogg"})
        MakeClickingOgg(root / name, 2.5);
    AlbumJobInput input = AlbumOf({root / "track0.ogg", root / "track1.ogg"});
    for (const auto& [mode, frame] : {std::pair{EncodingMode::Standard, 1152}, std::pair{EncodingMode::Fast, 1024}}) {
        input.Mode = mode;
        input.Mp4FileName = root / (std::to_string(static_cast<int>(mode)) + ".mp4");
        AlbumJob job;
        bool finished = false, ended = false;
        QObject::connect(&job, &AlbumJob::Ended, [&](const AlbumJobResult& r) {
            ended = true;
            finished = r.Outcome == EncodingOutcome::Finished;
        });
        ASSERT_TRUE(job.Encode(input));
        ASSERT_TRUE(RunEventsUntil([&] { return ended; }));
        ASSERT_TRUE(finished);
        ExpectEvenPackets(input.Mp4FileName, frame);
    }
}

// Debian's Chromium plays the standard mode's MP4 of an Ogg Vorbis song with sound, in real time.
TEST(EvenAudioTimestamps, TheStandardModesOggSourcedMp4PlaysInChromiumWithSound)
{
    if (!ChromiumInstalled())
        GTEST_SKIP() << "chromium is not installed";
    TempDir root;
    const fs::path ogg = root / "clicks.ogg";
    MakeClickingOgg(ogg, 5);
    const EncodingJobResult end = EncodeInMode(ogg, root / "clicks.mp4", EncodingMode::Standard, 2);
    ASSERT_EQ(end.Outcome, EncodingOutcome::Finished) << end.Reason.toStdString();

    const ChromiumReport played = PlayInChromium(root / "clicks.mp4");
    ASSERT_TRUE(played.Played) << played.Text;
    EXPECT_EQ(played.Number("error"), 0) << played.Text;
    EXPECT_GE(played.Number("elapsed"), played.Number("currentTime") - 0.5) << played.Text;
    EXPECT_GT(played.Number("audioBytes"), 0) << played.Text;
}

} // namespace
} // namespace sonimage::workflow
