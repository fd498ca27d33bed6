#pragma once
// Reading a song's audio and measuring its length by decoding it with ffmpeg.
#include <QString>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sonimage::workflow {

// The audio as ffmpeg is to read it: the file, or only its first AudioEnd bytes when tags
// follow the audio (a large APE tag is otherwise decoded as audio, and ffmpeg gives up).
std::filesystem::path AudioInputUpTo(const std::filesystem::path& AudioFile, int64_t AudioEnd);

// ffmpeg's arguments that decode the first audio stream to nothing, its time stamps made from
// the samples decoded: its progress report's last out_time_us is then the audio's length.
std::vector<std::string> LengthMeasureArguments(const std::filesystem::path& AudioFileName);

// One line of that run: its time goes to MeasuredUs. The report's other key=value lines are
// dropped; any other line (an error) is returned, trimmed, for the log.
QString ReadMeasureLine(std::u16string_view Line, int64_t& MeasuredUs);

} // namespace sonimage::workflow
