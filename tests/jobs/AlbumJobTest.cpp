// The album job end to end with Debian's ffmpeg: three short MP3s (one VBR) become one MP4
// in each mode, judged by ffprobe and mutagen (chapters, tags, the audio's length) and by the
// frames shown around every join; and every way a job ends short of an MP4 leaves the folder
// as it was.
#include "jobs/AlbumJob.h"
#include "support/Ffprobe.h"
#include "support/SongRecipes.h"
#include "support/SplitLinesFFmpeg.h"
#include "support/TestSupport.h"
#include "support/qt/QtEvents.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <set>
#include <sstream>

namespace sonimage::workflow {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

struct Track {
    const char* Name;
    double Seconds;
    std::vector<std::string> Encoding; // libmp3lame's options
    const char* Colour;                // its title picture
};

const Track kTracks[] = {
    {"one.mp3", 2.3, {"-b:a", "128k"}, "red"},
    {"two.mp3", 3.1, {"-q:a", "4"}, "lime"}, // VBR
    {"three.mp3", 2.7, {"-b:a", "96k"}, "blue"},
};

class AlbumJobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Media = new TempDir;
        for (const Track& track : kTracks) {
            std::vector<std::string> args = {"-f", "lavfi", "-i",
                                             "sine=frequency=440:sample_rate=44100:duration=" +
                                                 std::to_string(track.Seconds),
                                             "-ac", "2", "-c:a", "libmp3lame"};
            args.insert(args.end(), track.Encoding.begin(), track.Encoding.end());
            args.push_back((*Media / track.Name).string());
            RunFfmpeg(args);
            RunFfmpeg({"-f", "lavfi", "-i", std::string("color=c=") + track.Colour + ":s=1280x720", "-frames:v", "1",
                       (*Media / (std::string(track.Colour) + ".png")).string()});
        }
    }
    static void TearDownTestSuite()
    {
        delete Media;
        Media = nullptr;
    }

    void SetUp() override
    {
        for (const Track& track : kTracks)
            fs::copy_file(*Media / track.Name, Dir / track.Name);
    }

    AlbumJobInput Input(EncodingMode Mode, const std::string& Out = "album.mp4") const
    {
        AlbumJobInput input;
        for (const Track& track : kTracks) {
            AlbumTrack t;
            t.AudioFile = Dir / track.Name;
            t.TitlePicture.LoadFromFile(*Media / (std::string(track.Colour) + ".png"));
            t.ChapterTitle = StemText(track.Name);
            input.Tracks.push_back(std::move(t));
        }
        input.Title = u"The Album";
        input.Artist = u"The Band";
        input.Mp4FileName = Dir / Out;
        input.Mode = Mode;
        return input;
    }

    static std::u16string StemText(const char* Name)
    {
        const std::string stem = fs::path(Name).stem().string();
        return std::u16string(stem.begin(), stem.end());
    }

    // Runs the job to its end; Hook sees it before it starts.
    AlbumJobResult Encode(AlbumJobInput Input, const std::function<void(AlbumJob&)>& Hook = {})
    {
        AlbumJob job;
        AlbumJobResult result;
        bool ended = false;
        QObject::connect(&job, &AlbumJob::Ended, [&](const AlbumJobResult& r) {
            result = r;
            ended = true;
        });
        if (Hook)
            Hook(job);
        job.Encode(std::move(Input));
        EXPECT_TRUE(RunEventsUntil([&] { return ended; }));
        return result;
    }

    static TempDir* Media;
    TempDir Dir;
};

TempDir* AlbumJobTest::Media = nullptr;

double Number(const std::string& Text) { return std::strtod(Text.c_str(), nullptr); }

// Every frame of the video as decoded (32x18 in RGB), with the time it is shown from.
std::vector<std::pair<double, std::string>> DecodedFrames(const fs::path& Mp4)
{
    const auto r = RunProcess({"ffmpeg", "-nostdin", "-i", Mp4.string(), "-map", "0:v:0", "-vf",
                               "showinfo,scale=32:18,format=rgb24", "-vsync", "passthrough", "-f", "rawvideo", "-"});
    const size_t size = 32 * 18 * 3;
    std::vector<std::pair<double, std::string>> frames;
    for (size_t at = r.Errors.find("pts_time:"); at != std::string::npos; at = r.Errors.find("pts_time:", at + 1)) {
        const size_t index = frames.size();
        if ((index + 1) * size > r.Output.size())
            break;
        frames.emplace_back(std::strtod(r.Errors.c_str() + at + 9, nullptr), r.Output.substr(index * size, size));
    }
    return frames;
}

