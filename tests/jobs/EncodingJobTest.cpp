// The encoding job end to end with Debian's ffmpeg: the MP4 judged by ffprobe, and every way
// a job can end short of a finished MP4 leaving the user's files as they were.
#include "JobTestSupport.h"
#include "base/TextCodecs.h"
#include "ffmpeg/FFmpegLookup.h"
#include "ffmpeg/FFmpegOutput.h"
#include "ffmpeg/RunText.h"
#include "jobs/EncodingJob.h"
#include "modes/EncodeArguments.h"
#include "modes/StandardMode.h"
#include "settings/Settings.h"
#include "support/Ffprobe.h"
#include "support/Processes.h"
#include "support/RecordingFFmpeg.h"
#include "support/TestSupport.h"
#include "support/qt/QtEvents.h"
#include "tagging/TagTransfer.h"

#include <chrono>
#include <gtest/gtest.h>

#include <QDateTime>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

namespace sonimage::workflow {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

// ---- Plain computations ----

TEST(EncodingJobTexts, TemporaryPictureNames)
{
    const QDateTime at(QDate(2024, 1, 31), QTime(23, 59, 59));
    EXPECT_EQ(TemporaryJpegFileName("/m/a.mp3", at), fs::path("/m/a_quorvel20240131_235959.jpg"));
    EXPECT_EQ(TemporaryJpegFileName("/m/noext", at), fs::path("/m/noext_quorvel20240131_235959.jpg"));
    EXPECT_EQ(TemporaryPngFileName("/m/a.mp3", at), fs::path("/m/a_quorvel20240131_235959.png"));
}

TEST(EncodingJobTexts, ProgressAndTimeRemaining)
{
    EXPECT_EQ(EncodingProgress(60000, 225120), 266);
    EXPECT_EQ(EncodingProgress(225120, 225120), 1000);
    EXPECT_EQ(EncodingProgress(9990, 10030), 996);
    EXPECT_EQ(RemainingTimeMs(225120, 30000, 60000), 82560);
    // A 32-bit tick difference across the counter's wrap-around stays small.
    const uint32_t start = 0xFFFFF000u;
    EXPECT_EQ(RemainingTimeMs(20000, static_cast<uint32_t>(start + 5000u) - start, 10000), 5000);
}

// ---- End to end ----

struct Probe {
    std::map<std::string, std::string> video, audio, format;
    std::string audioHeader; // first bytes of the audio stream
};

Probe ProbeMp4(const fs::path& file)
{
    Probe p;
    p.video = ProbeValues(file, "stream=codec_name,pix_fmt,width,height,r_frame_rate", "v:0");
    p.audio = ProbeValues(file, "stream=codec_name", "a:0");
    p.format = ProbeValues(file, "format=duration:format_tags=title,artist,comment");
    TempDir scratch;
    RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-c", "copy", "-f", "data",
                (scratch / "audio.bin").string()});
    if (fs::exists(scratch / "audio.bin"))
        p.audioHeader = ReadFileBytes(scratch / "audio.bin").substr(0, 4);
    return p;
}

