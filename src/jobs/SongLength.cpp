#include "jobs/SongLength.h"

#include "ffmpeg/FFmpegOutput.h"
#include "modes/AudioTimestamps.h"

#include <system_error>

namespace sonimage::workflow {
namespace fs = std::filesystem;

namespace {

QString Utf16Text(std::u16string_view Value)
{
    return QString::fromUtf16(Value.data(), static_cast<qsizetype>(Value.size()));
}

} // namespace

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
