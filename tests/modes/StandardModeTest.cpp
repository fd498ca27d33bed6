// The standard mode's ffmpeg arguments: the picture looped as one file at 29.98 fps, scaled to
// the video size, and the stop that covers the audio.
#include "ArgumentLists.h"
#include "modes/AudioTimestamps.h"
#include "modes/StandardMode.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

namespace sonimage::workflow {
namespace {

using namespace sonimage::test;

// A name ffmpeg would read as a numbered sequence, blanks, a quote and a leading dash: each
// path stays one entry, and the picture is looped as the one file it names.
TEST(StandardMode, ThePictureIsLoopedAsOneFileAtTheOutputsRate)
{
    const auto args = StandardEncodeArguments("/m/%03d [x].jpg", "/m/-a\".mp3", 3030, 3, "/m/o.mp4");
    EXPECT_EQ(OptionValues(args, "-i"), (std::vector<std::string>{"/m/%03d [x].jpg", "/m/-a\".mp3"}));
    const size_t picture = OptionAt(args, "-i");
    for (const auto& [option, value] : {std::pair{"-loop", "1"}, {"-framerate", "1499/50"}, {"-pattern_type", "none"}}) {
        EXPECT_LT(OptionAt(args, option), picture) << option << " is no option of the picture's input";
        EXPECT_EQ(OptionValue(args, option), value) << option;
    }
    EXPECT_EQ(OptionValue(args, "-r"), "29.98");
    EXPECT_EQ(OptionValue(args, "-c:v"), "h264");
    EXPECT_EQ(OptionValue(args, "-c:a"), "mp2");
    EXPECT_EQ(OptionValue(args, "-af"), kEvenAudioTimestamps);
    EXPECT_EQ(args.back(), "/m/o.mp4");
}

TEST(StandardMode, ThePictureIsScaledToTheChosenVideoSize)
{
    for (int32_t size = 0; size < kVideoSizeCount; ++size) {
        const auto args = StandardEncodeArguments("/m/t.jpg", "/m/a.mp3", 1000, size, "/m/o.mp4");
        EXPECT_EQ(OptionValue(args, "-vf"), "scale=" + std::to_string(VideoSizes[size].Width) + ":" +
                                                std::to_string(VideoSizes[size].Height))
            << size;
    }
}

// ffmpeg stops at -t, given to the millisecond.
TEST(StandardMode, TheVideoStopsWhereItIsTold)
{
    const struct {
        int64_t ms;
        const char* stop;
    } cases[] = {{3030, "00:00:03.030"}, {225120, "00:03:45.120"}, {3600001, "01:00:00.001"}, {0, "00:00:00.000"}};
    for (const auto& c : cases)
        EXPECT_EQ(OptionValue(StandardEncodeArguments("/m/t.jpg", "/m/a.mp3", c.ms, 0, "/m/o.mp4"), "-t"), c.stop)
            << c.ms;
}

// The stop the job gives: the end of the first frame at 29.98 fps (1499/50) that covers the
// audio, so the video ends within one frame after the sound and the audio is never cut short.
TEST(StandardMode, TheStopIsTheEndOfTheFirstFrameThatCoversTheAudio)
{
    for (int64_t ms = 0; ms <= 70000; ms += ms < 3000 ? 1 : 997) {
        const int64_t stop = EncodeStopMs(ms);
        const int64_t frames = stop * 1499 / 50000; // the whole frames up to the stop
        // The stop is where the last of them ends, rounded up to a millisecond.
        ASSERT_LT(stop * 1499 - frames * 50000, 1499) << ms;
        // They cover the audio; one frame less would not.
        ASSERT_GE(frames * 50000, ms * 1499) << ms;
        ASSERT_TRUE(frames == 0 || (frames - 1) * 50000 < ms * 1499) << ms;
    }
    EXPECT_EQ(EncodeStopMs(3000), 3003); // 90 frames end at 3002.001 ms
}

} // namespace
} // namespace sonimage::workflow
