// The fast mode's video: one short clip repeated to the song's length, ending with the audio.
#include "JobTestSupport.h"
#include "ffmpeg/RunText.h"
#include "jobs/EncodingJob.h"
#include "support/Ffprobe.h"
#include "support/RecordingFFmpeg.h"
#include "support/TestSupport.h"
#include "support/qt/QtEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

namespace sonimage::workflow {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

// Songs a few hundredths past a whole second: the MP4 ends with the audio, not on the next
// second; every copied MP3 frame is there, a key frame every 30 s, and the last frame is the
// picture.
TEST(FastModeVideo, TheMp4EndsWithTheAudio)
{
    TempDir root;
    const fs::path mp3 = root / "song.mp3";
    RunFfmpeg({"-f", "lavfi", "-i", "sine=f=440:d=65.03", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "96k",
               mp3.string()});
    const fs::path wav = root / "song.wav";
    RunFfmpeg({"-f", "lavfi", "-i", "sine=f=440:d=5.03", "-ac", "2", wav.string()});
    const fs::path png = root / "picture.png";
    PatternPicture(2).SaveToFile(png);
    const std::string picture = RgbFrame(png);

    for (const fs::path& audio : {mp3, wav}) {
        SCOPED_TRACE(audio.filename().string());
        const fs::path mp4 = ReplaceExtension(audio, ".mp4");
        const EncodingJobResult end = EncodeInMode(audio, mp4, EncodingMode::Fast, 2);
        ASSERT_EQ(end.Outcome, EncodingOutcome::Finished) << end.Reason.toStdString();
        EXPECT_EQ(end.AudioCopied, audio == mp3);
        const double song = audio == mp3 ? 65.03 : 5.03;
        // One frame of audio: 1152 samples of MP3, 1024 of AAC.
        const double frame = (audio == mp3 ? 1152.0 : 1024.0) / 44100;
        const double whole = ProbeSeconds(mp4);
        const double video = ProbeSeconds(mp4, "v:0");
        const double sound = ProbeSeconds(mp4, "a:0");
        EXPECT_NEAR(whole, song, 0.03);
        EXPECT_NEAR(sound, song, frame);
        EXPECT_NEAR(video, song, frame);
        EXPECT_GE(video, sound - 0.001) << "the picture goes before the sound ends";
        if (audio == mp3) {
            EXPECT_EQ(AudioPacketDurations(mp4).size(), AudioPacketDurations(mp3).size());
        }

        const auto packets = VideoPackets(mp4);
        ASSERT_EQ(packets.size(), size_t(std::ceil(video)));
        for (size_t i = 0; i < packets.size(); ++i) {
            EXPECT_NEAR(packets[i].Seconds, double(i), 0.001) << i;
            EXPECT_EQ(packets[i].Key, i % 30 == 0) << i;
        }
        // The last frame (which may last a few milliseconds only) and one from the middle.
        const auto tail = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-sseof", "-2", "-i", mp4.string(), "-vf",
                                      "scale=in_color_matrix=bt709:in_range=tv,format=rgb24", "-f", "rawvideo", "-"});
        ASSERT_GE(tail.Output.size(), picture.size());
        EXPECT_GE(Psnr(picture, tail.Output.substr(tail.Output.size() - picture.size())), 35.0);
        EXPECT_GE(Psnr(picture, RgbFrame(mp4, 31.5 < video ? 31.5 : 2.5)), 35.0);
    }
}

