#include "modes/CompatibleMode.h"

#include "modes/AudioTimestamps.h"
#include "modes/StillVideo.h"


namespace sonimage::workflow {
namespace fs = std::filesystem;

int32_t CompatibleSampleRate(int32_t SourceRate)
{
    return SourceRate == 44100 || SourceRate == 48000 ? SourceRate : 48000;
}

std::vector<std::string> CompatibleAudioArguments(const fs::path& AudioFileName, int32_t SampleRate,
                                                  const fs::path& AudioStreamFile)
{
    return {"-nostdin", "-i", AudioFileName.string(), "-map", "0:a:0", "-map_metadata", "-1", "-af",
            std::string("aformat=channel_layouts=mono|stereo,") + kEvenAudioTimestamps,
            "-c:a", "aac", "-b:a", "192k", "-ar", std::to_string(SampleRate), "-f", "mp4", "-y",
            AudioStreamFile.string()};
}

std::vector<std::string> CompatibleVideoArguments(const fs::path& VideoStream, const fs::path& VideoMp4)
{
    return {"-nostdin", "-v", "error", "-framerate", std::to_string(kStillVideoFps), "-f", "h264", "-i",
            VideoStream.string(), "-map", "0:v", "-c:v", "copy",
            // A raw stream has no times of its own: frame N starts at N/30 s, in a track whose
            // time scale counts frames, so no rounding drifts over hours.
            "-bsf:v", "setts=ts=N:duration=1", "-video_track_timescale", std::to_string(kStillVideoFps), "-f", "mp4",
            "-y", VideoMp4.string()};
}

std::vector<std::string> CompatibleEncodeArguments(const fs::path& VideoMp4, const fs::path& AudioFileName,
                                                   const fs::path& Mp4FileName)
{
    return {"-nostdin", "-i", VideoMp4.string(), "-i", AudioFileName.string(), "-map", "0:v", "-map", "1:a:0",
            "-c", "copy", "-video_track_timescale", std::to_string(kStillVideoFps), "-movflags", "+faststart", "-y",
            Mp4FileName.string()};
}

AlbumModePart CompatibleAlbumPart(const AlbumRunFiles& Run)
{
    AlbumModePart part;
    part.VideoInputs = {"-framerate", std::to_string(kStillVideoFps), "-f", "h264", "-i", Run.Video.string()};
    part.VideoInputCount = 1;
    part.VideoMap = "0:v";
    // Frame N at N/30 s in a track whose time scale counts frames, as for one song.
    part.OutputOptions = {"-c:v", "copy", "-bsf:v", "setts=ts=N:duration=1", "-video_track_timescale",
                          std::to_string(kStillVideoFps), "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"};
    return part;
}

} // namespace sonimage::workflow
