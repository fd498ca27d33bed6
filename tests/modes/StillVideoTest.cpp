// The still clip: how many frames cover a song, the clip's arguments, and its frames repeated
// to the length asked.
#include "modes/StillVideo.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sonimage::workflow {
namespace {

using namespace sonimage::test;

TEST(StillVideo, FramesThatCoverTheAudioAndTheClipsArguments)
{
    // The frames that cover the audio, at most one more.
    const struct {
        int64_t ms, frames;
    } lengths[] = {{0, 1}, {1, 1}, {33, 1}, {34, 2}, {1000, 30}, {1001, 31}, {3000, 90}, {240000, 7200},
                   {359999999, 10799999 + 1}};
    for (const auto& l : lengths) {
        EXPECT_EQ(StillVideoFrames(l.ms), l.frames) << l.ms;
        EXPECT_GE(l.frames * 1000, l.ms * 30) << l.ms;
        EXPECT_LT((l.frames - 1) * 1000, std::max<int64_t>(l.ms, 1) * 30) << l.ms;
    }
    // The clip is one GOP at most, from the picture scaled once.
    const auto clip = StillClipArguments("/m/t.png", 7200, 1080, 1920, "/m/c.h264");
    EXPECT_NE(std::find(clip.begin(), clip.end(),
                        "scale=1080:1920:out_color_matrix=bt709:out_range=tv,format=yuv420p,loop=loop=149:size=1:start=0"),
              clip.end());
    const auto shortClip = StillClipArguments("/m/t.png", 45, 1280, 720, "/m/c.h264");
    EXPECT_NE(std::find(shortClip.begin(), shortClip.end(),
                        "scale=1280:720:out_color_matrix=bt709:out_range=tv,format=yuv420p,loop=loop=44:size=1:start=0"),
              shortClip.end());
}

// The clip's frames repeated: whole clips, then the first frames of one more.
TEST(StillVideo, RepeatsTheClipsFramesToTheLengthAsked)
{
    TempDir dir;
    // Three access units, the first with a 4-byte start code and a parameter set, an
    // emulation-prevented 00 00 03 01 inside one, bytes in front of the first delimiter.
    const std::string junk("\x00\x00\x01\x0C\xFF", 5);
    const std::string au1("\x00\x00\x00\x01\x09\xF0\x00\x00\x00\x01\x67\x64\x00\x00\x01\x65\x88", 17);
    const std::string au2("\x00\x00\x01\x09\x30\x00\x00\x01\x41\x9A\x00\x00\x03\x01", 14);
    const std::string au3("\x00\x00\x01\x09\x30\x00\x00\x01\x41\x9B", 10);
    WriteFileBytes(dir / "clip.h264", junk + au1 + au2 + au3);
    const std::string clip = au1 + au2 + au3;
    EXPECT_EQ(AccessUnits(junk + clip).size(), 3u);
    const struct {
        int64_t frames;
        std::string stream;
    } cases[] = {{1, au1}, {2, au1 + au2}, {3, clip}, {4, clip + au1}, {8, clip + clip + au1 + au2}};
    for (const auto& c : cases) {
        ASSERT_FALSE(RepeatStillClip(dir / "clip.h264", c.frames, dir / "out.h264")) << c.frames;
        EXPECT_EQ(ReadFileBytes(dir / "out.h264"), c.stream) << c.frames;
    }
    WriteFileBytes(dir / "empty.h264", "\x00\x00\x01\x65");
    EXPECT_TRUE(RepeatStillClip(dir / "empty.h264", 3, dir / "out.h264"));
}

} // namespace
} // namespace sonimage::workflow
