// ffmpeg's video-only and audio-only MP4s joined in process.
#include "formats/mp4/Mp4TrackJoin.h"
#include "support/Ffprobe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace sonimage::formats {
namespace {

using namespace sonimage::test;
namespace fs = std::filesystem;

// ffmpeg's video-only and audio-only MP4s joined in process: both tracks, the moov in front,
// every media byte as it was; anything else is refused and leaves no output behind.
TEST(Mp4TrackJoin, JoinsOneVideoAndOneAudioTrackOrRefuses)
{
    TempDir dir;
    RunFfmpeg({"-f", "lavfi", "-i", "testsrc=s=160x90:r=30:d=2", "-c:v", "libx264", "-f", "mp4", (dir / "v.mp4").string()});
    RunFfmpeg({"-f", "lavfi", "-i", "sine=d=2.5", "-c:a", "aac", "-f", "mp4", (dir / "a.mp4").string()});
    RunFfmpeg({"-i", (dir / "v.mp4").string(), "-i", (dir / "a.mp4").string(), "-c", "copy", (dir / "both.mp4").string()});
    const auto md5 = [](const fs::path& file, const char* stream) {
        return RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", stream, "-f", "md5", "-"})
            .Output;
    };
    ASSERT_EQ(JoinVideoAndAudio(dir / "v.mp4", dir / "a.mp4", dir / "out.mp4"), "");
    EXPECT_EQ(md5(dir / "out.mp4", "0:v"), md5(dir / "v.mp4", "0:v"));
    EXPECT_EQ(md5(dir / "out.mp4", "0:a"), md5(dir / "a.mp4", "0:a"));
    EXPECT_EQ(Ffprobe(dir / "out.mp4", {"-show_entries", "format=duration:stream=codec_type", "-of", "csv=p=0"}),
              "video\naudio\n2.500000\n");
    const std::string bytes = ReadFileBytes(dir / "out.mp4");
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));

    WriteFileBytes(dir / "text.mp4", "not an MP4 at all");
    const struct {
        const char* what;
        fs::path video, audio;
    } refused[] = {{"two tracks in one input", dir / "v.mp4", dir / "both.mp4"},
                   {"not an MP4", dir / "text.mp4", dir / "a.mp4"},
                   {"no such file", dir / "missing.mp4", dir / "a.mp4"}};
    for (const auto& r : refused) {
        EXPECT_NE(JoinVideoAndAudio(r.video, r.audio, dir / "refused.mp4"), "") << r.what;
        EXPECT_FALSE(fs::exists(dir / "refused.mp4")) << r.what;
    }
}

} // namespace
} // namespace sonimage::formats
