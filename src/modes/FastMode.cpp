#include "modes/FastMode.h"

#include "modes/AudioTimestamps.h"
#include "modes/EncodeArguments.h"

#include <algorithm>
#include <cstdio>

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

namespace {

// A raw stream has no times of its own: they are given here, in milliseconds, so the video
// ends on the audio's last millisecond rather than on a whole second after it.
std::string FrameTimes(int64_t EndMs)
{
    const int64_t msPerFrame = 1000 / kFastClipRate.Fps;
    const int64_t lastFrame = FastVideoFrames(EndMs) - 1;
    const int64_t lastMs = EndMs - lastFrame * msPerFrame;
    return "setts=time_base=1/1000:ts=N*" + std::to_string(msPerFrame) + ":duration=if(eq(N\\," +
           std::to_string(lastFrame) + ")\\," + std::to_string(lastMs) + "\\," + std::to_string(msPerFrame) + ")";
}

void AddAudioCodec(std::vector<std::string>& Args, bool CopyAudio)
{
    if (CopyAudio)
        Args.insert(Args.end(), {"-c:a", "copy"});
    else
        Args.insert(Args.end(), {"-af", kEvenAudioTimestamps, "-c:a", "aac", "-b:a", "192k"});
}

// The album's video: each picture decoded once and repeated once a second from its chapter's
// start (so a frame grab anywhere finds the track's picture), the repetitions merged in time
// order; one more frame at the end marks where the audio stops.
std::string FastPicturesGraph(const std::string& Scale, const std::vector<AlbumChapter>& Chapters)
{
    std::string graph, merged;
    for (size_t i = 0; i < Chapters.size(); ++i) {
        const int64_t start = TimelineMs(Chapters[i].StartUs), end = TimelineMs(Chapters[i].EndUs);
        const bool last = i + 1 == Chapters.size();
        const int64_t frames = std::max<int64_t>(1, (end - start + 999) / 1000) + (last ? 1 : 0);
        const std::string times = std::to_string(start) + "+N*1000";
        const std::string label = "[v" + std::to_string(i) + "]";
        graph += std::string("[") + std::to_string(i) + ":v]" + Scale +
                 ":out_color_matrix=bt709:out_range=tv,format=yuv420p,loop=loop=" + std::to_string(frames - 1) +
                 ":size=1:start=0,settb=1/1000,setpts=" +
                 (last ? "min(" + times + "\\," + std::to_string(end) + ")" : times) + label + ";";
        merged += label;
    }
    return graph + merged + "interleave=nb_inputs=" + std::to_string(Chapters.size()) + "[v]";
}

std::string MillisecondsText(int64_t Ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(Ms / 1000), static_cast<long long>(Ms % 1000));
    return text;
}

} // namespace

std::vector<std::string> FastVideoArguments(const fs::path& VideoStream, int64_t EndMs, const fs::path& VideoMp4)
{
    return {"-nostdin", "-v", "error", "-framerate", std::to_string(kFastClipRate.Fps), "-f", "h264", "-i",
            VideoStream.string(), "-map", "0:v", "-c:v", "copy", "-bsf:v", FrameTimes(EndMs),
            "-video_track_timescale", "1000", "-f", "mp4", "-y", VideoMp4.string()};
}

std::vector<std::string> FastAudioArguments(const fs::path& AudioFileName, bool CopyAudio, const fs::path& AudioMp4)
{
    std::vector<std::string> args = {"-nostdin", "-i", AudioFileName.string(), "-map", "0:a:0", "-map_metadata", "-1"};
    AddAudioCodec(args, CopyAudio);
    args.insert(args.end(), {"-f", "mp4", "-y", AudioMp4.string()});
    return args;
}

std::vector<std::string> FastModeArguments(const fs::path& VideoStream, const fs::path& AudioFileName, int64_t EndMs,
                                           bool CopyAudio, const fs::path& Mp4FileName)
{
    // Each input is read on a thread of its own; queues deeper than the default 8 packets
    // spare the threads most of their switches.
    const std::string queue = "1024";
    std::vector<std::string> args = {"-nostdin", "-framerate", std::to_string(kFastClipRate.Fps), "-thread_queue_size",
                                     queue, "-f", "h264", "-i", VideoStream.string(), "-thread_queue_size", queue, "-i",
                                     AudioFileName.string(), "-map", "0:v", "-map", "1:a:0", "-c:v", "copy", "-bsf:v",
                                     FrameTimes(EndMs), "-video_track_timescale", "1000"};
    AddAudioCodec(args, CopyAudio);
    args.insert(args.end(), {"-y", Mp4FileName.string()});
    return args;
}

bool CopiesAudioCodec(const std::string& Codec)
{
    // Kept to what every MP4 player takes as it is.
    return Codec == "mp3" || Codec == "aac";
}

bool CopiesAudioStream(const std::string& Codec, int32_t SampleRate)
{
    return CopiesAudioCodec(Codec) && (Codec != "mp3" || SampleRate >= 16000);
}

AlbumModePart FastAlbumPart(const AlbumRunFiles& Run)
{
    AlbumModePart part;
    for (const fs::path& picture : Run.Pictures)
        part.VideoInputs.insert(part.VideoInputs.end(), {"-f", "image2", "-pattern_type", "none", "-i", picture.string()});
    part.VideoInputCount = Run.Pictures.size();
    part.VideoGraph = FastPicturesGraph(ScaleFilter(Run.SizeIndex), Run.Chapters);
    part.VideoMap = "[v]";
    // A key frame at every chapter's start, so a chapter's seek lands on its picture, and
    // every 30 s as for one song.
    std::string starts;
    for (const AlbumChapter& chapter : Run.Chapters)
        starts += std::string(starts.empty() ? "" : ",") + MillisecondsText(TimelineMs(chapter.StartUs));
    part.OutputOptions = {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "stillimage", "-g", "30",
                          "-force_key_frames", starts, "-vsync", "passthrough", "-colorspace", "bt709",
                          "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"};
    part.OutputOptions.insert(part.OutputOptions.end(), {"-c:a", Run.CopyAudio ? "copy" : "aac"});
    if (!Run.CopyAudio)
        part.OutputOptions.insert(part.OutputOptions.end(), {"-b:a", "192k"});
    return part;
}

} // namespace sonimage::workflow
