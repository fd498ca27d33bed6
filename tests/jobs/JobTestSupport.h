#pragma once
// Running the encoding job on a real file in one mode, and what ffprobe says of the result:
// shared by the suites that hold each mode's MP4 to the audio it was made from.
#include "imaging/QVBitmap.h"
#include "jobs/EncodingJob.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sonimage::test {

// A picture at a video size: blue across, green down, a touch of red; smooth, so a frame of
// the video matches it closely.
imaging::TQVBitmap PatternPicture(int Size);

// Encodes Audio into Mp4 in Mode at Size over PatternPicture and waits for the job's end.
workflow::EncodingJobResult EncodeInMode(const std::filesystem::path& Audio, const std::filesystem::path& Mp4,
                                         workflow::EncodingMode Mode, int Size = 3);

// The durations of the first audio stream's packets, in its time base, in file order.
std::vector<int64_t> AudioPacketDurations(const std::filesystem::path& Media);
// ffprobe's duration of the container (Entry "format") or of the stream ("v:0", "a:0"), in seconds.
double ProbedSeconds(const std::filesystem::path& Media, const std::string& Entry);
// The first frame at or after Seconds (empty: the picture file itself) as 8-bit RGB; the
// video read as BT.709 in limited range.
std::string RgbFrame(const std::filesystem::path& Media, double Seconds = -1);
// The peak signal-to-noise ratio of two RGB pictures of the same size, in dB.
double Psnr(const std::string& A, const std::string& B);

// An Ogg Vorbis song by oggenc whose clicks make Vorbis switch between its block sizes.
void MakeClickingOgg(const std::filesystem::path& File, double Seconds);

} // namespace sonimage::test