// A sine MP3 with ID3v2 title, artist and comment (mutagen writes the comment frame).
void MakeTaggedMp3(const fs::path& file, double seconds, const std::string& title, const std::string& artist,
                   const std::string& comment)
{
    TempDir scratch;
    const fs::path plain = scratch / "plain.mp3";
    MakeMp3(plain, seconds);
    const auto r = RunProcess({"mid3v2", "-t", title, "-a", artist, "-c", comment, "--", plain.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    fs::copy_file(plain, file, fs::copy_options::overwrite_existing);
}

// Records what the job tells its face.
struct Face {
    std::vector<QString> log, status;
    std::vector<int> progress, states;
    std::vector<EncodingJobResult> ends;
    QStringList searched;

    explicit Face(EncodingJob& job)
    {
        QObject::connect(&job, &EncodingJob::Log, [this](const QString& s) { log.push_back(s); });
        QObject::connect(&job, &EncodingJob::Status, [this](const QString& s) { status.push_back(s); });
        QObject::connect(&job, &EncodingJob::Progress, [this](int p) { progress.push_back(p); });
        QObject::connect(&job, &EncodingJob::StateChanged, [this](int s) { states.push_back(s); });
        QObject::connect(&job, &EncodingJob::FFmpegMissing, [this](const QStringList& s) { searched = s; });
        QObject::connect(&job, &EncodingJob::Ended, [this](const EncodingJobResult& r) { ends.push_back(r); });
    }
    bool WaitForEnd() { return RunEventsUntil([this] { return !ends.empty(); }); }
};

EncodingJobInput InputFor(const fs::path& mp3, int size = 3)
{
    EncodingJobInput input;
    input.AudioFileName = mp3;
    const auto tags = ImportTags(mp3);
    if (tags) {
        input.Title = tags->Title;
        input.Artist = tags->Artist;
        input.Comment = tags->Comment;
    }
    input.SizeIndex = size;
    input.DstBitmap = PatternPicture(size);
    return input;
}

TEST(EncodingJob, EncodesATaggedMp3InAStrangelyNamedFolder)
{
    TempDir root;
    const fs::path dir = root / "dir with spaces 'single' \"double\" %03d \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
    fs::create_directory(dir);
    const fs::path mp3 = dir / "-song: a.mp3";
    // "（テスト）　２０２４" in full-width characters, and a two-line title typed in the window.
    MakeTaggedMp3(mp3, 3, "\xEF\xBC\x88\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\xEF\xBC\x89\xE3\x80\x80\xEF\xBC\x92\xEF\xBC\x90"
                          "\xEF\xBC\x92\xEF\xBC\x94",
                  "Artist A", "Comment C");

    EncodingJob job;
    Face face(job);
    EncodingJobInput input = InputFor(mp3);
    EXPECT_EQ(input.Title, u"(\u30C6\u30B9\u30C8) 2024");
    input.Title += u"\r\nLine two";
    // A relative path, from inside the folder.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    input.AudioFileName = "./-song: a.mp3";
    ASSERT_TRUE(job.Encode(std::move(input)));
    fs::current_path(before);
    EXPECT_EQ(job.State(), jsProbing);
    ASSERT_TRUE(face.WaitForEnd());

    ASSERT_EQ(face.ends.size(), 1u);
    EXPECT_EQ(face.ends[0].Outcome, EncodingOutcome::Finished) << face.ends[0].Reason.toStdString();
    const fs::path mp4 = dir / "-song: a.mp4";
    EXPECT_EQ(face.ends[0].Mp4FileName, mp4);
    // ffmpeg's probe says 3.03 s (the last frame's padding counted in); the song is 3 s.
    EXPECT_EQ(job.AudioLength(), 3000);
    EXPECT_EQ(face.states, (std::vector<int>{1, 2, 0}));
    EXPECT_EQ(face.status.back(), "Finished!");
    // The bar reaches its end while the MP4 is finished, then goes back to 0 as the job ends.
    ASSERT_GE(face.progress.size(), 2u);
    EXPECT_EQ(face.progress[face.progress.size() - 2], 1000);
    EXPECT_EQ(face.progress.back(), 0);
    EXPECT_EQ(job.State(), jsIdle);

    // The log: ffmpeg's lines, the duration and the arguments ffmpeg got, the partial MP4 last.
    const fs::path jpg = job.TitlePictureFileName();
    EXPECT_TRUE(jpg.string().ends_with(".jpg") && jpg.string().find("-song: a_quorvel") != std::string::npos) << jpg;
    const auto has = [&](const QString& line) {
        return std::find(face.log.begin(), face.log.end(), line) != face.log.end();
    };
    EXPECT_TRUE(has("mp3Length: 3000"));
    EncodeRunFiles run{jpg, mp3, "partial", EncodeStopMs(job.AudioLength()), 3, false};
    std::vector<std::string> head = EncodeArguments(EncodingMode::Standard, run);
    head.pop_back();
    const QString start = "ffmpeg param:" + ArgumentText(head) + " \"" + QString::fromStdString((dir / "-song: a.partial-").string());
    EXPECT_TRUE(std::any_of(face.log.begin(), face.log.end(), [&](const QString& l) {
        return l.startsWith(start) && l.endsWith(".mp4\"") && l.size() == start.size() + 6 + 5;
    })) << start.toStdString();
    EXPECT_TRUE(std::any_of(face.log.begin(), face.log.end(), [](const QString& l) { return l.startsWith("  Duration: 00:00:03.03"); }));
    EXPECT_TRUE(std::any_of(face.status.begin(), face.status.end(), [](const QString& s) { return s.startsWith("Time Remaining: 00:00:0"); }));

    const Probe p = ProbeMp4(mp4);
    EXPECT_EQ(p.video.at("codec_name"), "h264");
    EXPECT_EQ(p.video.at("pix_fmt"), "yuv420p");
    EXPECT_EQ(p.video.at("width"), "426");
    EXPECT_EQ(p.video.at("height"), "240");
    EXPECT_EQ(p.video.at("r_frame_rate"), "1499/50");
    ASSERT_EQ(p.audioHeader.size(), 4u);
    EXPECT_EQ(static_cast<uint8_t>(p.audioHeader[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(p.audioHeader[1]) & 0x06, 0x04) << "MPEG audio layer II";
    EXPECT_NEAR(std::atof(p.format.at("duration").c_str()), ProbeSeconds(mp3), 0.1);
    EXPECT_EQ(p.format.at("TAG:title"), "(\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88) 2024 Line two");
    EXPECT_EQ(p.format.at("TAG:artist"), "Artist A");
    EXPECT_EQ(p.format.at("TAG:comment"), "Comment C");
    EXPECT_EQ(FileNames(dir), (std::set<std::string>{"-song: a.mp3", "-song: a.mp4"}));

    job.Cancel(); // after the end: nothing happens
    EXPECT_EQ(job.State(), jsIdle);
    EXPECT_EQ(face.ends.size(), 1u);
}

// The hash column of ffmpeg's framemd5 of the first audio stream: one entry per packet.
std::vector<std::string> AudioPacketHashes(const fs::path& file)
{
    const auto r = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-c", "copy",
                               "-f", "framemd5", "-"});
    std::vector<std::string> hashes;
    size_t start = 0;
    while (start < r.Output.size()) {
        size_t end = r.Output.find('\n', start);
        if (end == std::string::npos)
            end = r.Output.size();
        const std::string line = r.Output.substr(start, end - start);
        // stream, dts, pts, duration, size, hash, then side data (the MP3 reader's skip
        // samples) that is no part of the packet
        size_t field = 0;
        for (int n = 0; n < 5 && field != std::string::npos; ++n)
            field = line.find(',', field + 1);
        if (!line.empty() && line[0] != '#' && field != std::string::npos)
            hashes.push_back(line.substr(field + 1, line.find(',', field + 1) - field - 1));
        start = end + 1;
    }
    return hashes;
}

// Encodes Audio in Mode at Size with the texts "Title T", "Artist A" and "Comment C", and saves
// the title picture the job gets as Png to compare the video with. True when the job started
// and ended; Face holds what it said.
bool EncodeWithTexts(EncodingJob& job, Face& face, const fs::path& audio, int size, EncodingMode mode,
                     const fs::path& png)
{
    EncodingJobInput input = InputFor(audio, size);
    input.Title = u"Title T";
    input.Artist = u"Artist A";
    input.Comment = u"Comment C";
    input.Mode = mode;
    imaging::TQVBitmap picture = input.DstBitmap;
    picture.SaveToFile(png);
    return job.Encode(std::move(input)) && face.WaitForEnd();
}

TEST(EncodingJob, FastModeCopiesTheMp3AndShowsThePictureInBt709)
{
    TempDir root;
    const fs::path mp3 = root / "song.mp3";
    MakeTaggedMp3(mp3, 5, "Title T", "Artist A", "Comment C");
    const fs::path wav = root / "song.wav";
    ASSERT_EQ(RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", mp3.string(), wav.string()}).ExitCode, 0);

    for (const fs::path& audio : {mp3, wav}) {
        SCOPED_TRACE(audio.filename().string());
        const bool isMp3 = audio == mp3;
        EncodingJob job;
        Face face(job);
        const fs::path png = root / "title.png";
        ASSERT_TRUE(EncodeWithTexts(job, face, audio, 2, EncodingMode::Fast, png));
        ASSERT_EQ(face.ends.size(), 1u);
        const EncodingJobResult& end = face.ends[0];
        ASSERT_EQ(end.Outcome, EncodingOutcome::Finished) << end.Reason.toStdString();
        EXPECT_EQ(end.Mode, EncodingMode::Fast);
        EXPECT_EQ(end.AudioCopied, isMp3);
        EXPECT_EQ(face.status.back(), "Finished!");
        ASSERT_GE(face.progress.size(), 2u);
        EXPECT_EQ(face.progress[face.progress.size() - 2], 1000);
        EXPECT_EQ(face.progress.back(), 0);
        EXPECT_TRUE(job.TitlePictureFileName().string().ends_with(".png")) << job.TitlePictureFileName();
        const fs::path mp4 = ReplaceExtension(audio, ".mp4");
        EXPECT_EQ(end.Mp4FileName, mp4);
        // The audio is written alone beside the target, then joined with the video there.
        const QString partial = QString::fromStdString((audio.parent_path() / audio.stem()).string()) + ".partial-";
        const auto param = std::find_if(face.log.begin(), face.log.end(), [](const QString& l) {
            return l.startsWith("ffmpeg param:") && l.endsWith(".audio.m4a");
        });
        ASSERT_NE(param, face.log.end());
        EXPECT_TRUE(param->contains(" -y " + partial)) << param->toStdString();
        EXPECT_NE(std::find_if(face.log.begin(), face.log.end(),
                               [&](const QString& l) { return l.startsWith("Video and audio joined into " + partial); }),
                  face.log.end());

        const Probe p = ProbeMp4(mp4);
        EXPECT_EQ(p.video.at("codec_name"), "h264");
        EXPECT_EQ(p.video.at("pix_fmt"), "yuv420p");
        EXPECT_EQ(p.video.at("width"), "640");
        EXPECT_EQ(p.video.at("height"), "360");
        EXPECT_EQ(p.video.at("r_frame_rate"), "1/1");
        EXPECT_EQ(p.audio.at("codec_name"), isMp3 ? "mp3" : "aac");
        // The MP4 ends with the audio, within one audio frame of the song.
        const double duration = std::atof(p.format.at("duration").c_str());
        EXPECT_NEAR(duration, double(job.AudioLength()) / 1000, 0.027);
        EXPECT_EQ(p.format.at("TAG:title"), "Title T");
        EXPECT_EQ(p.format.at("TAG:artist"), "Artist A");
        EXPECT_EQ(p.format.at("TAG:comment"), "Comment C");
        const auto colour =
            ProbeValues(mp4, "stream=color_space,color_primaries,color_transfer,color_range", "v:0");
        EXPECT_EQ(colour.at("color_space"), "bt709");
        EXPECT_EQ(colour.at("color_primaries"), "bt709");
        EXPECT_EQ(colour.at("color_transfer"), "bt709");
        EXPECT_EQ(colour.at("color_range"), "tv");

        if (isMp3) {
            const auto hashes = AudioPacketHashes(mp3);
            EXPECT_GT(hashes.size(), 100u);
            EXPECT_EQ(AudioPacketHashes(mp4), hashes);
        }
        // A frame from the middle is the picture, within H.264's loss.
        const std::string expected = RgbFrame(png);
        const std::string middle = RgbFrame(mp4, 2.5);
        ASSERT_EQ(expected.size(), 640u * 360u * 3u);
        EXPECT_GE(Psnr(expected, middle), 40.0);
        fs::remove(png);
        EXPECT_EQ(FileNames(root.path()), (std::set<std::string>{"song.mp3", "song.wav", mp4.filename().string()}));
        fs::remove(mp4);
    }
}

// The boxes of an MP4 as paths ("moov/trak/edts"), in file order, read by hand.
std::vector<std::string> BoxPaths(const std::string& bytes, size_t from, size_t end, const std::string& parent)
{
    static const std::set<std::string> containers = {"moov", "trak", "edts", "mdia", "minf", "stbl", "udta"};
    std::vector<std::string> paths;
    while (from + 8 <= end) {
        const auto u32 = [&](size_t at) {
            return uint64_t(uint8_t(bytes[at])) << 24 | uint64_t(uint8_t(bytes[at + 1])) << 16 |
                   uint64_t(uint8_t(bytes[at + 2])) << 8 | uint64_t(uint8_t(bytes[at + 3]));
        };
        uint64_t size = u32(from);
        size_t header = 8;
        if (size == 1) {
            size = u32(from + 8) << 32 | u32(from + 12);
            header = 16;
        } else if (size == 0) {
            size = end - from;
        }
        if (size < header || from + size > end)
            break;
        const std::string path = parent + bytes.substr(from + 4, 4);
        paths.push_back(path);
        if (containers.count(bytes.substr(from + 4, 4))) {
            const auto inner = BoxPaths(bytes, from + header, from + size, path + "/");
            paths.insert(paths.end(), inner.begin(), inner.end());
        }
        from += size;
    }
    return paths;
}

std::map<std::string, std::string> StreamFacts(const fs::path& mp4, const char* stream)
{
    return ProbeValues(mp4,
                       "stream=codec_name,profile,pix_fmt,width,height,r_frame_rate,avg_frame_rate,color_space,"
                       "color_primaries,color_transfer,color_range,start_time,duration,nb_frames,sample_rate,channels",
                       stream);
}

// Times of the video's key frames, from the packets' flags.
std::vector<double> KeyFrameTimes(const fs::path& mp4)
{
    std::vector<double> times;
    for (const VideoPacket& packet : VideoPackets(mp4))
        if (packet.Key)
            times.push_back(packet.Seconds);
    return times;
}

// A mono MP3, a stereo FLAC at 96 kHz and an M4A (AAC, copied): each through the compatible
// mode, judged by ffprobe and by reading the boxes.
TEST(EncodingJob, CompatibleModeMakesAnMp4EveryPlayerTakes)
{
    TempDir root;
    const fs::path mp3 = root / "song.mp3";
    MakeTaggedMp3(mp3, 3, "Title T", "Artist A", "Comment C");
    const fs::path flac = root / "long.flac";
    ASSERT_EQ(RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=f=330:d=21.37:r=96000",
                          "-ac", "2", flac.string()})
                  .ExitCode,
              0);
    const fs::path m4a = root / "song.m4a";
    ASSERT_EQ(RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", mp3.string(), "-vn", "-c:a", "aac", "-b:a",
                          "128k", m4a.string()})
                  .ExitCode,
              0);
    const struct {
        fs::path audio;
        const char* rate;
        const char* channels;
        bool copied;
    } cases[] = {{mp3, "44100", "1", false}, {flac, "48000", "2", false}, {m4a, "44100", "1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.audio.filename().string());
        // Odd pixel values in a picture of odd width for its half-size chroma.
        const int size = 1;
        EncodingJob job;
        Face face(job);
        const fs::path png = root / "title.png";
        ASSERT_TRUE(EncodeWithTexts(job, face, c.audio, size, EncodingMode::Compatible, png));
        ASSERT_EQ(face.ends.size(), 1u);
        const EncodingJobResult& end = face.ends[0];
        ASSERT_EQ(end.Outcome, EncodingOutcome::Finished) << end.Reason.toStdString();
        EXPECT_EQ(end.Mode, EncodingMode::Compatible);
        EXPECT_EQ(end.AudioCopied, c.copied);
        ASSERT_GE(face.progress.size(), 2u);
        EXPECT_EQ(face.progress[face.progress.size() - 2], 1000);
        const fs::path mp4 = ReplaceExtension(c.audio, ".mp4");

        const auto video = StreamFacts(mp4, "v:0");
        EXPECT_EQ(video.at("codec_name"), "h264");
        EXPECT_TRUE(video.at("profile") == "High" || video.at("profile") == "Main") << video.at("profile");
        EXPECT_EQ(video.at("pix_fmt"), "yuv420p");
        EXPECT_EQ(video.at("width"), std::to_string(VideoSizes[size].Width));
        EXPECT_EQ(video.at("height"), std::to_string(VideoSizes[size].Height));
        EXPECT_EQ(video.at("r_frame_rate"), "30/1");
        EXPECT_EQ(video.at("avg_frame_rate"), "30/1");
        EXPECT_EQ(video.at("color_space"), "bt709");
        EXPECT_EQ(video.at("color_primaries"), "bt709");
        EXPECT_EQ(video.at("color_transfer"), "bt709");
        EXPECT_EQ(video.at("color_range"), "tv");
        const auto audio = StreamFacts(mp4, "a:0");
        EXPECT_EQ(audio.at("codec_name"), "aac");
        EXPECT_EQ(audio.at("profile"), "LC");
        EXPECT_EQ(audio.at("sample_rate"), c.rate);
        EXPECT_EQ(audio.at("channels"), c.channels);
        EXPECT_EQ(video.at("start_time"), "0.000000");
        EXPECT_EQ(audio.at("start_time"), "0.000000");
        // The whole song (an MP3's without its last frame's padding), and the video covers it
        // and is at most one frame longer. A copied AAC stream is timed by decoding it, which
        // counts its last frame whole (up to 1023 samples of padding more).
        const double songSeconds = std::atof(audio.at("duration").c_str());
        const double videoSeconds = std::atof(video.at("duration").c_str());
        const double padding = c.copied ? 1024.0 / 44100 : 0.0015;
        EXPECT_NEAR(double(job.AudioLength()) / 1000, songSeconds + padding / 2, padding / 2 + 0.001);
        EXPECT_NEAR(songSeconds, c.audio == mp3 ? 3.0 : ProbeSeconds(c.audio), 0.0015);
        EXPECT_GE(videoSeconds, songSeconds - 0.0005);
        EXPECT_LT(videoSeconds, songSeconds + 1.0 / 30 + (c.copied ? padding : 0));
        EXPECT_EQ(std::atoll(video.at("nb_frames").c_str()), std::llround(videoSeconds * 30));
        // A key frame every 5 s (10 s at most), starting each closed GOP.
        std::vector<double> keys;
        for (double t = 0; t < videoSeconds - 0.001; t += 5)
            keys.push_back(t);
        const auto keyTimes = KeyFrameTimes(mp4);
        ASSERT_EQ(keyTimes.size(), keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            EXPECT_NEAR(keyTimes[i], keys[i], 0.001);
        if (c.copied) {
            EXPECT_EQ(AudioPacketHashes(mp4), AudioPacketHashes(c.audio));
        }

        // moov in front of mdat after the tags went in; no edit list on the video track.
        const std::string bytes = ReadFileBytes(mp4);
        const auto boxes = BoxPaths(bytes, 0, bytes.size(), "");
        const auto at = [&](const std::string& path) { return std::find(boxes.begin(), boxes.end(), path) - boxes.begin(); };
        ASSERT_LT(at("moov"), static_cast<long>(boxes.size()));
        EXPECT_LT(at("moov"), at("mdat"));
        int tracks = 0, edited = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i] == "moov/trak")
                ++tracks;
            if (boxes[i] == "moov/trak/edts") {
                // Which track: the handler that follows in the same trak.
                const auto handler = std::find_if(boxes.begin() + long(i), boxes.end(),
                                                  [](const std::string& b) { return b == "moov/trak/mdia/hdlr"; });
                ASSERT_NE(handler, boxes.end());
                size_t offset = 0;
                for (long n = 0, hdlr = handler - boxes.begin(); n <= hdlr; ++n)
                    offset = bytes.find("hdlr", offset + 1);
                if (bytes.substr(offset + 12, 4) == "vide")
                    ++edited;
            }
        }
        EXPECT_EQ(tracks, 2);
        EXPECT_EQ(edited, 0) << "an edit list on the video track";
        const Probe p = ProbeMp4(mp4);
        EXPECT_EQ(p.format.at("TAG:title"), "Title T");
        EXPECT_EQ(p.format.at("TAG:artist"), "Artist A");
        EXPECT_EQ(p.format.at("TAG:comment"), "Comment C");

        // The last frame is the picture, converted with BT.709 in limited range.
        const std::string expected = RgbFrame(png);
        const std::string last = RgbFrame(mp4, videoSeconds - 0.02);
        ASSERT_EQ(expected.size(), size_t(VideoSizes[size].Width) * VideoSizes[size].Height * 3);
        EXPECT_GE(Psnr(expected, last), 40.0);
        fs::remove(png);
        EXPECT_EQ(FileNames(root.path()), (std::set<std::string>{"song.mp3", "long.flac", "song.m4a",
                                                                 mp4.filename().string()}));
        fs::remove(mp4);
    }
}

