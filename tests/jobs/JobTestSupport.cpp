#include "JobTestSupport.h"

#include "settings/Settings.h"
#include "support/TestSupport.h"
#include "support/qt/QtEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace sonimage::test {
namespace fs = std::filesystem;
using namespace sonimage::workflow;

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

EncodingJobResult EncodeInMode(const fs::path& Audio, const fs::path& Mp4, EncodingMode Mode, int Size)
{
    EnsureQtApplication();
    EncodingJob job;
    EncodingJobResult result;
    bool ended = false;
    QObject::connect(&job, &EncodingJob::Ended, [&](const EncodingJobResult& r) {
        result = r;
        ended = true;
    });
    EncodingJobInput input;
    input.AudioFileName = Audio;
    input.Mp4FileName = Mp4;
    input.SizeIndex = Size;
    input.DstBitmap = PatternPicture(Size);
    input.Title = u"Title";
    input.Mode = Mode;
    if (job.Encode(std::move(input)))
        RunEventsUntil([&] { return ended; });
    return result;
}

std::vector<int64_t> AudioPacketDurations(const fs::path& Media)
{
    const auto r = RunProcess({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                               "packet=duration", "-of", "csv=p=0", Media.string()});
    std::vector<int64_t> durations;
    std::istringstream lines(r.Output);
    // A packet with side data has more fields behind its duration.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            durations.push_back(std::atoll(line.c_str()));
    return durations;
}

double ProbedSeconds(const fs::path& Media, const std::string& Entry)
{
    std::vector<std::string> args{"ffprobe", "-v", "error"};
    if (Entry == "format") {
        args.insert(args.end(), {"-show_entries", "format=duration"});
    } else {
        args.insert(args.end(), {"-select_streams", Entry, "-show_entries", "stream=duration"});
    }
    args.insert(args.end(), {"-of", "default=nw=1:nk=1", Media.string()});
    return std::atof(RunProcess(args).Output.c_str());
}

std::string RgbFrame(const fs::path& Media, double Seconds)
{
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-v", "error"};
    if (Seconds >= 0)
        argv.insert(argv.end(), {"-ss", std::to_string(Seconds)});
    argv.insert(argv.end(), {"-i", Media.string(), "-frames:v", "1", "-vf",
                             Seconds >= 0 ? "scale=in_color_matrix=bt709:in_range=tv,format=rgb24" : "format=rgb24",
                             "-f", "rawvideo", "-"});
    return RunProcess(argv).Output;
}

double Psnr(const std::string& A, const std::string& B)
{
    if (A.size() != B.size() || A.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < A.size(); ++i) {
        const double d = double(uint8_t(A[i])) - double(uint8_t(B[i]));
        sum += d * d;
    }
    const double mse = sum / double(A.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

void MakeClickingOgg(const fs::path& File, double Seconds)
{
    TempDir scratch;
    const fs::path wav = scratch / "clicks.wav";
    RunFfmpeg({"-f", "lavfi", "-i",
               "aevalsrc='if(lt(mod(t,0.5),0.02),0.8*sin(2*PI*3000*t),0.01*sin(2*PI*220*t))':s=44100:d=" +
                   std::to_string(Seconds),
               "-ac", "2", wav.string()});
    const auto r = RunProcess({"oggenc", "-Q", wav.string(), "-o", File.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
}

} // namespace sonimage::test