// The clip's run goes beside the probe; each "ffmpeg param:" line is a list ffmpeg was started
// with: the clip made from the lossless title picture, then the video and the audio written
// alone and joined in process into the partial MP4.
TEST(FastModeVideo, TheLoggedArgumentsAreTheOnesFFmpegGets)
{
    TempDir root;
    const fs::path mp3 = root / "my song.mp3";
    MakeMp3(mp3, 2.02);
    RecordingFFmpeg ffmpeg;
    EncodingJob job;
    std::vector<QString> params;
    QString joined;
    bool ended = false;
    QObject::connect(&job, &EncodingJob::Log, [&](const QString& l) {
        if (l.startsWith("ffmpeg param:"))
            params.push_back(l);
        if (l.startsWith("Video and audio joined into "))
            joined = l;
    });
    QObject::connect(&job, &EncodingJob::Ended, [&](const EncodingJobResult&) { ended = true; });
    ASSERT_TRUE(job.Encode(SongOf(mp3, EncodingMode::Fast)));
    ASSERT_TRUE(RunEventsUntil([&] { return ended; }));

    const auto runs = ffmpeg.Runs();
    ASSERT_EQ(runs.size(), 4u) << (runs.empty() ? "" : ArgumentText(runs[0]).toStdString());
    ASSERT_EQ(params.size(), 3u);
    std::vector<std::string> video, audio;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i] == std::vector<std::string>{"-i", mp3.string()})
            continue; // the probe
        const std::string text = "ffmpeg param:" + ArgumentText(runs[i]).toStdString();
        EXPECT_NE(std::find(params.begin(), params.end(), QString::fromStdString(text)), params.end()) << text;
        const std::string& output = runs[i].back();
        EXPECT_TRUE(output.starts_with((root / "my song.partial-").string())) << output;
        if (output.ends_with(".clip.h264"))
            EXPECT_EQ(ffmpeg.FirstInputOf(i).substr(0, 4), "\x89PNG");
        else if (output.ends_with(".video.mp4"))
            video = runs[i];
        else if (output.ends_with(".audio.m4a"))
            audio = runs[i];
    }
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    EXPECT_NE(std::find(audio.begin(), audio.end(), "copy"), audio.end()) << "the MP3 is copied";
    EXPECT_TRUE(joined.startsWith(QString::fromStdString("Video and audio joined into " + (root / "my song.partial-").string())))
        << joined.toStdString();
    // The song's 2.02 s and its last frame's padding: three frames, the last one short, ending
    // where the copied MP3's last frame does.
    const std::string three = "setts=time_base=1/1000:ts=N*1000:duration=if(eq(N\\,2)\\,";
    const auto times = std::find_if(video.begin(), video.end(), [&](const std::string& a) { return a.starts_with(three); });
    ASSERT_NE(times, video.end()) << ArgumentText(video).toStdString();
    const int64_t endMs = 2000 + std::atoll(times->c_str() + three.size());
    EXPECT_GE(endMs, job.AudioLength());
    EXPECT_LE(endMs, job.AudioLength() + 2 * 1152 * 1000 / 44100) << *times;
}

// A cancel while the clip and the probe run side by side, or once the last run has started,
// stops both and leaves only the song.
TEST(FastModeVideo, ACancelLeavesOnlyTheSong)
{
    TempDir root;
    const fs::path mp3 = root / "song.mp3";
    MakeMp3(mp3, 20);
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "at once" : "in the last run");
        EncodingJob job;
        std::vector<EncodingJobResult> ends;
        QObject::connect(&job, &EncodingJob::Ended, [&](const EncodingJobResult& r) { ends.push_back(r); });
        QObject::connect(&job, &EncodingJob::Log, [&](const QString& l) {
            // ffmpeg's own report of the last run, while it writes the MP4.
            if (!atOnce && l.startsWith("Output #0, mp4"))
                job.Cancel();
        });
        ASSERT_TRUE(job.Encode(SongOf(mp3, EncodingMode::Fast, 6)));
        if (atOnce)
            job.Cancel();
        ASSERT_TRUE(RunEventsUntil([&] { return !ends.empty(); }));
        EXPECT_EQ(ends[0].Outcome, EncodingOutcome::Terminated);
        EXPECT_EQ(job.State(), jsIdle);
        EXPECT_EQ(FileNames(root.path()), std::set<std::string>{"song.mp3"});
    }
}

} // namespace
} // namespace sonimage::workflow
