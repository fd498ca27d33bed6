#include "workflow/FastModeVideo.h"

#include "workflow/AudioTimestamps.h"

#include <algorithm>

namespace sonimage::workflow {
namespace fs = std::filesystem;

int64_t FastVideoEndMs(int64_t AudioMs, bool CopyAudio, int64_t CopyEndMs)
{
    return std::max<int64_t>(CopyAudio ? std::max(AudioMs, CopyEndMs) : AudioMs, 1);
}

int64_t FastVideoFrames(int64_t EndMs)
{
    const int64_t msPerFrame = 1000 / kFastClipRate.Fps;
    return std::max<int64_t>((EndMs + msPerFrame - 1) / msPerFrame, 1);
}

std::vector<std::string> FastModeArguments(const fs::path& VideoStream, const fs::path& AudioFileName, int64_t EndMs,
                                           bool CopyAudio, const fs::path& Mp4FileName)
{
    const int64_t msPerFrame = 1000 / kFastClipRate.Fps;
    const int64_t lastFrame = FastVideoFrames(EndMs) - 1;
    const int64_t lastMs = EndMs - lastFrame * msPerFrame;
    // A raw stream has no times of its own: they are given here, in milliseconds, so the video
    // ends on the audio's last millisecond rather than on a whole second after it.
    const std::string times = "setts=time_base=1/1000:ts=N*" + std::to_string(msPerFrame) + ":duration=if(eq(N\\," +
                              std::to_string(lastFrame) + ")\\," + std::to_string(lastMs) + "\\," +
                              std::to_string(msPerFrame) + ")";
    // Each input is read on a thread of its own; queues deeper than the default 8 packets
    // spare the threads most of their switches (a 2-hour talk's copy takes a third less time).
    const std::string queue = "1024";
    std::vector<std::string> args = {"-nostdin", "-framerate", std::to_string(kFastClipRate.Fps), "-thread_queue_size",
                                     queue, "-f", "h264", "-i", VideoStream.string(), "-thread_queue_size", queue, "-i",
                                     AudioFileName.string(), "-map", "0:v", "-map", "1:a:0", "-c:v", "copy", "-bsf:v",
                                     times, "-video_track_timescale", "1000"};
    if (CopyAudio)
        args.insert(args.end(), {"-c:a", "copy"});
    else
        args.insert(args.end(), {"-af", kEvenAudioTimestamps, "-c:a", "aac", "-b:a", "192k"});
    args.insert(args.end(), {"-y", Mp4FileName.string()});
    return args;
}

} // namespace sonimage::workflow