// Debian's Chromium plays the compatible MP4 from a page over HTTP, with sound.
TEST(EncodingJob, CompatibleModePlaysInChromiumWithSound)
{
    if (!ChromiumInstalled())
        GTEST_SKIP() << "chromium is not installed";
    TempDir root;
    const fs::path mp3 = root / "song.mp3";
    MakeTaggedMp3(mp3, 4, "Title T", "Artist A", "Comment C");
    EncodingJob job;
    Face face(job);
    EncodingJobInput input = InputFor(mp3, 2);
    input.Mode = EncodingMode::Compatible;
    ASSERT_TRUE(job.Encode(std::move(input)));
    ASSERT_TRUE(face.WaitForEnd());
    ASSERT_EQ(face.ends.at(0).Outcome, EncodingOutcome::Finished) << face.ends[0].Reason.toStdString();

    const ChromiumReport played = PlayInChromium(root / "song.mp4");
    ASSERT_TRUE(played.Played) << played.Text;
    EXPECT_EQ(played.Number("error"), 0) << played.Text;
    EXPECT_GT(played.Number("currentTime"), 2.0) << played.Text;
    // Played in real time, not skipped through.
    EXPECT_GE(played.Number("elapsed"), played.Number("currentTime") - 0.5) << played.Text;
    EXPECT_GT(played.Number("audioBytes"), played.Number("firstAudioBytes")) << played.Text;
    EXPECT_GT(played.Number("firstAudioBytes"), 0) << played.Text;
    EXPECT_EQ(played.Number("width"), VideoSizes[2].Width) << played.Text;
}

