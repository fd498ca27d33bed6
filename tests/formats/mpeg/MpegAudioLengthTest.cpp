// The frame walk against what ffmpeg really decodes, on MP3s made the ways real files are:
// header-less VBR, files joined with cat, a wrong Xing count, trailers, junk in front.
#include "base/MemoryStream.h"
#include "formats/mpeg/MpegAudioLength.h"
#include "support/Ffprobe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <regex>

namespace sonimage::formats {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

// Samples per channel that ffmpeg decodes from the file.
uint64_t DecodedSamples(const fs::path& file)
{
    const ProcessResult r = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "s16le", "-ac",
                                        "1", "-"});
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    return r.Output.size() / 2;
}

// noise for LoudSeconds and silence for QuietSeconds (or the other way round), 44.1 kHz stereo.
void MakeLoudQuiet(const fs::path& file, double LoudSeconds, double QuietSeconds, bool QuietFirst,
                   const std::vector<std::string>& Codec)
{
    const std::string loud = "anoisesrc=d=" + std::to_string(LoudSeconds) + ":a=0.5:r=44100,aformat=channel_layouts=stereo";
    const std::string quiet = "anullsrc=r=44100:cl=stereo,atrim=0:" + std::to_string(QuietSeconds);
    const std::string graph = QuietFirst ? "[1][0]concat=n=2:v=0:a=1" : "[0][1]concat=n=2:v=0:a=1";
    std::vector<std::string> args{"-f", "lavfi", "-i", loud, "-f", "lavfi", "-i", quiet, "-filter_complex", graph};
    args.insert(args.end(), Codec.begin(), Codec.end());
    args.push_back(file.string());
    RunFfmpeg(args);
}

