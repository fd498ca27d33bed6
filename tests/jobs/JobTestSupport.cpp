/*
 * Makes inputs for the encoding jobs, runs them, and turns what outside tools print into values a
 * test can compare. Pictures and songs are generated, so no media is stored; a job's input starts
 * from PatternPicture, and EncodeInMode drives a job through Qt's event loop to its end. The
 * measuring helpers start a process for each call and parse its text or raw bytes. They share no
 * state, so tests may call them in any order.
 */
#include "JobTestSupport.h"

#include "settings/Settings.h"
#include "support/Ffprobe.h"
#include "support/SongRecipes.h"
#include "support/TestSupport.h"
#include "support/qt/QtEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace sonimage::test {
namespace fs = std::filesystem;
using namespace sonimage::workflow;

// Size indexes VideoSizes unchecked, so it must be a valid index. Blue and green are the low byte
// of x and y: column 255 has blue 255 and column 256 starts again at 0.
imaging::TQVBitmap PatternPicture(int Size)
{
    imaging::TQVBitmap picture;
    picture.SetSize(VideoSizes[Size].Width, VideoSizes[Size].Height);
    for (int y = 0; y < picture.Height(); ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x) {
            row[4 * x] = static_cast<uint8_t>(x);
            row[4 * x + 1] = static_cast<uint8_t>(y);
            row[4 * x + 2] = 200;
            row[4 * x + 3] = 255;
        }
    }
    return picture;
}

EncodingJobInput SongOf(const fs::path& Audio, EncodingMode Mode, int Size)
{
    EncodingJobInput input;
    input.AudioFileName = Audio;
    input.SizeIndex = Size;
    input.DstBitmap = PatternPicture(Size);
    input.Mode = Mode;
    return input;
}

EncodingJobResult EncodeInMode(const fs::path& Audio, const fs::path& Mp4, EncodingMode Mode, int Size)
{
    EncodingJob job;
    EncodingJobResult result;
    bool ended = false;
    // Connected before Encode, so an end signalled during that call is caught too. If Encode
    // returns false nothing is waited for, and the caller gets the default-built result.
    QObject::connect(&job, &EncodingJob::Ended, [&](const EncodingJobResult& r) {
        result = r;
        ended = true;
    });
    EncodingJobInput input = SongOf(Audio, Mode, Size);
    input.Mp4FileName = Mp4;
    input.Title = u"Title";
    if (job.Encode(std::move(input)))
        RunEventsUntil([&] { return ended; });
    return result;
}

AlbumJobInput AlbumOf(const std::vector<fs::path>& Tracks, int Size)
{
    AlbumJobInput input;
    for (const fs::path& file : Tracks) {
        AlbumTrack track;
        track.AudioFile = file;
        track.TitlePicture = PatternPicture(Size);
        track.ChapterTitle = u"Track";
        input.Tracks.push_back(std::move(track));
    }
    input.SizeIndex = Size;
    return input;
}

// atoll stops at the first character that is no digit, so extra fields behind a comma are ignored;
// a row without a leading number counts as 0.
std::vector<int64_t> AudioPacketDurations(const fs::path& Media)
{
    std::vector<int64_t> durations;
    // A packet with side data has more fields behind its duration.
    for (const std::string& row : ProbeRows(Media, "packet=duration", "a:0"))
        durations.push_back(std::atoll(row.c_str()));
    return durations;
}

std::vector<VideoPacket> VideoPackets(const fs::path& Mp4)
{
    std::vector<VideoPacket> packets;
    // A row such as "2.000000,K__" gives 2 seconds and a key frame: atof stops at the comma, and K
    // counts only as the first flag.
    for (const std::string& row : ProbeRows(Mp4, "packet=pts_time,flags", "v:0"))
        packets.push_back({std::atof(row.c_str()), row.find(",K") != std::string::npos});
    return packets;
}

std::string RgbFrame(const fs::path& Media, double Seconds)
{
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error"};
    if (Seconds >= 0)
        argv.insert(argv.end(), {"-ss", std::to_string(Seconds)});
    argv.insert(argv.end(), {"-i", Media.string(), "-frames:v", "1", "-vf",
                             Seconds >= 0 ? "scale=in_color_matrix=bt709:in_range=tv,format=rgb24" : "format=rgb24",
                             "-f", "rawvideo", "-"});
    // The exit code is not looked at: a failed run shows as missing bytes, which Psnr scores 0 for
    // their size.
    return RunProcess(argv).Output;
}

double Psnr(const std::string& A, const std::string& B)
{
    if (A.size() != B.size() || A.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < A.size(); ++i) {
        // Through uint8_t because char may be signed: byte 200 would otherwise count as -56.
        const double d = double(uint8_t(A[i])) - double(uint8_t(B[i]));
        sum += d * d;
    }
    const double mse = sum / double(A.size());
    // Equal pictures would divide by zero, so they score 99. A difference of 1 in every byte gives
    // about 48 dB.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

void MakeClickingOgg(const fs::path& File, double Seconds)
{
    TempDir scratch;
    const fs::path wav = scratch / "clicks.wav";
    // A 20 ms burst at 3 kHz every half second over a faint 220 Hz tone: 4 seconds hold 8 bursts.
    // The inner quotes keep the expression's commas from splitting the filter graph.
    RunFfmpeg({"-f", "lavfi", "-i",
               "aevalsrc='if(lt(mod(t,0.5),0.02),0.8*sin(2*PI*3000*t),0.01*sin(2*PI*220*t))':s=44100:d=" +
                   std::to_string(Seconds),
               "-ac", "2", wav.string()});
    const auto r = RunProcess({"oggenc", "-Q", wav.string(), "-o", File.string()});
    // A fatal failure here leaves only this function; the calling test runs on.
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
}

bool ChromiumInstalled() { return RunProcess({"sh", "-c", "command -v chromium"}).ExitCode == 0; }

ChromiumReport PlayInChromium(const fs::path& Mp4)
{
    const fs::path script = fs::path(__FILE__).parent_path() / "fixtures/play_in_chromium.py";
    const ProcessResult r =
        RunProcess({"python3", script.string(), Mp4.parent_path().string(), Mp4.filename().string()});
    ChromiumReport report;
    report.Text = r.ExitCode == 0 ? r.Output : r.Output + r.Errors;
    // The match is exact, including the space after the colon, so the script's JSON formatting
    // matters.
    report.Played = r.ExitCode == 0 && r.Output.find("\"reason\": \"played\"") != std::string::npos;
    return report;
}

double ChromiumReport::Number(const std::string& Key) const { return JsonNumber(Text, Key); }

} // namespace sonimage::test