// A job that ends short of a finished MP4: an earlier MP4 of that name keeps its bytes, and
// nothing is left in the folder but the two files.
struct ShortEnd {
    TempDir root;
    fs::path mp3 = root / "song.mp3";
    fs::path mp4 = root / "song.mp4";
    std::string earlier = "an earlier video that must stay";

    explicit ShortEnd(double seconds = 3)
    {
        MakeTaggedMp3(mp3, seconds, "Title", "Artist", "Comment");
        WriteFileBytes(mp4, earlier);
    }
    void ExpectUntouched(const char* what)
    {
        EXPECT_EQ(ReadFileBytes(mp4), earlier) << what;
        EXPECT_EQ(FileNames(root.path()), (std::set<std::string>{"song.mp3", "song.mp4"})) << what;
    }
};

// The ffmpeg started by this process (the only child at a time in these tests), ended or not.
int ChildFFmpeg()
{
    for (const ProcessEntry& child : ChildProcesses())
        if (child.Name == "ffmpeg")
            return child.Pid;
    return 0;
}

TEST(EncodingJob, CancelOrAKilledFFmpegLeavesTheFolderAsItWas)
{
    enum When { DuringProbe, AsTheEncodeStarts, DuringEncode, KilledFromOutside, TerminatedFromOutside };
    const struct {
        const char* what;
        When when;
        EncodingOutcome outcome;
        const char* status;
    } cases[] = {
        {"cancel during the probe", DuringProbe, EncodingOutcome::Terminated, "Terminated!"},
        // From a handler of the run's own log line, before ffmpeg has started: it must not start.
        {"cancel as the encode starts", AsTheEncodeStarts, EncodingOutcome::Terminated, "Terminated!"},
        {"cancel during the encode", DuringEncode, EncodingOutcome::Terminated, "Terminated!"},
        {"ffmpeg killed from outside", KilledFromOutside, EncodingOutcome::Failed, "ffmpeg was killed: "},
        {"ffmpeg ended by SIGTERM from outside", TerminatedFromOutside, EncodingOutcome::Failed, "ffmpeg failed: "},
    };
    for (const EncodingMode mode : {EncodingMode::Standard, EncodingMode::Fast, EncodingMode::Compatible})
    for (const auto& c : cases) {
        const bool fast = mode != EncodingMode::Standard;
        // The fast runs of 30 s may end before their first progress report: no outside signal there.
        if (fast && (c.when == KilledFromOutside || c.when == TerminatedFromOutside))
            continue;
        SCOPED_TRACE(int(mode));
        // Long enough that ffmpeg is still encoding at its first progress report.
        ShortEnd files(c.when == DuringEncode || c.when == DuringProbe ? 3 : 30);
        EncodingJob job;
        Face face(job);
        bool acted = false;
        QObject::connect(&job, &EncodingJob::Log, [&](const QString& line) {
            // The cancel comes at ffmpeg's first own line of the encode run; the outside
            // signals at its first progress report, when its handlers are in place.
            if (acted || job.State() != jsEncoding)
                return;
            if (c.when == AsTheEncodeStarts && line.startsWith("ffmpeg param:")) {
                acted = true;
                job.Cancel();
                return;
            }
            if (c.when == AsTheEncodeStarts || line.startsWith("ffmpeg param:"))
                return;
            if (c.when != DuringEncode && !line.startsWith("frame="))
                return;
            acted = true;
            if (c.when == DuringEncode) {
                job.Cancel();
                job.Cancel(); // a second click changes nothing
                EXPECT_EQ(job.State(), jsCancelling);
            } else if (c.when != DuringProbe) {
                const pid_t pid = ChildFFmpeg();
                ASSERT_NE(pid, 0);
                kill(pid, c.when == KilledFromOutside ? SIGKILL : SIGTERM);
            }
        });
        EncodingJobInput input = InputFor(files.mp3);
        input.Mode = mode;
        ASSERT_TRUE(job.Encode(std::move(input)));
        if (c.when == DuringProbe) {
            acted = true;
            job.Cancel();
            EXPECT_EQ(job.State(), jsCancelling);
        }
        ASSERT_TRUE(face.WaitForEnd()) << c.what;
        EXPECT_TRUE(acted) << c.what;
        if (c.when == AsTheEncodeStarts) {
            // A run started behind the cancel would write its MP4 a moment later.
            RunEventsUntil([] { return false; }, 500);
            EXPECT_EQ(ChildFFmpeg(), 0) << c.what;
        }
        ASSERT_EQ(face.ends.size(), 1u) << c.what;
        EXPECT_EQ(face.ends[0].Outcome, c.outcome) << c.what << ": " << face.ends[0].Reason.toStdString();
        EXPECT_TRUE(face.status.back().startsWith(c.status)) << c.what << ": " << face.status.back().toStdString();
        EXPECT_EQ(face.progress.back(), 0) << c.what;
        EXPECT_EQ(face.states.back(), jsIdle) << c.what;
        if (c.when == DuringProbe) {
            // The compatible mode counts a plain MP3's frames instead of probing it, so its
            // audio's encode has started by the time Encode returns.
            const std::vector<int> expected =
                mode == EncodingMode::Compatible ? std::vector<int>{1, 2, 3, 0} : std::vector<int>{1, 3, 0};
            EXPECT_EQ(face.states, expected) << c.what;
        }
        files.ExpectUntouched(c.what);
    }
}