// A sine tone as a WAV file, then encoded by LAME with these options.
void LameTone(const fs::path& mp3, int Rate, int Channels, double Seconds, const std::vector<std::string>& Options)
{
    const fs::path wav = fs::path(mp3).replace_extension(".wav");
    RunFfmpeg({"-f", "lavfi", "-i", "sine=f=330:d=" + std::to_string(Seconds) + ":r=" + std::to_string(Rate), "-ac",
               std::to_string(Channels), wav.string()});
    std::vector<std::string> args{"lame", "--quiet"};
    args.insert(args.end(), Options.begin(), Options.end());
    args.insert(args.end(), {wav.string(), mp3.string()});
    const ProcessResult r = RunProcess(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
}

// Seconds of sound ffmpeg's decoder puts out of a file joined from parts of these sizes and
// rates: each decoded frame at the rate of the part its bytes come from. (ffmpeg's own
// output at one rate goes through a resampler, and its packet durations lag a rate change.)
double PlayedSeconds(const fs::path& file, const std::vector<std::pair<uint64_t, uint32_t>>& Parts)
{
    double seconds = 0;
    for (const std::string& line : ProbeRows(file, "frame=pkt_pos,nb_samples", "a:0")) {
        const uint64_t pos = std::stoull(line);
        const uint64_t samples = std::stoull(line.substr(line.find(',') + 1));
        uint64_t partEnd = 0;
        for (const auto& [bytes, rate] : Parts) {
            partEnd += bytes;
            if (pos < partEnd) {
                seconds += double(samples) / rate;
                break;
            }
        }
    }
    return seconds;
}

void Append(const fs::path& file, const std::string& bytes)
{
    WriteFileBytes(file, ReadFileBytes(file) + bytes);
}

std::string Le32(uint32_t v)
{
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// An APEv2 tag with a header and one item whose value holds real MPEG frames: a walk that
// does not stop at the tag counts them.
std::string ApeTag(const std::string& Value)
{
    const std::string item = Le32(uint32_t(Value.size())) + Le32(0) + "Title" + std::string(1, '\0') + Value;
    const uint32_t size = uint32_t(item.size() + 32);
    auto block = [&](bool header) {
        return "APETAGEX" + Le32(2000) + Le32(size) + Le32(1) + Le32(0x80000000u | (header ? 0x20000000u : 0)) +
               std::string(8, '\0');
    };
    return block(true) + item + block(false);
}

std::string Lyrics3v2(const std::string& Lyrics)
{
    const std::string body = "LYRICSBEGIN" + std::string("LYR") + [&] {
        char n[6];
        std::snprintf(n, sizeof n, "%05zu", Lyrics.size());
        return std::string(n);
    }() + Lyrics;
    char size[7];
    std::snprintf(size, sizeof size, "%06zu", body.size());
    return body + size + "LYRICS200";
}

std::string Id3v1(const std::string& Title)
{
    std::string tag = "TAG" + Title;
    tag.resize(128, '\0');
    return tag;
}

class MpegAudioLengthFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        const std::vector<std::string> vbrNoHeader{"-c:a", "libmp3lame", "-q:a", "2", "-write_xing", "0"};
        MakeLoudQuiet(*dir / "loud-quiet.mp3", 2, 4, false, vbrNoHeader);
        MakeLoudQuiet(*dir / "quiet-loud.mp3", 2, 4, true, vbrNoHeader);

        RunFfmpeg({"-f", "lavfi", "-i", "sine=f=440:d=3", "-c:a", "libmp3lame", "-b:a", "128k", (*dir / "a.mp3").string()});
        RunFfmpeg({"-f", "lavfi", "-i", "sine=f=660:d=2.5", "-c:a", "libmp3lame", "-q:a", "3", (*dir / "b.mp3").string()});
        WriteFileBytes(*dir / "joined.mp3", ReadFileBytes(*dir / "a.mp3") + ReadFileBytes(*dir / "b.mp3"));

        // The Xing frame count rewritten, as damaged or hand-edited files carry it.
        std::string bytes = ReadFileBytes(*dir / "a.mp3");
        const size_t info = bytes.find("Info");
        for (auto [name, count] : {std::pair<const char*, uint32_t>{"xing-low.mp3", 60}, {"xing-high.mp3", 300}}) {
            std::string edited = bytes;
            edited.replace(info + 8, 4, std::string{char(count >> 24), char(count >> 16), char(count >> 8), char(count)});
            WriteFileBytes(*dir / name, edited);
        }

        // CBR with APE, Lyrics3 and ID3v1 trailers; and the same with real frames hidden in
        // the tags' values, which a walk that does not stop at the tags would count.
        RunFfmpeg({"-f", "lavfi", "-i", "sine=d=2", "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0",
                (*dir / "trailers.mp3").string()});
        const std::string plain = ReadFileBytes(*dir / "trailers.mp3");
        WriteFileBytes(*dir / "trailers-bare.mp3", plain);
        const size_t firstFrame = plain.find("\xFF\xFB");
        const std::string frames = plain.substr(firstFrame + 417 * 5, 417 * 3);
        WriteFileBytes(*dir / "hidden-frames.mp3", plain + ApeTag(frames) + Lyrics3v2("Words " + frames) +
                                                       Id3v1("\xFF\xFB\x90\x64title"));
        Append(*dir / "trailers.mp3", ApeTag("A title") + Lyrics3v2("Some words") + Id3v1("A title"));

        // Junk between the ID3v2 tag and the first frame.
        std::mt19937 random(7);
        std::string junk(3000, '\0');
        for (char& c : junk)
            c = char(random());
        const size_t at = bytes.find("\xFF\xFB");
        WriteFileBytes(*dir / "junk.mp3", bytes.substr(0, at) + junk + bytes.substr(at));

        // MPEG-2 layer III (576 samples a frame) and MPEG-1 layer II.
        RunFfmpeg({"-f", "lavfi", "-i", "sine=d=2.2:r=22050", "-ac", "1", "-c:a", "libmp3lame", "-q:a", "5",
                (*dir / "lsf-mono.mp3").string()});
        RunFfmpeg({"-f", "lavfi", "-i", "sine=d=2.2", "-c:a", "mp2", (*dir / "layer2.mp2").string()});

        // LAME's files joined with cat: across rates, channels and MPEG versions, and a VBR
        // file's Xing frame before a CBR one's Info frame; a CRC-protected file; LAME's header
        // frame behind junk.
        LameTone(*dir / "l48.mp3", 48000, 2, 1.5, {"-b", "192"});
        LameTone(*dir / "l44.mp3", 44100, 2, 2, {"-b", "128"});
        LameTone(*dir / "l44-vbr.mp3", 44100, 2, 1.2, {"-V", "2"});
        LameTone(*dir / "l22-mono.mp3", 22050, 1, 1.5, {"-b", "64"});
        LameTone(*dir / "l44-crc.mp3", 44100, 2, 2, {"-p", "-b", "128"});
        const std::string l44 = ReadFileBytes(*dir / "l44.mp3");
        WriteFileBytes(*dir / "48k-then-44k.mp3", ReadFileBytes(*dir / "l48.mp3") + l44);
        WriteFileBytes(*dir / "44k-then-22k-mono.mp3", l44 + ReadFileBytes(*dir / "l22-mono.mp3"));
        WriteFileBytes(*dir / "vbr-then-cbr.mp3", ReadFileBytes(*dir / "l44-vbr.mp3") + l44);
        WriteFileBytes(*dir / "junk-then-info.mp3", junk + l44);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
    static TempDir* dir;
};
TempDir* MpegAudioLengthFiles::dir = nullptr;

TEST_F(MpegAudioLengthFiles, CountsWhatFFmpegDecodes)
{
    const struct {
        const char* file;
        uint64_t tolerance; // samples
        double atLeastSeconds;
    } cases[] = {
        {"loud-quiet.mp3", 0, 6},
        {"quiet-loud.mp3", 0, 6},
        {"a.mp3", 0, 3},
        // The second part's header frame decodes to nothing, its delay and padding are sound.
        {"joined.mp3", 0, 5.5},
        // A count that disagrees is not believed: ffmpeg trims the padding where the count
        // says the song ends, which lies within the song here.
        {"xing-low.mp3", 1152, 3},
        {"xing-high.mp3", 0, 3},
        {"trailers.mp3", 0, 2},
        {"junk.mp3", 0, 3},
        {"lsf-mono.mp3", 0, 2.2},
        {"layer2.mp2", 0, 2.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const MpegAudioLength length = MeasureMpegAudioFile(*dir / c.file);
        ASSERT_TRUE(length.Found) << length.Reason;
        const uint64_t decoded = DecodedSamples(*dir / c.file);
        EXPECT_LE(std::llabs(int64_t(length.Samples) - int64_t(decoded)), int64_t(c.tolerance))
            << "counted " << length.Samples << ", ffmpeg decodes " << decoded;
        EXPECT_GE(length.DurationMs(), int64_t(c.atLeastSeconds * 1000));
        EXPECT_GE(length.DurationMs() * length.SampleRate, length.Samples * 1000) << "rounded down";
    }
}

TEST_F(MpegAudioLengthFiles, CountsEveryRunAndHeaderFrameAsTheDecoderPlaysThem)
{
    const auto size = [](const char* name) { return uint64_t(fs::file_size(*dir / name)); };
    const struct {
        const char* file;
        std::vector<std::pair<uint64_t, uint32_t>> parts; // bytes and rate
        bool streamChanges;
        const char* summary; // a pattern
    } cases[] = {
        {"l44.mp3", {{size("l44.mp3"), 44100}}, false, "^\\d+ frames at 44100 Hz stereo$"},
        {"48k-then-44k.mp3", {{size("l48.mp3"), 48000}, {size("l44.mp3"), 44100}}, true,
         "^\\d+ frames at 48000 Hz stereo, then \\d+ frames at 44100 Hz stereo$"},
        {"44k-then-22k-mono.mp3", {{size("l44.mp3"), 44100}, {size("l22-mono.mp3"), 22050}}, true,
         "^\\d+ frames at 44100 Hz stereo, then \\d+ frames at 22050 Hz mono$"},
        // The second part's Info frame decodes to a frame of silence.
        {"vbr-then-cbr.mp3", {{size("vbr-then-cbr.mp3"), 44100}}, false, "^\\d+ frames at 44100 Hz stereo$"},
        // Behind junk the Info frame is not taken for a header: it plays as silence, nothing is trimmed.
        {"junk-then-info.mp3", {{size("junk-then-info.mp3"), 44100}}, false, "^\\d+ frames at 44100 Hz stereo$"},
        // The CRC does not move the LAME header; its delay and padding are trimmed.
        {"l44-crc.mp3", {{size("l44-crc.mp3"), 44100}}, false, "^\\d+ frames at 44100 Hz stereo$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const MpegAudioLength length = MeasureMpegAudioFile(*dir / c.file);
        ASSERT_TRUE(length.Found) << length.Reason;
        EXPECT_TRUE(length.ReachedEnd);
        EXPECT_EQ(length.StreamChanges, c.streamChanges);
        EXPECT_EQ(length.Runs.size(), c.parts.size());
        EXPECT_TRUE(std::regex_search(length.Summary(), std::regex(c.summary))) << length.Summary();
        // Never shorter than what plays, and at most a sample longer.
        const double played = PlayedSeconds(*dir / c.file, c.parts) * 1e6;
        uint32_t lowestRate = 48000;
        for (const auto& part : c.parts)
            lowestRate = std::min(lowestRate, part.second);
        EXPECT_GE(double(length.DurationUs()) + 0.5, played) << length.Summary();
        EXPECT_LE(double(length.DurationUs()), played + 1e6 / lowestRate + 1) << length.Summary();
        EXPECT_GE(length.DurationMs() * 1000.0 + 0.5, played);
    }
    // The whole file (LAME's header flags match its frames') plays; ffmpeg's header frame,
    // whose flags differ, is passed over behind junk (the "junk.mp3" case above).
    EXPECT_EQ(MeasureMpegAudioFile(*dir / "junk-then-info.mp3").AudioFrames,
              MeasureMpegAudioFile(*dir / "l44.mp3").Packets + 1);
}

TEST_F(MpegAudioLengthFiles, ReadsTheHeaderFrameOnlyWhereTheCountAgrees)
{
    const MpegAudioLength plain = MeasureMpegAudioFile(*dir / "a.mp3");
    EXPECT_TRUE(plain.HasInfoFrame);
    EXPECT_TRUE(plain.HeaderFrameCountAgrees);
    EXPECT_EQ(plain.EncoderDelay, 576u);
    EXPECT_EQ(plain.Samples, 3u * 44100);

    const MpegAudioLength joined = MeasureMpegAudioFile(*dir / "joined.mp3");
    const MpegAudioLength b = MeasureMpegAudioFile(*dir / "b.mp3");
    EXPECT_FALSE(joined.HeaderFrameCountAgrees);
    // The copy carries every frame of both parts, the second part's header frame among them.
    EXPECT_EQ(joined.Packets, plain.Packets + b.Packets + 1);
    EXPECT_EQ(joined.AudioFrames, plain.Packets + b.Packets);

    const MpegAudioLength bare = MeasureMpegAudioFile(*dir / "trailers-bare.mp3");
    for (const char* name : {"trailers.mp3", "hidden-frames.mp3"}) {
        const MpegAudioLength trailers = MeasureMpegAudioFile(*dir / name);
        EXPECT_EQ(trailers.Packets, bare.Packets) << name;
        EXPECT_EQ(trailers.AudioEnd, int64_t(fs::file_size(*dir / "trailers-bare.mp3"))) << name;
    }
}

TEST(MpegAudioLength, DamagedAndHostileBytes)
{
    // A valid 128 kbit/s MPEG-1 layer III frame header; its frame is 417 or 418 bytes.
    const std::string header = "\xFF\xFB\x90\x64";
    auto frames = [&](int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += header + std::string(413, '\x55');
        return out;
    };
    const struct {
        const char* name;
        std::string bytes;
        bool found;
        uint64_t packets;
        bool reachedEnd = true;
    } cases[] = {
        {"empty", "", false, 0},
        {"sync bytes everywhere", std::string(5000, '\xFF'), false, 0},
        {"an ID3v2 tag claiming 256 MB", std::string("ID3\x04\x00\x00\x7F\x7F\x7F\x7F", 10) + frames(3), false, 0},
        {"one lone header in junk", std::string(100, 'x') + header + std::string(100, 'x'), false, 0},
        {"frames, damage, frames", frames(4) + std::string(999, '\x01') + frames(5), true, 9},
        {"frames cut in the last one", frames(6).substr(0, 417 * 5 + 100), true, 6},
        {"an APE footer claiming 4 GiB", frames(3) + "APETAGEX" + Le32(2000) + Le32(0xFFFFFFFFu) + std::string(16, '\0'),
         true, 3, false},
        {"Lyrics3 with a size that is not a number", frames(3) + "LYRICSBEGIN" + "12x456LYRICS200", true, 3, false},
        {"frames, then zero bytes", frames(3) + std::string(3000, '\0'), true, 3},
        {"frames, then bytes that hold none", frames(3) + std::string(200, '\x01'), true, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::TMemoryStream stream(std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        const MpegAudioLength length = MeasureMpegAudio(stream);
        EXPECT_EQ(length.Found, c.found) << length.Reason;
        EXPECT_EQ(length.Packets, c.packets);
        if (!c.found) {
            EXPECT_FALSE(length.Reason.empty());
        } else {
            EXPECT_EQ(length.ReachedEnd, c.reachedEnd) << length.Summary();
        }
    }

    // A walk that stops early says where, so the length is measured another way.
    const std::string stopped = frames(3) + std::string(200, '\x01');
    base::TMemoryStream stream(std::vector<uint8_t>(stopped.begin(), stopped.end()));
    EXPECT_EQ(MeasureMpegAudio(stream).Summary(),
              "3 frames at 44100 Hz stereo; stopped at byte 1251 of 1451: no further MPEG frames");
}

} // namespace
} // namespace sonimage::formats
