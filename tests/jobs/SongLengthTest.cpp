// The whole song reaches the video whatever ffmpeg's probe guesses: MP3s made the ways real
// files are, and audio whose container states no exact length, through the real job.
#include "jobs/EncodingJob.h"
#include "settings/Settings.h"
#include "support/Ffprobe.h"
#include "support/SongRecipes.h"
#include "support/SplitLinesFFmpeg.h"
#include "support/TestSupport.h"
#include "support/qt/QtEvents.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cstdlib>
#include <functional>
#include <optional>
#include <random>

namespace sonimage::workflow {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

std::string AudioPacketsHash(const fs::path& file)
{
    return RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-c", "copy", "-f",
                       "streamhash", "-hash", "md5", "-"})
        .Output;
}

class SongLength : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        const fs::path& d = dir->path();
        // Header-less VBR: the bit rate of the first frames says nothing about the rest.
        for (auto [name, graph] : {std::pair<const char*, const char*>{"loud-quiet.mp3", "[0][1]concat=n=2:v=0:a=1"},
                                   {"quiet-loud.mp3", "[1][0]concat=n=2:v=0:a=1"}})
            RunFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=2:a=0.5:r=44100,aformat=channel_layouts=stereo", "-f", "lavfi", "-i",
                    "anullsrc=r=44100:cl=stereo,atrim=0:4.3", "-filter_complex", graph, "-c:a", "libmp3lame", "-q:a",
                    "2", "-write_xing", "0", (d / name).string()});
        // Two files joined with cat: the first one's Xing header speaks for both.
        RunFfmpeg({"-f", "lavfi", "-i", "sine=f=440:d=3", "-c:a", "libmp3lame", "-b:a", "128k", (d / "a.mp3").string()});
        RunFfmpeg({"-f", "lavfi", "-i", "sine=f=660:d=2.7", "-c:a", "libmp3lame", "-q:a", "3", (d / "b.mp3").string()});
        WriteFileBytes(d / "joined.mp3", ReadFileBytes(d / "a.mp3") + ReadFileBytes(d / "b.mp3"));
        // A Xing frame count that is far too low.
        std::string bytes = ReadFileBytes(d / "a.mp3");
        bytes.replace(bytes.find("Info") + 8, 4, std::string("\0\0\0\x28", 4));
        WriteFileBytes(d / "xing-wrong.mp3", bytes);
        // CBR with APE and ID3v1 tags at the end.
        RunFfmpeg({"-f", "lavfi", "-i", "sine=d=3.3", "-c:a", "libmp3lame", "-b:a", "96k", (d / "trailers.mp3").string()});
        const ProcessResult ape = RunProcess(
            {"/usr/bin/python3", "-c",
             "import sys; from mutagen.apev2 import APEv2; t = APEv2(); t['Title'] = 'Song'; t.save(sys.argv[1])\n"
             "from mutagen.id3 import ID3, TIT2; i = ID3(sys.argv[1]); i.add(TIT2(encoding=3, text='Song'));"
             " i.save(sys.argv[1], v1=2)",
             (d / "trailers.mp3").string()});
        ASSERT_EQ(ape.ExitCode, 0) << ape.Errors;
        // Junk between the tag and the first frame.
        std::mt19937 random(11);
        std::string junk(4000, '\0');
        for (char& c : junk)
            c = char(random());
        const std::string plain = ReadFileBytes(d / "a.mp3");
        const size_t frame = plain.find("\xFF\xFB");
        WriteFileBytes(d / "junk.mp3", plain.substr(0, frame) + junk + plain.substr(frame));
        // Two rates joined with cat: the second part's frames count at their own rate.
        for (auto [name, source] : {std::pair<const char*, const char*>{"part-48k.mp3", "sine=f=440:d=2:r=48000"},
                                    {"part-44k.mp3", "sine=f=300:d=2.5:r=44100"}})
            RunFfmpeg({"-f", "lavfi", "-i", source, "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0",
                    (d / name).string()});
        WriteFileBytes(d / "48k-then-44k.mp3", ReadFileBytes(d / "part-48k.mp3") + ReadFileBytes(d / "part-44k.mp3"));
        // Chained Ogg, as streams and recorders write it: files joined with cat, each link's
        // time stamps starting again at 0 (Opus's after its pre-skip).
        RunFfmpeg({"-f", "lavfi", "-i", "sine=f=440:d=1.6", "-ac", "2", "-c:a", "libvorbis", (d / "link.ogg").string()});
        WriteFileBytes(d / "chain.ogg", ReadFileBytes(d / "link.ogg") + ReadFileBytes(d / "link.ogg"));
        RunFfmpeg({"-f", "lavfi", "-i", "sine=f=330:d=1.3", "-c:a", "libopus", (d / "link.opus").string()});
        WriteFileBytes(d / "chain.opus", ReadFileBytes(d / "link.opus") + ReadFileBytes(d / "link.opus"));
        // MPEG-2.5: an MP4 does not take MP3 at 8, 11.025 or 12 kHz.
        RunFfmpeg({"-f", "lavfi", "-i", "sine=d=1.8:sample_rate=11025", "-c:a", "libmp3lame", "-b:a", "32k",
                   (d / "mpeg25.mp3").string()});
        // MP3s whose stream changes partway (files of two rates joined with cat): 48 kHz then
        // 44.1 kHz, and 44.1 kHz stereo then 22.05 kHz mono.
        const struct {
            const char* name;
            const char* parts[2][2]; // rate and layout of each part
        } joins[] = {{"48-then-44.mp3", {{"48000", "stereo"}, {"44100", "stereo"}}},
                     {"stereo-then-mono.mp3", {{"44100", "stereo"}, {"22050", "mono"}}}};
        for (const auto& join : joins) {
            std::string joined;
            for (const auto& part : join.parts) {
                RunFfmpeg({"-f", "lavfi", "-i", std::string("sine=d=1.4:sample_rate=") + part[0], "-af",
                           std::string("aformat=channel_layouts=") + part[1], "-c:a", "libmp3lame", "-b:a", "128k",
                           (d / "part.mp3").string()});
                joined += ReadFileBytes(d / "part.mp3");
            }
            WriteFileBytes(d / join.name, joined);
        }
        // Bytes behind the frames that are no audio: the walk stops short, the song is measured
        // by decoding, and the measure must count on across the change of rate.
        WriteFileBytes(d / "48-then-44-junk.mp3", ReadFileBytes(d / "48-then-44.mp3") + std::string(400, 'x'));
        // A 6 MB binary APE item before an ID3v1 tag: ffmpeg decodes a tag that large as audio.
        RunFfmpeg({"-f", "lavfi", "-i", "sine=d=2.1", "-c:a", "libmp3lame", "-b:a", "128k", (d / "untagged.mp3").string()});
        fs::copy_file(d / "untagged.mp3", d / "big-ape.mp3");
        const ProcessResult bigApe = RunProcess(
            {"/usr/bin/python3", "-c",
             "import os, sys; from mutagen.apev2 import APEv2, APEValue, BINARY; t = APEv2()\n"
             "t['Cover Art (Front)'] = APEValue(b'cover.jpg\\0' + os.urandom(6 << 20), BINARY); t.save(sys.argv[1])\n"
             "from mutagen.id3 import ID3, TIT2; i = ID3(); i.add(TIT2(encoding=3, text='Song')); i.save(sys.argv[1], v1=2)",
             (d / "big-ape.mp3").string()});
        ASSERT_EQ(bigApe.ExitCode, 0) << bigApe.Errors;
        // Raw AAC: ffmpeg can only estimate its length from the bit rate.
        RunFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=1.5:a=0.4,apad=pad_dur=3", "-c:a", "aac", (d / "raw.aac").string()});
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    // Encodes Audio in the standard or the fast mode; returns the job's result.
    static EncodingJobResult Encode(const fs::path& Audio, bool Fast, QStringList* Log = nullptr)
    {
        return Encode(Audio, Fast ? EncodingMode::Fast : EncodingMode::Standard, Log);
    }
    static EncodingJobResult Encode(const fs::path& Audio, EncodingMode Mode, QStringList* Log = nullptr,
                                    const std::function<void(EncodingJobInput&)>& Arrange = {})
    {
        const bool Fast = Mode == EncodingMode::Fast;
        EncodingJob job;
        std::optional<EncodingJobResult> end;
        QObject::connect(&job, &EncodingJob::Ended, [&](const EncodingJobResult& r) { end = r; });
        if (Log)
            QObject::connect(&job, &EncodingJob::Log, [&](const QString& line) { *Log << line; });
        EncodingJobInput input;
        input.AudioFileName = Audio;
        input.SizeIndex = 3;
        input.DstBitmap.SetSize(VideoSizes[3].Width, VideoSizes[3].Height);
        const char* suffix[] = {"-standard.mp4", "-fast.mp4", "-compatible.mp4"};
        input.Mp4FileName = Audio.parent_path() / (Audio.stem().string() + suffix[static_cast<int>(Mode)]);
        input.Mode = Mode;
        (void)Fast;
        if (Arrange)
            Arrange(input);
        EXPECT_TRUE(job.Encode(std::move(input)));
        EXPECT_TRUE(RunEventsUntil([&] { return end.has_value(); }, 120000));
        return end.value_or(EncodingJobResult{});
    }

    static TempDir* dir;
};
TempDir* SongLength::dir = nullptr;

