// The fast mode: which audio goes in unchanged, where the video ends, and its ffmpeg arguments.
#include "ffmpeg/FFmpegOutput.h"
#include "ffmpeg/RunText.h"
#include "modes/FastMode.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sonimage::workflow {
namespace {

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
    EXPECT_EQ(ArgumentText(FastModeArguments("/m/v.h264", "/m/a b.mp3", 5042, true, "/m/o.mp4")).toStdString(),
              "-nostdin -framerate 1 -thread_queue_size 1024 -f h264 -i /m/v.h264 -thread_queue_size 1024 -i "
              "\"/m/a b.mp3\" -map 0:v -map 1:a:0 -c:v copy -bsf:v "
              "setts=time_base=1/1000:ts=N*1000:duration=if(eq(N\\,5)\\,42\\,1000) -video_track_timescale 1000 "
              "-c:a copy -y /m/o.mp4");
    const auto encoded = FastModeArguments("/m/v.h264", "/m/a.wav", 3000, false, "/m/o.mp4");
    EXPECT_EQ(std::vector<std::string>(encoded.end() - 8, encoded.end()),
              (std::vector<std::string>{"-af", "asetpts=STARTPTS+round(N/SR/TB)", "-c:a", "aac", "-b:a", "192k", "-y",
                                        "/m/o.mp4"}));
    EXPECT_NE(std::find(encoded.begin(), encoded.end(), "setts=time_base=1/1000:ts=N*1000:duration=if(eq(N\\,2)\\,"
                                                        "1000\\,1000)"),
              encoded.end());
}

} // namespace
} // namespace sonimage::workflow
