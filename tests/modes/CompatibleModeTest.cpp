// The compatible mode's audio rate and ffmpeg arguments.
#include "ffmpeg/RunText.h"
#include "modes/CompatibleMode.h"

#include <gtest/gtest.h>

namespace sonimage::workflow {
namespace {

TEST(CompatibleMode, SampleRateAndArguments)
{
    EXPECT_EQ(CompatibleSampleRate(44100), 44100);
    EXPECT_EQ(CompatibleSampleRate(48000), 48000);
    for (const int32_t other : {0, 8000, 22050, 32000, 88200, 96000, 192000})
        EXPECT_EQ(CompatibleSampleRate(other), 48000) << other;
    const auto audio = CompatibleAudioArguments("/m/a.flac", 48000, "/m/a.audio.m4a");
    EXPECT_EQ(ArgumentText(audio).toStdString(),
              "-nostdin -i /m/a.flac -map 0:a:0 -map_metadata -1 -af aformat=channel_layouts=mono|stereo,asetpts=STARTPTS+round(N/SR/TB) -c:a aac -b:a 192k -ar 48000 "
              "-f mp4 -y /m/a.audio.m4a");
    const auto video = CompatibleVideoArguments("/m/v.h264", "/m/v.mp4");
    EXPECT_EQ(ArgumentText(video).toStdString(),
              "-nostdin -v error -framerate 30 -f h264 -i /m/v.h264 -map 0:v -c:v copy -bsf:v setts=ts=N:duration=1 "
              "-video_track_timescale 30 -f mp4 -y /m/v.mp4");
    const auto muxed = CompatibleEncodeArguments("/m/v.mp4", "/m/a.m4a", "/m/o.mp4");
    EXPECT_EQ(ArgumentText(muxed).toStdString(),
              "-nostdin -i /m/v.mp4 -i /m/a.m4a -map 0:v -map 1:a:0 -c copy -video_track_timescale 30 -movflags "
              "+faststart -y /m/o.mp4");
}

} // namespace
} // namespace sonimage::workflow
