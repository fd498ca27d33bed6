#pragma once
// How a song's length is found, in the song job and the album job alike: its MPEG frames
// counted, else the length its container states where that can be trusted, else measured by
// decoding it with ffmpeg.
#include "formats/mpeg/MpegAudioLength.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sonimage::workflow {

struct SongLengthPlan {
    enum class Way { Counted, Stated, Measure };
    Way How = Way::Measure;
    // The frame walk of an MPEG audio file (Found); its length when How is Counted.
    formats::MpegAudioLength Frames;
    // What the walk found, when the log should say it (the stream changes, the walk stopped).
    std::string Summary;
    // An MPEG audio file measured: why its frame count was not taken.
    std::string WhyMeasured;
};

// The plan for AudioFile once ffmpeg's probe named its container (Format, "mp3" for MPEG
// audio). StatedUsable: the caller trusts the length the probe read from the container.
SongLengthPlan PlanSongLength(const std::filesystem::path& AudioFile, std::string_view Format, bool StatedUsable);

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