TEST(EncodingJob, FailuresSayWhyAndLeaveTheFolderAsItWas)
{
    const struct {
        const char* what;
        std::function<void(ShortEnd&, EncodingJobInput&, EncodingJob&)> arrange;
        const char* status;
        bool unreadable = false; // the audio is none ffmpeg can read
    } cases[] = {
        {"not an audio file",
         [](ShortEnd& f, EncodingJobInput&, EncodingJob&) { WriteFileBytes(f.mp3, "just some text\n"); },
         "No duration found", true},
        {"an empty MP3", [](ShortEnd& f, EncodingJobInput&, EncodingJob&) { fs::remove(f.mp3); WriteFileBytes(f.mp3, ""); },
         "No duration found", true},
        {"the MP3 disappears before the encode",
         [](ShortEnd& f, EncodingJobInput&, EncodingJob& job) {
             QObject::connect(&job, &EncodingJob::StateChanged, [&f](int state) {
                 if (state == jsEncoding)
                     fs::rename(f.mp3, f.root / "moved.mp3");
             });
         },
         "ffmpeg failed: "},
        {"a title picture that cannot be saved",
         [](ShortEnd&, EncodingJobInput& input, EncodingJob&) { input.DstBitmap = imaging::TQVBitmap(); },
         "Cannot save the title picture"},
        {"an output folder that does not exist",
         [](ShortEnd& f, EncodingJobInput& input, EncodingJob&) { input.Mp4FileName = f.root / "missing" / "x.mp4"; },
         "Cannot write in "},
        {"an output folder nobody can write", [](ShortEnd&, EncodingJobInput& input, EncodingJob&) { input.Mp4FileName = "/proc/x.mp4"; },
         "Cannot write in /proc"},
        {"an output that would replace the audio",
         [](ShortEnd& f, EncodingJobInput& input, EncodingJob&) { input.Mp4FileName = f.mp3; },
         "The MP4 would replace the audio file"},
    };
    for (const bool fast : {false, true})
    for (const auto& c : cases) {
        SCOPED_TRACE(fast ? "fast" : "normal");
        ShortEnd files;
        EncodingJob job;
        Face face(job);
        EncodingJobInput input = InputFor(files.mp3);
        input.Mode = fast ? EncodingMode::Fast : EncodingMode::Standard;
        c.arrange(files, input, job);
        ASSERT_TRUE(job.Encode(std::move(input))) << c.what;
        ASSERT_TRUE(face.WaitForEnd()) << c.what;
        ASSERT_EQ(face.ends.size(), 1u) << c.what;
        EXPECT_EQ(face.ends[0].Outcome, EncodingOutcome::Failed) << c.what;
        EXPECT_TRUE(face.status.back().startsWith(c.status)) << c.what << ": " << face.status.back().toStdString();
        EXPECT_EQ(face.ends[0].Reason, face.status.back()) << c.what;
        EXPECT_EQ(face.ends[0].InputUnreadable, c.unreadable) << c.what;
        EXPECT_EQ(face.progress.back(), 0) << c.what;
        EXPECT_EQ(job.State(), jsIdle) << c.what;
        if (fs::exists(files.root / "moved.mp3"))
            fs::rename(files.root / "moved.mp3", files.mp3);
        files.ExpectUntouched(c.what);
    }
}

