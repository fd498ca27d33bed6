// The compatible mode's audio rate and what its ffmpeg runs take and keep.
#include "ArgumentLists.h"
#include "modes/AudioTimestamps.h"
#include "modes/CompatibleMode.h"

#include <gtest/gtest.h>

namespace sonimage::workflow {
namespace {

using namespace sonimage::test;

TEST(CompatibleMode, TheAudioIsEncodedAt44Or48kHz)
{
    EXPECT_EQ(CompatibleSampleRate(44100), 44100);
    EXPECT_EQ(CompatibleSampleRate(48000), 48000);
    for (const int32_t other : {0, 8000, 22050, 32000, 88200, 96000, 192000})
        EXPECT_EQ(CompatibleSampleRate(other), 48000) << other;
}

// The audio alone: the first audio stream at the rate chosen, mono kept and more channels made
// stereo, time stamps from the samples, none of the source's tags.
TEST(CompatibleMode, TheAudioRunTakesTheFirstStreamAtTheRateChosen)
{
    for (const int32_t rate : {44100, 48000}) {
        const auto args = CompatibleAudioArguments("/m/a b.flac", rate, "/m/a.audio.m4a");
        EXPECT_EQ(OptionValues(args, "-i"), std::vector<std::string>{"/m/a b.flac"});
        EXPECT_EQ(OptionValues(args, "-map"), std::vector<std::string>{"0:a:0"});
        EXPECT_EQ(OptionValue(args, "-ar"), std::to_string(rate));
        EXPECT_EQ(OptionValue(args, "-c:a"), "aac");
        EXPECT_EQ(OptionValue(args, "-af"), std::string("aformat=channel_layouts=mono|stereo,") + kEvenAudioTimestamps);
        EXPECT_EQ(OptionValue(args, "-map_metadata"), "-1");
        EXPECT_EQ(args.back(), "/m/a.audio.m4a");
    }
}

// The repeated clip copied, frame N at N/30 s in a track that counts frames; then the video and
// the audio copied into one MP4 with the moov in front.
TEST(CompatibleMode, TheVideoIsCopiedAt30FpsAndJoinedWithTheMoovInFront)
{
    const auto video = CompatibleVideoArguments("/m/v.h264", "/m/v.mp4");
    EXPECT_LT(OptionAt(video, "-framerate"), OptionAt(video, "-i"));
    EXPECT_EQ(OptionValue(video, "-framerate"), "30");
    EXPECT_EQ(OptionValue(video, "-c:v"), "copy");
    EXPECT_EQ(OptionValue(video, "-bsf:v"), "setts=ts=N:duration=1");
    EXPECT_EQ(OptionValue(video, "-video_track_timescale"), "30");
    EXPECT_EQ(video.back(), "/m/v.mp4");

    const auto joined = CompatibleEncodeArguments("/m/v.mp4", "/m/a.m4a", "/m/o.mp4");
    EXPECT_EQ(OptionValues(joined, "-i"), (std::vector<std::string>{"/m/v.mp4", "/m/a.m4a"}));
    EXPECT_EQ(OptionValues(joined, "-map"), (std::vector<std::string>{"0:v", "1:a:0"}));
    EXPECT_EQ(OptionValue(joined, "-c"), "copy");
    EXPECT_EQ(OptionValue(joined, "-movflags"), "+faststart");
    EXPECT_EQ(joined.back(), "/m/o.mp4");
}

} // namespace
} // namespace sonimage::workflow