// The picture on screen at Seconds: the last frame that starts before it.
std::string FrameShownAt(const std::vector<std::pair<double, std::string>>& Frames, double Seconds)
{
    std::string shown;
    for (const auto& [start, picture] : Frames)
        if (start <= Seconds)
            shown = picture;
    return shown;
}

std::string PictureSample(const fs::path& Png)
{
    return RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", Png.string(), "-vf", "scale=32:18,format=rgb24",
                       "-f", "rawvideo", "-"})
        .Output;
}

double MeanDifference(const std::string& A, const std::string& B)
{
    if (A.size() != B.size() || A.empty())
        return 255;
    double sum = 0;
    for (size_t i = 0; i < A.size(); ++i)
        sum += std::abs(int(uint8_t(A[i])) - int(uint8_t(B[i])));
    return sum / static_cast<double>(A.size());
}

// The chapters as ffprobe reads them (the QuickTime chapter track): start, end, title.
std::vector<std::tuple<double, double, std::string>> ProbedChapters(const fs::path& Mp4)
{
    std::istringstream lines(Ffprobe(Mp4, {"-show_chapters", "-of", "compact=p=0:nk=1", "-show_entries",
                                           "chapter=start_time,end_time:chapter_tags=title"}));
    std::vector<std::tuple<double, double, std::string>> chapters;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string start, end, title;
        std::getline(fields, start, '|');
        std::getline(fields, end, '|');
        std::getline(fields, title);
        chapters.emplace_back(Number(start), Number(end), title);
    }
    return chapters;
}

TEST_F(AlbumJobTest, EveryModeJoinsTheTracksWithTheirPicturesAndChapters)
{
    // A stream copy carries every MP3 frame, delay and padding included.
    double copied[3];
    for (int i = 0; i < 3; ++i)
        copied[i] = Number(Ffprobe(Dir / kTracks[i].Name,
                                   {"-count_packets", "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0"})) *
                    1152 / 44100;
    std::vector<std::string> pictures;
    for (const Track& track : kTracks)
        pictures.push_back(PictureSample(*Media / (std::string(track.Colour) + ".png")));
    for (const EncodingMode mode : {EncodingMode::Standard, EncodingMode::Fast, EncodingMode::Compatible}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const std::string out = "album-" + std::to_string(static_cast<int>(mode)) + ".mp4";
        const AlbumJobResult result = Encode(Input(mode, out));
        ASSERT_EQ(result.Outcome, EncodingOutcome::Finished) << result.Reason.toStdString();
        const fs::path mp4 = Dir / out;
        EXPECT_EQ(result.AudioCopied, mode == EncodingMode::Fast);

        // Where each track starts: after the previous one's samples, or its copied frames.
        std::vector<double> lengths;
        for (int i = 0; i < 3; ++i)
            lengths.push_back(mode == EncodingMode::Fast ? copied[i] : kTracks[i].Seconds);
        const double total = std::accumulate(lengths.begin(), lengths.end(), 0.0);
        const auto chapters = ProbedChapters(mp4);
        ASSERT_EQ(chapters.size(), 3u);
        double start = 0;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(std::get<0>(chapters[i]), start, 0.002) << i;
            EXPECT_NEAR(std::get<1>(chapters[i]), start + lengths[i], 0.002) << i;
            EXPECT_EQ(std::get<2>(chapters[i]), fs::path(kTracks[i].Name).stem().string());
            start += lengths[i];
        }

        // The QuickTime chapter track ffprobe read them from is still there after our tag write
        // (the Nero chapters are mutagen's, below).
        EXPECT_EQ(ProbeText(mp4, "stream=codec_tag_string", "d"), "text\n");

        // Nothing added or lost: the audio lasts as long as the tracks together (MP2 ends on a
        // whole frame of its own).
        const double audio = ProbeSeconds(mp4, "a:0");
        EXPECT_GE(audio, total - 0.001);
        EXPECT_LE(audio, total + (mode == EncodingMode::Standard ? 1152.0 / 44100 : 0.001));

        // Each track's picture from 50 ms after its start to 50 ms before its end.
        const auto frames = DecodedFrames(mp4);
        ASSERT_FALSE(frames.empty());
        start = 0;
        for (int i = 0; i < 3; ++i) {
            for (const double at : {start + 0.05, start + lengths[i] / 2, start + lengths[i] - 0.05}) {
                const std::string shown = FrameShownAt(frames, at);
                for (int j = 0; j < 3; ++j) {
                    if (i == j)
                        EXPECT_LT(MeanDifference(shown, pictures[j]), 12) << "track " << i << " at " << at;
                    else
                        EXPECT_GT(MeanDifference(shown, pictures[j]), 40) << "track " << i << " at " << at;
                }
            }
            start += lengths[i];
        }

        // The texts and the Nero chapters, as mutagen reads them after our tag write.
        const auto tags = RunProcess(
            {"/usr/bin/python3", "-c",
             "import sys, mutagen.mp4\nf = mutagen.mp4.MP4(sys.argv[1])\n"
             "print(f.tags['\\xa9nam'][0], f.tags['\\xa9ART'][0], sep='|')\nprint(f.tags['\\xa9cmt'][0])\n"
             "print(';'.join('%.3f %s' % (c.start, c.title) for c in f.chapters))",
             mp4.string()});
        ASSERT_EQ(tags.ExitCode, 0) << tags.Errors;
        std::ostringstream expected;
        expected << "The Album|The Band\n"
                 << "0:00 one\n0:0" << int(lengths[0]) << " two\n0:0" << int(lengths[0] + lengths[1]) << " three\n";
        char nero[128];
        std::snprintf(nero, sizeof nero, "%.3f one;%.3f two;%.3f three\n", 0.0, lengths[0], lengths[0] + lengths[1]);
        EXPECT_EQ(tags.Output, expected.str() + nero);
    }
    // Only the tracks and the albums: no temporary file stays.
    EXPECT_EQ(FileNames(Dir.path()), (std::set<std::string>{"one.mp3", "two.mp3", "three.mp3", "album-0.mp4", "album-1.mp4",
                                                  "album-2.mp4"}));
}