// A failed ffmpeg is reported by its first line that names a cause, not only by its last
// ("Conversion failed!"): here the song becomes an 8 kHz MP3 (MPEG-2.5) once the probe has
// chosen to copy it, and an MP4 does not take MP3 at that rate.
TEST(EncodingJob, AFailedEncodeNamesFFmpegsCause)
{
    ShortEnd files;
    const fs::path low = files.root / "low.mp3";
    RunFfmpeg({"-f", "lavfi", "-i", "sine=d=2:sample_rate=8000", "-c:a", "libmp3lame", low.string()});
    const std::string lowBytes = ReadFileBytes(low);
    fs::remove(low);
    EncodingJob job;
    Face face(job);
    QObject::connect(&job, &EncodingJob::StateChanged, [&](int state) {
        if (state == jsEncoding)
            WriteFileBytes(files.mp3, lowBytes);
    });
    EncodingJobInput input = InputFor(files.mp3);
    input.Mode = EncodingMode::Fast;
    ASSERT_TRUE(job.Encode(std::move(input)));
    ASSERT_TRUE(face.WaitForEnd());
    const std::string reason = face.ends[0].Reason.toStdString();
    EXPECT_EQ(face.ends[0].Outcome, EncodingOutcome::Failed);
    EXPECT_NE(reason.find("ffmpeg failed: [mp4 @ "), std::string::npos) << reason;
    EXPECT_NE(reason.find("muxing mp3 at 8000hz is not standard"), std::string::npos) << reason;
    // ... and its last line after it, in brackets.
    EXPECT_NE(reason.find("to mux anyway set strict to -1 ("), std::string::npos) << reason;
    EXPECT_TRUE(reason.ends_with(")")) << reason;
    EXPECT_FALSE(face.ends[0].InputUnreadable);
}

// The song's folder may be read-only (a CD, a share): with --out in a writable folder, the
// title picture and every other file of the job go there. A read-only bind mount in a user
// and mount namespace of the test's own, since permissions do not stop root.
TEST(EncodingJob, ASongInAReadOnlyFolderEncodesIntoAWritableOne)
{
    TempDir root;
    const fs::path songs = root / "songs", out = root / "out";
    fs::create_directories(songs);
    fs::create_directories(out);
    MakeMp3(songs / "song.mp3", 1.5);
    const std::string script = R"(
        set -u
        mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" || exit 77
        touch "$1/probe" 2>/dev/null && exit 78
        for mode in standard fast compatible; do
            "$3" encode "$1/song.mp3" --out "$2/song-$mode.mp4" --mode $mode --json || echo "failed $mode"
        done
    )";
    const auto r = RunProcess({"unshare", "-r", "-m", "sh", "-c", script, "sh", songs.string(), out.string(),
                               SonimageExe().string()});
    if (r.ExitCode == 77 || r.Errors.find("unshare failed") != std::string::npos)
        GTEST_SKIP() << "no mount namespace here: " << r.Errors;
    ASSERT_EQ(r.ExitCode, 0) << r.Output << r.Errors;
    EXPECT_EQ(r.Output.find("failed"), std::string::npos) << r.Output << r.Errors;
    EXPECT_EQ(FileNames(songs), (std::set<std::string>{"song.mp3"}));
    EXPECT_EQ(FileNames(out), (std::set<std::string>{"song-standard.mp4", "song-fast.mp4", "song-compatible.mp4"}));
}

