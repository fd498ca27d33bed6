// The time of the reports ffmpeg writes while it encodes audio alone.
#include "base/TextCodecs.h"
#include "ffmpeg/AudioProgress.h"
#include "ffmpeg/FFmpegOutput.h"

#include <gtest/gtest.h>

namespace sonimage::workflow {
namespace {

TEST(AudioProgress, ReadsTheTimeOfAnAudioOnlyReport)
{
    const struct {
        const char16_t* line;
        int64_t ms;
    } lines[] = {
        {u"size=     473kB time=00:00:20.01 bitrate= 193.7kbits/s speed=70.3x    ", 20010},
        {u"size=       0kB time=00:00:00.00 bitrate=N/A speed=N/A    ", 0},
        {u"size=  165000kB time=01:59:58.47 bitrate= 187.8kbits/s speed=25.6x", 7198470},
        {u"size=N/A time=N/A bitrate=N/A speed=N/A", -1},
        {u"size=     473kB time=00:00:2", -1},
        // The video runs' report keeps its own pattern.
        {u"frame=   30 fps=0.0 q=-1.0 size=     256kB time=00:00:01.00 bitrate=2096.5kbits/s", -1},
        {u"  Duration: 00:00:20.03, start: 0.025057, bitrate: 128 kb/s", -1},
    };
    for (const auto& l : lines)
        EXPECT_EQ(ParseAudioOnlyProgressTime(l.line), l.ms) << base::EncodeUtf8(l.line);
    EXPECT_EQ(ParseProgressTime(lines[0].line), -1);
}

} // namespace
} // namespace sonimage::workflow