TEST_F(AlbumJobTest, FastModeEncodesWhenATrackIsNoMp3OfTheSameRate)
{
    // A FLAC track at another rate, in mono: measured by decoding, and the audio encoded.
    RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=1.5", "-ac", "1",
               (Dir / "two.flac").string()});
    AlbumJobInput input = Input(EncodingMode::Fast);
    input.Tracks[1].AudioFile = Dir / "two.flac";
    const AlbumJobResult result = Encode(std::move(input));
    ASSERT_EQ(result.Outcome, EncodingOutcome::Finished) << result.Reason.toStdString();
    EXPECT_FALSE(result.AudioCopied);
    EXPECT_EQ(ProbeText(Dir / "album.mp4", "stream=codec_name", "a:0"), "aac\n");
    const auto chapters = ProbedChapters(Dir / "album.mp4");
    ASSERT_EQ(chapters.size(), 3u);
    EXPECT_NEAR(std::get<0>(chapters[2]), 2.3 + 1.5, 0.002);
    EXPECT_NEAR(std::get<1>(chapters[2]), 2.3 + 1.5 + 2.7, 0.002);
}

// ffmpeg's report lines may reach us in pieces; the album reads each only once it is whole.
TEST_F(AlbumJobTest, ReportLinesWrittenInPiecesGiveTheSameAlbum)
{
    const AlbumJobResult whole = Encode(Input(EncodingMode::Fast, "whole.mp4"));
    ASSERT_EQ(whole.Outcome, EncodingOutcome::Finished) << whole.Reason.toStdString();
    SplitLinesFFmpeg split;
    const AlbumJobResult pieces = Encode(Input(EncodingMode::Fast, "pieces.mp4"));
    EXPECT_GE(split.SplitLines(), 6); // an Input # and a Stream # line per track at least
    ASSERT_EQ(pieces.Outcome, EncodingOutcome::Finished) << pieces.Reason.toStdString();
    EXPECT_TRUE(pieces.AudioCopied);
    const auto ends = [](const AlbumJobResult& r) {
        std::vector<int64_t> out;
        for (const AlbumChapter& chapter : r.Chapters)
            out.push_back(chapter.EndUs);
        return out;
    };
    EXPECT_EQ(ends(pieces), ends(whole));
    EXPECT_EQ(pieces.Chapters.size(), 3u);
}

