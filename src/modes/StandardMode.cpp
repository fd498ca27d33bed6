#include "modes/StandardMode.h"

#include "base/TextCodecs.h"
#include "ffmpeg/FFmpegOutput.h"
#include "modes/AudioTimestamps.h"
#include "settings/Settings.h"


namespace sonimage::workflow {
namespace fs = std::filesystem;

std::vector<std::string> StandardEncodeArguments(const fs::path& JpegFileName, const fs::path& Mp3FileName,
                                                 int64_t Mp3Length, int32_t Size, const fs::path& Mp4FileName)
{
    const TVideoSize video = VideoSizeAt(Size);
    // The picture enters at the output's own rate, so -t cuts the video on its own frames: it
    // then ends within one frame after the audio (at 25 frames a second it moved in 40 ms steps).
    return {"-loop", "1", "-framerate", "1499/50", "-f", "image2", "-pattern_type", "none", "-i", JpegFileName.string(),
            "-i", Mp3FileName.string(), "-c:v", "h264", "-c:a", "mp2",
            "-t", base::EncodeUtf8(FormatTimeMs(static_cast<int32_t>(Mp3Length))),
            "-vf", "scale=" + std::to_string(video.Width) + ":" + std::to_string(video.Height),
            "-af", kEvenAudioTimestamps,
            "-y", "-pix_fmt", "yuv420p", "-r", "29.98", Mp4FileName.string()};
}

int64_t EncodeStopMs(int64_t AudioMs)
{
    // The looped picture enters at 29.98 (1499/50) frames a second, and a stop keeps the frames
    // that start at least half a frame before it. The stop is the end of the first frame that
    // covers the audio, so the video ends within one frame after the sound and the audio, cut
    // there too, is never cut short.
    const int64_t frames = (AudioMs * 1499 + 49999) / 50000;
    return (frames * 50000 + 1498) / 1499;
}

} // namespace sonimage::workflow
