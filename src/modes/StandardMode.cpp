#include "modes/StandardMode.h"

#include "base/TextCodecs.h"
#include "ffmpeg/FFmpegOutput.h"
#include "modes/AudioTimestamps.h"
#include "modes/EncodeArguments.h"
#include "settings/Settings.h"


namespace sonimage::workflow {
namespace fs = std::filesystem;

std::vector<std::string> StandardEncodeArguments(const fs::path& JpegFileName, const fs::path& AudioFileName,
                                                 int64_t AudioLength, int32_t SizeIndex, const fs::path& Mp4FileName)
{
    // The picture enters at the output's own rate, so -t cuts the video on its own frames: it
    // then ends within one frame after the audio (at 25 frames a second it moved in 40 ms steps).
    return {"-loop", "1", "-framerate", "1499/50", "-f", "image2", "-pattern_type", "none", "-i", JpegFileName.string(),
            "-i", AudioFileName.string(), "-c:v", "h264", "-c:a", "mp2",
            "-t", base::EncodeUtf8(FormatTimeMs(static_cast<int32_t>(AudioLength))),
            "-vf", ScaleFilter(SizeIndex),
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

AlbumModePart StandardAlbumPart(const AlbumRunFiles& Run)
{
    AlbumModePart part;
    part.VideoInputs = {"-f", "concat", "-safe", "0", "-i", Run.Video.string()};
    part.VideoInputCount = 1;
    // Frames at 29.98 fps made in the graph and counted, so the video ends within one frame
    // after the audio: ffmpeg's own -r and -t round the end by up to two frames.
    const int64_t endUs = Run.Chapters.empty() ? 0 : Run.Chapters.back().EndUs;
    const int64_t frames = (endUs * 1499 + 50000000 - 1) / 50000000;
    part.VideoGraph = "[0:v]" + ScaleFilter(Run.SizeIndex) + ",format=yuv420p,fps=1499/50,trim=end_frame=" +
                      std::to_string(frames) + "[v]";
    part.VideoMap = "[v]";
    part.OutputOptions = {"-c:v", "h264", "-r", "29.98", "-c:a", "mp2"};
    return part;
}

} // namespace sonimage::workflow