// Tracks as real tools write them: each album's audio is as long as its tracks decode, and
// MP3 frames an MP4 does not take as they are (MPEG-2.5's rates, a rate that changes partway)
// are encoded in the fast mode.
TEST_F(AlbumJobTest, TracksRealToolsWriteGiveTheWholeAlbum)
{
    const auto mp3 = [&](const std::string& name, const char* rate, const char* layout, double seconds) {
        RunFfmpeg({"-f", "lavfi", "-i", "sine=sample_rate=" + std::string(rate) + ":d=" + std::to_string(seconds),
                   "-af", std::string("aformat=channel_layouts=") + layout, "-c:a", "libmp3lame",
                   (Dir / name).string()});
        return Dir / name;
    };
    mp3("low-a.mp3", "11025", "mono", 1.2);
    mp3("low-b.mp3", "11025", "mono", 1.5);
    WriteFileBytes(Dir / "changes.mp3", ReadFileBytes(mp3("p1.mp3", "48000", "stereo", 1.2)) +
                                            ReadFileBytes(mp3("p2.mp3", "44100", "stereo", 1.3)));
    mp3("at48.mp3", "48000", "stereo", 1.1);
    WriteFileBytes(Dir / "to-mono.mp3", ReadFileBytes(mp3("p3.mp3", "44100", "stereo", 1.0)) +
                                            ReadFileBytes(mp3("p4.mp3", "22050", "mono", 1.2)));
    fs::copy_file(mp3("plain.mp3", "44100", "stereo", 1.6), Dir / "big-ape.mp3");
    const auto ape = RunProcess(
        {"/usr/bin/python3", "-c",
         "import os, sys; from mutagen.apev2 import APEv2, APEValue, BINARY; t = APEv2()\n"
         "t['Cover Art (Front)'] = APEValue(b'cover.jpg\\0' + os.urandom(6 << 20), BINARY); t.save(sys.argv[1])",
         (Dir / "big-ape.mp3").string()});
    ASSERT_EQ(ape.ExitCode, 0) << ape.Errors;
    const struct {
        const char* what;
        std::vector<std::string> tracks, sounds; // the tracks, and the files whose decode they are
        EncodingMode mode;
        double frame; // an audio frame in the MP4: AAC's 1024 samples at the album's rate
        bool copied = false;
    } albums[] = {
        {"MPEG-2.5 tracks", {"low-a.mp3", "low-b.mp3"}, {"low-a.mp3", "low-b.mp3"}, EncodingMode::Fast, 1024.0 / 11025},
        {"a rate that changes", {"changes.mp3", "at48.mp3"}, {"changes.mp3", "at48.mp3"}, EncodingMode::Fast, 0.03},
        // ffmpeg rebuilds its filters where a stream changes: not in the middle of the album.
        {"rates that change mid-album", {"at48.mp3", "changes.mp3", "to-mono.mp3"},
         {"at48.mp3", "changes.mp3", "to-mono.mp3"}, EncodingMode::Compatible, 0.03},
        {"a large APE tag", {"big-ape.mp3", "plain.mp3"}, {"plain.mp3", "plain.mp3"}, EncodingMode::Standard, 0.03},
        // Copied frames keep each track's encoder delay and padding: up to two MP3 frames more.
        {"a large APE tag, copied", {"big-ape.mp3", "plain.mp3"}, {"plain.mp3", "plain.mp3"}, EncodingMode::Fast,
         2 * 2 * 1152.0 / 44100, true},
    };
    for (const auto& album : albums) {
        SCOPED_TRACE(album.what);
        AlbumJobInput input = Input(album.mode);
        input.Tracks.resize(album.tracks.size());
        double total = 0;
        for (size_t i = 0; i < album.tracks.size(); ++i) {
            input.Tracks[i].AudioFile = Dir / album.tracks[i];
            total += DecodedSeconds(Dir / album.sounds[i]);
        }
        const AlbumJobResult result = Encode(std::move(input));
        ASSERT_EQ(result.Outcome, EncodingOutcome::Finished) << result.Reason.toStdString();
        EXPECT_EQ(result.AudioCopied, album.copied);
        EXPECT_NEAR(result.LengthUs / 1e6, total, album.frame);
        EXPECT_NEAR(DecodedSeconds(Dir / "album.mp4"), total, album.frame);
        EXPECT_NEAR(ProbeSeconds(Dir / "album.mp4", "a:0"), total, album.frame);
    }
}