// Every mode writes the same items: the texts, the album and album artist the song has, the
// cover and ffmpeg's encoder name; nothing of the source's own tags (its genre, its year).
TEST(EncodingJob, EveryModeWritesTheSameMetadataItems)
{
    TempDir root;
    const fs::path song = root / "song.mp3";
    MakeMp3(song, 1.5);
    const auto tagged = RunProcess({"eyeD3", "--no-color", "-Q", "--title", "Source title", "--album", "Source album",
                                    "--album-artist", "Source band", "--genre", "Jazz", "--release-year", "1999",
                                    song.string()});
    ASSERT_EQ(tagged.ExitCode, 0) << tagged.Errors;
    std::set<std::string> items[3];
    for (const EncodingMode mode : {EncodingMode::Standard, EncodingMode::Fast, EncodingMode::Compatible}) {
        const int m = static_cast<int>(mode);
        EncodingJob job;
        Face face(job);
        EncodingJobInput input = InputFor(song);
        input.Title = u"Title";
        input.Artist = u"Artist";
        input.Comment = u"Comment";
        input.Album = u"Album";
        input.AlbumArtist = u"Album artist";
        input.Mode = mode;
        input.Mp4FileName = root / ("song-" + std::to_string(m) + ".mp4");
        ASSERT_TRUE(job.Encode(std::move(input)));
        ASSERT_TRUE(face.WaitForEnd());
        ASSERT_EQ(face.ends[0].Outcome, EncodingOutcome::Finished) << face.ends[0].Reason.toStdString();
        const auto r = RunProcess({"/usr/bin/python3", "-c",
                                   "import sys, mutagen.mp4\nf = mutagen.mp4.MP4(sys.argv[1])\n"
                                   "for k in sorted(f.tags): print(k, '' if k == 'covr' else f.tags[k][0], sep='=')",
                                   (root / ("song-" + std::to_string(m) + ".mp4")).string()});
        ASSERT_EQ(r.ExitCode, 0) << r.Errors;
        std::istringstream lines(r.Output);
        for (std::string line; std::getline(lines, line);)
            items[m].insert(line.starts_with("\u00A9too=") ? "\u00A9too" : line); // ffmpeg's version
    }
    const std::set<std::string> expected = {"aART=Album artist", "covr=",         "\u00A9ART=Artist", "\u00A9alb=Album",
                                            "\u00A9cmt=Comment",      "\u00A9nam=Title", "\u00A9too"};
    for (int m = 0; m < 3; ++m)
        EXPECT_EQ(items[m], expected) << "mode " << m;
}

TEST(EncodingJob, UnwritableFolderOfTheMp3)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root; /proc covers the unwritable output above";
    ShortEnd files;
    fs::permissions(files.root.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EncodingJob job;
    Face face(job);
    ASSERT_TRUE(job.Encode(InputFor(files.mp3)));
    ASSERT_TRUE(face.WaitForEnd());
    fs::permissions(files.root.path(), fs::perms::owner_all);
    EXPECT_EQ(face.ends[0].Outcome, EncodingOutcome::Failed);
    EXPECT_TRUE(face.status.back().startsWith("Cannot write in ")) << face.status.back().toStdString();
    files.ExpectUntouched("unwritable folder");
}

// Cases real ffmpeg cannot produce, with a stand-in found on PATH.
class FakeFFmpeg : public ::testing::Test {
protected:
    TempDir bin;
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    void SetUp() override
    {
        ASSERT_FALSE(fs::exists(ExecutableFolder() / "ffmpeg")) << "a real ffmpeg beside the tests would win";
    }
    // After the test's MP3 is made with the real one.
    void UseFakePath() { setenv("PATH", bin.path().c_str(), 1); }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }
};

TEST_F(FakeFFmpeg, MissingFFmpegIsReportedWithThePlacesLookedAt)
{
    ShortEnd files;
    UseFakePath();
    EncodingJob job;
    Face face(job);
    EXPECT_FALSE(job.Encode(InputFor(files.mp3)));
    EXPECT_EQ(job.State(), jsIdle);
    EXPECT_TRUE(face.states.empty());
    ASSERT_EQ(face.ends.size(), 1u);
    EXPECT_EQ(face.ends[0].Outcome, EncodingOutcome::FFmpegMissing);
    EXPECT_EQ(face.searched, (QStringList{QString::fromStdString((ExecutableFolder() / "ffmpeg").string()),
                                          QString::fromStdString((bin.path() / "ffmpeg").string())}));
    files.ExpectUntouched("ffmpeg missing");
}

TEST_F(FakeFFmpeg, AnFFmpegThatCannotStartOrWritesNoMp4)
{
    const struct {
        const char* what;
        std::string script;
        const char* status;
    } cases[] = {
        {"an interpreter that does not exist", "#!/nonexistent/shell\n", "Cannot start ffmpeg"},
        {"the encode writes something that is no MP4 and exits 0",
         "#!/bin/sh\nfor a; do last=$a; done\n"
         "if [ \"$1\" = -i ]; then echo '  Duration: 00:00:03.03, start: 0.0'; exit 1; fi\n"
         "printf 'frame=  1 time=00:00:01.00 \\r'; echo 'not a video' > \"$last\"; exit 0\n",
         "Cannot write the tags into the MP4"},
        {"a guessed length that the decode cannot measure",
         "#!/bin/sh\n"
         "if [ \"$1\" = -i ]; then echo \"Input #0, aac, from '$2':\"; echo '[aac @ 0x1] Estimating duration from "
         "bitrate, this may be inaccurate'; echo '  Duration: 00:00:03.03, start: 0.0'; echo '  Stream #0:0: Audio: "
         "aac (LC), 44100 Hz'; exit 1; fi\n"
         "case \"$*\" in *-progress*) echo 'out_time_us=1000000'; echo 'Error while decoding stream'; exit 1;; esac\n"
         "echo 'the encode must not run' >&2; exit 1\n",
         "The audio's length cannot be found"},
    };
    for (const auto& c : cases) {
        WriteFileBytes(bin / "ffmpeg", c.script);
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
        ShortEnd files;
        UseFakePath();
        EncodingJob job;
        Face face(job);
        ASSERT_TRUE(job.Encode(InputFor(files.mp3))) << c.what;
        TearDown();
        EXPECT_EQ(job.FFmpegProgram(), bin / "ffmpeg");
        ASSERT_TRUE(face.WaitForEnd()) << c.what;
        EXPECT_EQ(face.ends[0].Outcome, EncodingOutcome::Failed) << c.what;
        EXPECT_TRUE(face.status.back().startsWith(c.status)) << c.what << ": " << face.status.back().toStdString();
        EXPECT_EQ(job.State(), jsIdle) << c.what;
        files.ExpectUntouched(c.what);
    }
}

