// The fast mode: which audio goes in unchanged, where the video ends, and its ffmpeg arguments.
#include "ArgumentLists.h"
#include "ffmpeg/FFmpegOutput.h"
#include "modes/AudioTimestamps.h"
#include "modes/FastMode.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace sonimage::workflow {
namespace {

using namespace sonimage::test;

// The probe's stream lines: the codec and rate read from them, and whether that codec is copied.
TEST(FastMode, AudioCopiedByTheCodecTheProbeNames)
{
    const struct {
        const char16_t* line;
        const char* codec;
        bool copied;
        int32_t rate;
    } lines[] = {
        {u"  Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp, 192 kb/s", "mp3", true, 44100},
        {u"    Stream #0:1(und): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo", "aac", true, 48000},
        {u"  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz", "pcm_s16le", false, 44100},
        {u"  Stream #0:0: Audio: flac, 44100 Hz, stereo, s16", "flac", false, 44100},
        {u"  Stream #0:0: Audio: vorbis, 44100 Hz", "vorbis", false, 44100},
        {u"  Stream #0:1: Video: mjpeg (Baseline), yuvj420p, 500x500", "", false, 0},
        {u"  Duration: 00:00:03.03, start: 0.025057, bitrate: 128 kb/s", "", false, 0},
        {u"Audio: mp3", "", false, 0},
    };
    for (const auto& l : lines) {
        EXPECT_EQ(ParseAudioSampleRate(l.line), l.rate) << l.codec;
        EXPECT_EQ(CopiesAudioCodec(ParseAudioCodec(l.line)), l.copied) << l.codec;
    }
}

TEST(FastModeVideo, FramesAndTheLastFramesLength)
{
    const struct {
        int64_t audioMs, copyEndMs;
        bool copy;
        int64_t endMs, frames;
    } cases[] = {
        {5030, 5042, true, 5042, 6}, // a copied MP3 keeps its last frame's padding
        {5030, 5042, false, 5030, 6},
        {5000, 0, true, 5000, 5},    // a copied AAC: its length
        {1, 0, false, 1, 1},
        {0, 0, false, 1, 1},
        {7200000, 0, false, 7200000, 7200},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FastVideoEndMs(c.audioMs, c.copy, c.copyEndMs), c.endMs) << c.audioMs;
        EXPECT_EQ(FastVideoFrames(c.endMs), c.frames) << c.audioMs;
    }
}

// The clip's frames as ffmpeg times them (setts): frame N at N s in a millisecond time base,
// every one lasting a second but the last, which lasts until the end asked for.
struct FrameTimes {
    int64_t lastFrame = -1, lastMs = -1, otherMs = -1;
};

FrameTimes ReadFrameTimes(const std::vector<std::string>& Arguments)
{
    FrameTimes times;
    const std::string setts = OptionValue(Arguments, "-bsf:v");
    long long lastFrame = 0, lastMs = 0, otherMs = 0;
    char end = 0;
    if (std::sscanf(setts.c_str(), "setts=time_base=1/1000:ts=N*1000:duration=if(eq(N\\,%lld)\\,%lld\\,%lld%c",
                    &lastFrame, &lastMs, &otherMs, &end) == 4 &&
        end == ')')
        times = {lastFrame, lastMs, otherMs};
    return times;
}

TEST(FastMode, TheLastFrameLastsUntilTheEndAsked)
{
    for (const int64_t endMs : {5042, 5000, 3000, 1, 999, 1001, 7200000}) {
        const int64_t frames = FastVideoFrames(endMs);
        for (const auto& args : {FastVideoArguments("/m/v.h264", endMs, "/m/v.mp4"),
                                 FastModeArguments("/m/v.h264", "/m/a.mp3", endMs, true, "/m/o.mp4")}) {
            const FrameTimes times = ReadFrameTimes(args);
            EXPECT_EQ(times.lastFrame, frames - 1) << endMs;
            EXPECT_EQ(times.otherMs, 1000) << endMs;
            EXPECT_EQ(times.lastFrame * 1000 + times.lastMs, endMs) << endMs << ": where the video ends";
            EXPECT_EQ(OptionValue(args, "-video_track_timescale"), "1000") << endMs;
            EXPECT_EQ(OptionValue(args, "-c:v"), "copy") << endMs;
        }
    }
}

// A copied stream goes in as it is; any other is encoded to AAC with time stamps from its
// samples. Only the first audio stream is taken, without the source's tags.
TEST(FastMode, TheAudioIsCopiedOrEncodedWithEvenTimestamps)
{
    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copied" : "encoded");
        const auto alone = FastAudioArguments("/m/a.mp3", copy, "/m/a.m4a");
        const auto joined = FastModeArguments("/m/v.h264", "/m/a.mp3", 3000, copy, "/m/o.mp4");
        for (const auto& args : {alone, joined}) {
            EXPECT_EQ(OptionValue(args, "-c:a"), copy ? "copy" : "aac");
            EXPECT_EQ(OptionValue(args, "-af"), copy ? "(none)" : kEvenAudioTimestamps);
        }
        EXPECT_EQ(OptionValues(alone, "-map"), std::vector<std::string>{"0:a:0"});
        EXPECT_EQ(OptionValue(alone, "-map_metadata"), "-1");
        EXPECT_EQ(alone.back(), "/m/a.m4a");
        EXPECT_EQ(OptionValues(joined, "-i"), (std::vector<std::string>{"/m/v.h264", "/m/a.mp3"}));
        EXPECT_EQ(OptionValues(joined, "-map"), (std::vector<std::string>{"0:v", "1:a:0"}));
        EXPECT_EQ(joined.back(), "/m/o.mp4");
    }
}

} // namespace
} // namespace sonimage::workflow
