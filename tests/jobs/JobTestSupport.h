#pragma once
// The jobs suites' helpers: running the encoding job on a real file in one mode, what ffmpeg
// and ffprobe say of the result, and Chromium playing it.
#include "imaging/QVBitmap.h"
#include "jobs/AlbumJob.h"
#include "jobs/EncodingJob.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sonimage::test {

// A picture at a video size: blue across, green down, a touch of red; smooth, so a frame of
// the video matches it closely.
imaging::TQVBitmap PatternPicture(int Size);

// A song's job: Audio in Mode at Size over PatternPicture, its MP4 beside it.
workflow::EncodingJobInput SongOf(const std::filesystem::path& Audio, workflow::EncodingMode Mode, int Size = 3);
// Encodes Audio into Mp4 in Mode at Size over PatternPicture and waits for the job's end.
workflow::EncodingJobResult EncodeInMode(const std::filesystem::path& Audio, const std::filesystem::path& Mp4,
                                         workflow::EncodingMode Mode, int Size = 3);
// An album of these tracks at Size, each over PatternPicture; its mode and MP4 left to the caller.
workflow::AlbumJobInput AlbumOf(const std::vector<std::filesystem::path>& Tracks, int Size = 3);

// The durations of the first audio stream's packets, in its time base, in file order.
std::vector<int64_t> AudioPacketDurations(const std::filesystem::path& Media);
// Each packet of the first video stream, in file order.
struct VideoPacket {
    double Seconds = 0; // its presentation time
    bool Key = false;
};
std::vector<VideoPacket> VideoPackets(const std::filesystem::path& Mp4);
// The first frame at or after Seconds (empty: the picture file itself) as 8-bit RGB; the
// video read as BT.709 in limited range.
std::string RgbFrame(const std::filesystem::path& Media, double Seconds = -1);
// The peak signal-to-noise ratio of two RGB pictures of the same size, in dB.
double Psnr(const std::string& A, const std::string& B);

// An Ogg Vorbis song by oggenc whose clicks make Vorbis switch between its block sizes.
void MakeClickingOgg(const std::filesystem::path& File, double Seconds);

// What Debian's Chromium did with an MP4 played from a page over HTTP (fixtures/
// play_in_chromium.py): its report, one line of JSON, and the numbers in it (NaN when missing).
struct ChromiumReport {
    bool Played = false; // the page saw the video play on past 2.2 s
    std::string Text;    // the report, or what the script said when it failed
    double Number(const std::string& Key) const;
};
bool ChromiumInstalled();
ChromiumReport PlayInChromium(const std::filesystem::path& Mp4);

} // namespace sonimage::test