// The compatible mode runs the picture's clip beside the probe and the audio's encode: when
// either fails, the other is stopped at once and nothing is left behind.
TEST_F(FakeFFmpeg, CompatibleModeStopsTheOtherRunWhenOneFails)
{
    const std::string probe = "#!/bin/sh\n"
                              "if [ \"$1\" = -i ]; then echo \"Input #0, mp3, from '$2':\"; "
                              "echo '  Duration: 00:00:03.03, start: 0.0'; "
                              "echo '  Stream #0:0: Audio: mp3, 44100 Hz, stereo'; exit 1; fi\n";
    const struct {
        const char* what;
        std::string clip, audio;
        const char* status;
    } cases[] = {
        {"the clip fails while the audio is encoded", "echo 'Error initializing the picture encoder' >&2; exit 1",
         "exec /bin/sleep 30", "ffmpeg could not encode the picture: Error initializing the picture encoder"},
        {"the audio fails while the clip is encoded", "exec /bin/sleep 30", "echo 'Conversion failed!' >&2; exit 1",
         "ffmpeg failed: Conversion failed!"},
    };
    for (const auto& c : cases) {
        WriteFileBytes(bin / "ffmpeg", probe + "case \"$*\" in *libx264*) " + c.clip + ";; *aac*) " + c.audio +
                                           ";; esac\nexit 1\n");
        fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
        ShortEnd files;
        UseFakePath();
        EncodingJob job;
        Face face(job);
        EncodingJobInput input = InputFor(files.mp3);
        input.Mode = EncodingMode::Compatible;
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(job.Encode(std::move(input))) << c.what;
        TearDown();
        ASSERT_TRUE(face.WaitForEnd()) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << c.what;
        EXPECT_EQ(face.ends[0].Outcome, EncodingOutcome::Failed) << c.what;
        EXPECT_EQ(face.status.back().toStdString(), c.status) << c.what;
        EXPECT_EQ(job.State(), jsIdle) << c.what;
        files.ExpectUntouched(c.what);
        // The stopped run was killed and waited for: no child of this process is left.
        EXPECT_EQ(ChildProcesses().size(), 0u) << c.what;
    }
}

// The "ffmpeg param:" line is the list ffmpeg was started with, partial file and all.
TEST(EncodingJob, TheLoggedArgumentsAreTheOnesFFmpegGets)
{
    TempDir root;
    const fs::path mp3 = root / "my song.mp3";
    MakeTaggedMp3(mp3, 2, "T", "A", "C");
    // The fast mode's two runs beside the probe: FastModeVideoTest.
    for (const EncodingMode mode : {EncodingMode::Standard}) {
        RecordingFFmpeg ffmpeg;
        EncodingJob job;
        Face face(job);
        EncodingJobInput input = InputFor(mp3);
        input.Mode = mode;
        ASSERT_TRUE(job.Encode(std::move(input)));
        ASSERT_TRUE(face.WaitForEnd());
        ASSERT_EQ(face.ends[0].Outcome, EncodingOutcome::Finished) << face.ends[0].Reason.toStdString();
        const auto runs = ffmpeg.Runs();
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0], (std::vector<std::string>{"-i", mp3.string()}));
        const auto param = std::find_if(face.log.begin(), face.log.end(),
                                        [](const QString& l) { return l.startsWith("ffmpeg param:"); });
        ASSERT_NE(param, face.log.end());
        EXPECT_EQ(param->toStdString(), "ffmpeg param:" + ArgumentText(runs[1]).toStdString());
        // The list of the mode; where it stops is the job's own reckoning (EncodeStopMs).
        std::vector<std::string> expected =
            EncodeArguments(mode, {job.TitlePictureFileName(), mp3, runs[1].back(), 0, 3, mode == EncodingMode::Fast});
        const auto stop = std::find(runs[1].begin(), runs[1].end(), "-t");
        ASSERT_NE(stop, runs[1].end());
        *(std::find(expected.begin(), expected.end(), "-t") + 1) = *(stop + 1);
        EXPECT_EQ(runs[1], expected);
        if (mode == EncodingMode::Standard) {
            EXPECT_EQ(*(stop + 1), base::EncodeUtf8(FormatTimeMs(static_cast<int32_t>(
                                       EncodeStopMs(job.AudioLength())))));
        }
        EXPECT_TRUE(runs[1].back().starts_with((root / "my song.partial-").string())) << runs[1].back();
        // The picture ffmpeg read: a JPEG in the standard mode, a PNG in the fast one.
        const std::string picture = ffmpeg.FirstInputOf(1);
        EXPECT_EQ(picture.substr(0, 3), mode == EncodingMode::Fast ? "\x89PN" : "\xFF\xD8\xFF");
        EXPECT_EQ(job.TitlePictureFileName().extension(), mode == EncodingMode::Fast ? ".png" : ".jpg");
    }
}

TEST(EncodingJob, TwoJobsOnOneMp3AtOnceShareNoFile)
{
    TempDir root;
    const fs::path mp3 = root / "song.mp3";
    MakeTaggedMp3(mp3, 2, "T", "A", "C");
    EncodingJob first, second;
    Face a(first), b(second);
    EncodingJobInput one = InputFor(mp3), two = InputFor(mp3);
    one.Mp4FileName = root / "one.mp4";
    two.Mp4FileName = root / "two.mp4";
    ASSERT_TRUE(first.Encode(std::move(one)));
    ASSERT_TRUE(second.Encode(std::move(two)));
    ASSERT_TRUE(RunEventsUntil([&] { return !a.ends.empty() && !b.ends.empty(); }));
    EXPECT_EQ(a.ends[0].Outcome, EncodingOutcome::Finished) << a.ends[0].Reason.toStdString();
    EXPECT_EQ(b.ends[0].Outcome, EncodingOutcome::Finished) << b.ends[0].Reason.toStdString();
    EXPECT_NE(first.TitlePictureFileName(), second.TitlePictureFileName());
    EXPECT_EQ(ProbeMp4(root / "one.mp4").video.at("width"), "426");
    EXPECT_EQ(ProbeMp4(root / "two.mp4").format.at("TAG:title"), "T");
    EXPECT_EQ(FileNames(root.path()), (std::set<std::string>{"song.mp3", "one.mp4", "two.mp4"}));
}

TEST(EncodingJob, DestroyingARunningJobKillsFFmpegAndCleansUp)
{
    ShortEnd files;
    {
        EncodingJob job;
        Face face(job);
        ASSERT_TRUE(job.Encode(InputFor(files.mp3)));
        ASSERT_TRUE(RunEventsUntil([&] { return job.State() == jsEncoding; }));
        EXPECT_FALSE(job.PartialMp4FileName().empty());
    }
    EXPECT_EQ(ChildFFmpeg(), 0);
    files.ExpectUntouched("job destroyed");
}

} // namespace
} // namespace sonimage::workflow