TEST_F(SongLength, TheVideoHoldsTheWholeSongInBothModes)
{
    for (const char* name : {"loud-quiet.mp3", "quiet-loud.mp3", "joined.mp3", "xing-wrong.mp3", "trailers.mp3",
                             "junk.mp3", "48k-then-44k.mp3", "raw.aac"}) {
        const fs::path audio = *dir / name;
        const double song = DecodedSeconds(audio);
        for (const bool fast : {false, true}) {
            SCOPED_TRACE(std::string(name) + (fast ? " fast" : " standard"));
            QStringList log;
            const EncodingJobResult end = Encode(audio, fast, &log);
            ASSERT_EQ(end.Outcome, EncodingOutcome::Finished) << end.Reason.toStdString();
            EXPECT_NEAR(end.AudioLength / 1000.0, song, 0.05);
            EXPECT_TRUE(log.contains("mp3Length: " + QString::number(end.AudioLength)));

            const double audioInMp4 = DecodedSeconds(end.Mp4FileName);
            EXPECT_NEAR(audioInMp4, song, 0.05);
            // The video covers the song: at most one frame longer (29.98 or 1 a second) than
            // the length the job found, which may lie a few milliseconds past ffmpeg's decode. A
            // copied MP3 keeps its last frame's padding, which the video covers too.
            const double video = ProbeSeconds(end.Mp4FileName, "v:0");
            const double covered = end.AudioCopied ? std::max(song, ProbeSeconds(end.Mp4FileName, "a:0")) : song;
            EXPECT_GE(video + 0.001, covered);
            EXPECT_LE(video, covered + (fast ? 1.0 : 2.0 / 29.98) + 0.001);
            if (end.AudioCopied && audio.extension() == ".mp3") {
                EXPECT_EQ(AudioPacketsHash(end.Mp4FileName), AudioPacketsHash(audio));
            }
        }
    }
}

