// The standard mode's ffmpeg arguments.
#include "ffmpeg/RunText.h"
#include "modes/StandardMode.h"

#include <gtest/gtest.h>

namespace sonimage::workflow {
namespace {

TEST(StandardMode, EncodeArguments)
{
    EXPECT_EQ(ArgumentText(StandardEncodeArguments("/m/a_quorvel20240131_235959.jpg", "/m/a.mp3", 225120, 0,
                                                   "/m/a.partial-x.mp4"))
                  .toStdString(),
              "-loop 1 -framerate 1499/50 -f image2 -pattern_type none -i /m/a_quorvel20240131_235959.jpg -i /m/a.mp3 -c:v h264 -c:a mp2 "
              "-t 00:03:45.120 -vf scale=1280:720 -af asetpts=STARTPTS+round(N/SR/TB) -y -pix_fmt yuv420p -r 29.98 /m/a.partial-x.mp4");
    EXPECT_EQ(StandardEncodeArguments("/m/x y.jpg", "/m/-a\".mp3", 3030, 3, "/m/o.mp4"),
              (std::vector<std::string>{"-loop", "1", "-framerate", "1499/50", "-f", "image2", "-pattern_type", "none", "-i", "/m/x y.jpg", "-i",
                                        "/m/-a\".mp3", "-c:v", "h264", "-c:a", "mp2", "-t", "00:00:03.030", "-vf",
                                        "scale=426:240", "-af", "asetpts=STARTPTS+round(N/SR/TB)", "-y", "-pix_fmt", "yuv420p", "-r", "29.98", "/m/o.mp4"}));
}

} // namespace
} // namespace sonimage::workflow
