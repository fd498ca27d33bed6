#pragma once
// Reading ffmpeg's report lines, and the time texts of the job.
#include <cstdint>
#include <string>
#include <string_view>

namespace sonimage::workflow {

// "  Duration: HH:MM:SS.cc" at the start of the line (exactly two spaces): the time in
// milliseconds, or -1.
int64_t ParseDuration(std::u16string_view Line);
// A line starting "frame=" with a "time=HH:MM:SS.cc" (the last one counts): the time in
// milliseconds, or -1.
int64_t ParseProgressTime(std::u16string_view Line);
// A stream line "  Stream #0:0...: Audio: mp3, 44100 Hz, ...": the codec name ("mp3"), or
// empty for any other line.
std::string ParseAudioCodec(std::u16string_view Line);
// The same stream line's sample rate ("44100 Hz"), or 0 for any other line.
int32_t ParseAudioSampleRate(std::u16string_view Line);

// "Input #0, mp3, from '...':": the container's name as ffmpeg gives it ("mp3", "flac",
// "mov,mp4,m4a,3gp,3g2,mj2"), or empty for any other line.
std::string ParseInputFormat(std::u16string_view Line);
// Whether the line is ffmpeg's warning that the duration is a guess from the bit rate.
bool IsEstimatedDurationWarning(std::u16string_view Line);
// Whether the line is one of ffmpeg's messages that says what went wrong ("[mp4 @ 0x1] track 1:
// muxing mp3 at 8000hz is not standard", "...: No such file or directory"); not a report line,
// and not the closing "Conversion failed!", which names no cause.
bool NamesACause(std::u16string_view Line);
// ffmpeg's "    Last message repeated N times", which says nothing of its own.
bool IsRepeatNote(std::u16string_view Line);
// "out_time_us=N" of ffmpeg's -progress report: N microseconds, or -1 for any other line.
int64_t ParseProgressOutTimeUs(std::u16string_view Line);

// HH:MM:SS.mmm (ffmpeg's duration argument) and HH:MM:SS (the time remaining). Parts are
// cut by truncating division with at least two digits (milliseconds three); hours may have
// more, and a negative part is printed with its minus sign.
std::u16string FormatTimeMs(int32_t Ms);
std::u16string FormatTimeHMS(int32_t Ms);

} // namespace sonimage::workflow
