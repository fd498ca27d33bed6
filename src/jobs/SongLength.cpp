#include "jobs/SongLength.h"

#include "ffmpeg/FFmpegOutput.h"
#include "jobs/JobBase.h"
#include "modes/AudioTimestamps.h"

#include <system_error>

namespace sonimage::workflow {
namespace fs = std::filesystem;

SongLengthPlan PlanSongLength(const fs::path& AudioFile, std::string_view Format, bool StatedUsable)
{
    SongLengthPlan plan;
    if (Format != "mp3") {
        plan.How = StatedUsable ? SongLengthPlan::Way::Stated : SongLengthPlan::Way::Measure;
        return plan;
    }
    plan.Frames = formats::MeasureMpegAudioFile(AudioFile);
    const formats::MpegAudioLength& counted = plan.Frames;
    if (counted.Found && (counted.StreamChanges || !counted.ReachedEnd))
        plan.Summary = counted.Summary();
    // A walk that stopped short may have missed frames: such a file is decoded.
    if (counted.Found && counted.DurationMs() > 0 && counted.ReachedEnd)
        plan.How = SongLengthPlan::Way::Counted;
    else if (counted.Found)
        plan.WhyMeasured = "the frame count may be short";
    else
        plan.WhyMeasured = "the MPEG frames could not be counted (" + counted.Reason + ")";
    return plan;
}

fs::path AudioInputUpTo(const fs::path& AudioFile, int64_t AudioEnd)
{
    std::error_code ec;
    const auto size = fs::file_size(AudioFile, ec);
    if (ec || AudioEnd <= 0 || static_cast<uintmax_t>(AudioEnd) >= size)
        return AudioFile;
    // ffmpeg's subfile protocol takes the path after ",:" as it stands; it is absolute, so no
    // part of it reads as a protocol.
    return "subfile,,start,0,end," + std::to_string(AudioEnd) + ",,:" + AudioFile.string();
}

std::vector<std::string> LengthMeasureArguments(const fs::path& AudioFileName)
{
    // Time stamps from the samples counted, as the encode lays them: a chained Ogg's stamps
    // jump at every link, and the measure must end where the encoded audio will.
    return {"-nostdin", "-v", "error", "-i", AudioFileName.string(), "-map", "0:a:0", "-af", kEvenAudioTimestamps,
            "-f", "null", "-progress", "pipe:1", "-nostats", "-"};
}

QString ReadMeasureLine(std::u16string_view Line, int64_t& MeasuredUs)
{
    if (const int64_t us = ParseProgressOutTimeUs(Line); us >= 0)
        MeasuredUs = us;
    else if (Line.find(u'=') == std::u16string_view::npos && !Line.empty())
        return Utf16Text(Line).trimmed();
    return {};
}

} // namespace sonimage::workflow