// A failed last run is reported by ffmpeg's first line that names a cause: here the first
// track becomes an 8 kHz MP3 once the album has chosen to copy the tracks' frames.
TEST_F(AlbumJobTest, AFailedRunNamesFFmpegsCause)
{
    RunFfmpeg({"-f", "lavfi", "-i", "sine=sample_rate=8000:d=2", "-c:a", "libmp3lame", (Dir / "low.mp3").string()});
    const AlbumJobResult result = Encode(Input(EncodingMode::Fast), [&](AlbumJob& job) {
        QObject::connect(&job, &AlbumJob::StateChanged, &job, [&](int state) {
            if (state == jsEncoding)
                fs::copy_file(Dir / "low.mp3", Dir / "one.mp3", fs::copy_options::overwrite_existing);
        });
    });
    const std::string reason = result.Reason.toStdString();
    EXPECT_EQ(result.Outcome, EncodingOutcome::Failed);
    EXPECT_NE(reason.find("ffmpeg failed: "), std::string::npos) << reason;
    EXPECT_NE(reason.find("muxing mp3 at 8000hz is not standard"), std::string::npos) << reason;
}

TEST_F(AlbumJobTest, AnUnreadableTrackStopsTheAlbumBeforeAnythingIsWritten)
{
    WriteFileBytes(Dir / "album.mp4", "the earlier album");
    // A WAV header over no samples: ffmpeg opens it, but it has no length.
    const std::string emptyWav = std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xac\0\0\x10\xb1\x02\0"
                                             "\x04\0\x10\0data\0\0\0\0",
                                             44);
    const struct {
        const char* Case;
        std::string Bytes; // empty: no file
        const char* Reason;
    } cases[] = {
        {"missing", "", "no such file"},
        {"text", "not audio at all", "not an audio file ffmpeg can read"},
        {"picture", ReadFileBytes(*Media / "red.png"), "holds no audio"},
        {"no length", emptyWav, "length cannot be found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        fs::remove(Dir / "two.mp3");
        if (!c.Bytes.empty())
            WriteFileBytes(Dir / "two.mp3", c.Bytes);
        const auto before = FileNames(Dir.path());
        const AlbumJobResult result = Encode(Input(EncodingMode::Fast));
        EXPECT_EQ(result.Outcome, EncodingOutcome::Failed);
        EXPECT_EQ(result.FailedTrack, 1);
        EXPECT_NE(result.Reason.toStdString().find("Track 2 (two.mp3)"), std::string::npos) << result.Reason.toStdString();
        EXPECT_NE(result.Reason.toStdString().find(c.Reason), std::string::npos) << result.Reason.toStdString();
        EXPECT_EQ(FileNames(Dir.path()), before);
        EXPECT_EQ(ReadFileBytes(Dir / "album.mp4"), "the earlier album");
    }
}

TEST_F(AlbumJobTest, CancelLeavesNothingAndKeepsTheEarlierAlbum)
{
    WriteFileBytes(Dir / "album.mp4", "the earlier album");
    const auto before = FileNames(Dir.path());
    for (const EncodingMode mode : {EncodingMode::Standard, EncodingMode::Compatible}) {
        bool sawFinalRun = false;
        const AlbumJobResult result = Encode(Input(mode), [&](AlbumJob& job) {
            // Cancelled as soon as the last ffmpeg run has started.
            QObject::connect(&job, &AlbumJob::Log, &job, [&](const QString& line) {
                if (line.startsWith("ffmpeg param:") && line.contains("ffmetadata")) {
                    sawFinalRun = true;
                    EXPECT_FALSE(job.PartialMp4FileName().empty());
                    QTimer::singleShot(0, &job, &AlbumJob::Cancel);
                }
            });
        });
        EXPECT_TRUE(sawFinalRun);
        EXPECT_EQ(result.Outcome, EncodingOutcome::Terminated);
        EXPECT_EQ(FileNames(Dir.path()), before);
        EXPECT_EQ(ReadFileBytes(Dir / "album.mp4"), "the earlier album");
    }
    // A finished album replaces it.
    ASSERT_EQ(Encode(Input(EncodingMode::Fast)).Outcome, EncodingOutcome::Finished);
    EXPECT_NE(ReadFileBytes(Dir / "album.mp4"), "the earlier album");
}

} // namespace
} // namespace sonimage::workflow