TEST_F(SongLength, AGuessedLengthIsMeasuredAndSaidSo)
{
    QStringList log;
    const EncodingJobResult end = Encode(*dir / "quiet-loud.mp3", true, &log);
    ASSERT_EQ(end.Outcome, EncodingOutcome::Finished) << end.Reason.toStdString();
    EXPECT_FALSE(log.filter("Estimating duration from bitrate").isEmpty());
    EXPECT_EQ(log.filter(QRegularExpression("^Length counted from \\d+ MPEG frames: 00:00:06\\.\\d{3} \\(ffmpeg's "
                                            "estimate: 00:00:\\d\\d\\.\\d{3}\\)$"))
                  .size(),
              1)
        << log.join('\n').toStdString();

    log.clear();
    const EncodingJobResult aac = Encode(*dir / "raw.aac", false, &log);
    ASSERT_EQ(aac.Outcome, EncodingOutcome::Finished) << aac.Reason.toStdString();
    EXPECT_TRUE(log.contains("Measuring the audio's length by decoding it"));
    EXPECT_TRUE(log.filter(QRegularExpression("^Length measured by decoding the audio: 00:00:04\\.\\d{3}$")).size() == 1)
        << log.join('\n').toStdString();
}

// Songs as real tools write them, in every mode: the length within a frame of ffmpeg's own
// decode (of the audio alone, for the tagged file), the MP4's audio as long, the video
// covering it.
TEST_F(SongLength, SongsRealToolsWriteAreKeptWholeInEveryMode)
{
    const struct {
        const char* name;
        const char* sound; // the file whose decode is the song
        double frame;      // an audio frame in the MP4 at the song's rate: AAC's 1024 samples or less
    } songs[] = {
        {"chain.ogg", "chain.ogg", 0.03},
        {"chain.opus", "chain.opus", 0.03},
        {"mpeg25.mp3", "mpeg25.mp3", 1024.0 / 11025},
        {"big-ape.mp3", "untagged.mp3", 0.03},
        // The second part starts where its frames do, after the first part's padding: up to a
        // frame of that part later.
        {"48-then-44.mp3", "48-then-44.mp3", 1152.0 / 44100},
        {"48-then-44-junk.mp3", "48-then-44.mp3", 1152.0 / 44100},
        {"stereo-then-mono.mp3", "stereo-then-mono.mp3", 1152.0 / 22050},
    };
    for (const auto& song : songs) {
        const double seconds = DecodedSeconds(*dir / song.sound);
        for (const EncodingMode mode : {EncodingMode::Standard, EncodingMode::Fast, EncodingMode::Compatible}) {
            SCOPED_TRACE(std::string(song.name) + " in mode " + std::to_string(static_cast<int>(mode)));
            const EncodingJobResult end = Encode(*dir / song.name, mode);
            ASSERT_EQ(end.Outcome, EncodingOutcome::Finished) << end.Reason.toStdString();
            EXPECT_NEAR(end.AudioLength / 1000.0, seconds, 0.03);
            // AAC and MP2 end on a whole frame of their own.
            EXPECT_NEAR(DecodedSeconds(end.Mp4FileName), seconds, song.frame);
            // The audio track's own length, which players show and stop at, is as long.
            const double track = ProbeSeconds(end.Mp4FileName, "a:0");
            EXPECT_NEAR(track, seconds, song.frame);
            const double covered = end.AudioCopied ? std::max(seconds, track) : seconds;
            const double video = ProbeSeconds(end.Mp4FileName, "v:0");
            EXPECT_GE(video + 0.001, covered);
            EXPECT_LE(video, covered + (mode == EncodingMode::Fast ? 1.0 : 2.0 / 29.98) + 0.001);
        }
    }
}

// ffmpeg's report lines may reach us in pieces ("Input #0, m" and later "p3, ..."): the
// job reads each only once it is whole, so the song is taken as with the lines whole.
TEST_F(SongLength, ReportLinesWrittenInPiecesGiveTheSameResult)
{
    for (const char* name : {"joined.mp3", "raw.aac"}) {
        SCOPED_TRACE(name);
        const EncodingJobResult whole = Encode(*dir / name, EncodingMode::Fast);
        ASSERT_EQ(whole.Outcome, EncodingOutcome::Finished) << whole.Reason.toStdString();
        SplitLinesFFmpeg split;
        const EncodingJobResult pieces = Encode(*dir / name, EncodingMode::Fast);
        EXPECT_GE(split.SplitLines(), 3);
        ASSERT_EQ(pieces.Outcome, EncodingOutcome::Finished) << pieces.Reason.toStdString();
        EXPECT_EQ(pieces.AudioLength, whole.AudioLength);
        EXPECT_TRUE(pieces.AudioCopied);
    }
}

} // namespace
} // namespace sonimage::workflow
