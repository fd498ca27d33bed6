#include "app/cli/CancelSignals.h"
#include "app/cli/Commands.h"
#include "app/cli/ComposeOptions.h"
#include "app/cli/Usage.h"
#include "app/cli/EncodeFiles.h"
#include "app/cli/FrontCover.h"
#include "app/cli/Json.h"
#include "app/cli/QtApplication.h"
#include "base/TextCodecs.h"
#include "workflow/BlankPicture.h"
#include "workflow/EncodingJob.h"
#include "workflow/FFmpegLookup.h"
#include "workflow/FFmpegOutput.h"
#include "workflow/Fonts.h"
#include "workflow/Settings.h"
#include "workflow/TagTransfer.h"
#include "workflow/TitleComposition.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace sonimage::app::cli {
using namespace sonimage::workflow;
namespace fs = std::filesystem;

namespace {


// The job's progress on standard error: a bar redrawn in place on a terminal, a line every
// tenth otherwise (logs, pipes).
class ProgressDisplay {
public:
    explicit ProgressDisplay(std::string Name) : FName(std::move(Name)), FTerminal(isatty(STDERR_FILENO) == 1)
    {
        if (FName.size() > 32)
            FName = "..." + FName.substr(FName.size() - 29);
    }
    ~ProgressDisplay() { Close(); }

    void State(int State)
    {
        if (State == jsProbing)
            Show("reading the audio");
        else if (State == jsEncoding)
            Show("encoding");
        else if (State == jsCancelling)
            Show("cancelling");
    }
    // The job empties its bar once the MP4 is finished; the terminal keeps showing how far
    // the encode got, so a finished file never reads 0% after 100%.
    void Progress(int Position)
    {
        FPosition = std::max(FPosition, Position);
        if (FTerminal)
            Draw();
    }
    // The job sets the bar, then the time remaining: a plain line waits for the second.
    void Status(const QString& Text)
    {
        FStatus = Text.toStdString();
        if (FTerminal) {
            Draw();
        } else if (FPosition / 100 > FLastTenth) {
            FLastTenth = FPosition / 100;
            std::fprintf(stderr, "%s: %d%% %s\n", FName.c_str(), FPosition / 10, FStatus.c_str());
        }
    }
    void Close()
    {
        if (FTerminal && FDrawn)
            std::fputs("\r\033[K", stderr);
        FDrawn = false;
    }

private:
    void Show(const char* Phase)
    {
        FPhase = Phase;
        if (FTerminal)
            Draw();
        else
            std::fprintf(stderr, "%s: %s\n", FName.c_str(), Phase);
    }
    void Draw()
    {
        constexpr int kWidth = 30;
        const int filled = std::clamp(FPosition, 0, 1000) * kWidth / 1000;
        std::string bar(static_cast<size_t>(filled), '#');
        bar.append(static_cast<size_t>(kWidth - filled), '-');
        std::fprintf(stderr, "\r\033[K%s [%s] %3d%% %s", FName.c_str(), bar.c_str(), FPosition / 10,
                     FStatus.empty() ? FPhase.c_str() : FStatus.c_str());
        std::fflush(stderr);
        FDrawn = true;
    }

    std::string FName;
    bool FTerminal;
    bool FDrawn = false;
    int FPosition = 0;
    int FLastTenth = 0;
    std::string FPhase, FStatus;
};

const char* OutcomeName(EncodingOutcome Outcome)
{
    switch (Outcome) {
    case EncodingOutcome::Finished: return "finished";
    case EncodingOutcome::Terminated: return "cancelled";
    case EncodingOutcome::FFmpegMissing: return "ffmpeg-missing";
    default: return "failed";
    }
}

struct FileReport {
    std::string Input, Output;
    int64_t Mp3Length = 0;
    std::u16string Title, Artist, Comment;
    double Seconds = 0;
    std::string Result = "failed";
    std::string Reason;
    bool Fast = false;
};

void PrintJson(const FileReport& r)
{
    std::printf("{\"input\": %s, \"output\": %s, \"duration\": %.3f, \"title\": %s, \"artist\": %s, \"comment\": %s, "
                "\"seconds\": %.3f, \"result\": %s, \"reason\": %s, \"mode\": \"%s\"}\n",
                JsonString(r.Input).c_str(), JsonString(r.Output).c_str(), static_cast<double>(r.Mp3Length) / 1000.0,
                JsonString(r.Title).c_str(), JsonString(r.Artist).c_str(), JsonString(r.Comment).c_str(), r.Seconds,
                JsonString(r.Result).c_str(), JsonString(r.Reason).c_str(), r.Fast ? "fast" : "normal");
    std::fflush(stdout);
}

} // namespace

void ReportFFmpegMissing(const char* Command, const std::vector<std::string>& Searched)
{
    std::fprintf(stderr, "sonimage %s: ffmpeg was not found. Looked for:\n", Command);
    for (const std::string& place : Searched)
        std::fprintf(stderr, "  %s\n", place.c_str());
    std::fprintf(stderr, "Install it (Debian, Ubuntu): sudo apt-get install ffmpeg\n"
                         "or put an ffmpeg program beside sonimage.\n");
}

int EncodeAudioFiles(const EncodeOptions& Options)
{
    const char* command = Options.Command;
    {
        const FFmpegLookup lookup = FindFFmpeg();
        if (!lookup.Program) {
            std::vector<std::string> searched;
            for (const fs::path& place : lookup.Searched)
                searched.push_back(place.string());
            ReportFFmpegMissing(command, searched);
            return 1;
        }
    }

    // The saved choices are the defaults; the options change this run only.
    TSetup setup;
    LoadSetup(setup);
    ApplyComposeOptions(Options.Compose, setup);
    if (Options.Font) {
        setup.FontName = base::DecodeUtf8(*Options.Font);
        if (!IsScreenFontName(setup.FontName))
            std::fprintf(stderr, "sonimage %s: font '%s' is not installed; drawn in the face that replaces it\n",
                         command, Options.Font->c_str());
    }

    std::optional<imaging::TQVBitmap> image;
    if (Options.Image) {
        image.emplace();
        try {
            LoadPictureFile(*Options.Image, *image);
            if (image->Empty())
                throw std::runtime_error("no picture in it");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "sonimage %s: cannot read the picture '%s': %s\n", command, Options.Image->c_str(),
                         e.what());
            return 2;
        }
    }

    EncodingJob job;
    CancelSignals cancelSignals;
    QObject::connect(&cancelSignals, &CancelSignals::Cancelled, &job, &EncodingJob::Cancel);
    int exitCode = 0;

    for (const std::string& audio : Options.AudioFiles) {
        if (cancelSignals.Caught())
            break;
        QElapsedTimer timer;
        timer.start();
        FileReport report;
        report.Input = audio;
        report.Fast = Options.Fast || setup.FastEncode == 1;
        const std::string name = fs::path(audio).filename().string();

        std::error_code ec;
        const auto tags = fs::is_regular_file(audio, ec) ? ImportTags(audio) : std::nullopt;
        if (!tags) {
            std::fprintf(stderr, "sonimage %s: cannot read '%s': no such file\n", command, audio.c_str());
            report.Reason = "no such file";
            exitCode = std::max(exitCode, 2);
            if (Options.Json)
                PrintJson(report);
            continue;
        }
        EncodingJobInput input;
        input.Mp3FileName = audio;
        input.Size = setup.Size;
        input.FastEncode = Options.Fast || setup.FastEncode == 1;
        input.Title = Options.Title ? base::DecodeUtf8(*Options.Title) : tags->Title;
        input.Artist = Options.Artist ? base::DecodeUtf8(*Options.Artist) : tags->Artist;
        input.Comment = Options.Comment ? base::DecodeUtf8(*Options.Comment) : tags->Comment;
        if (Options.Out)
            input.Mp4FileName = *Options.Out;
        report.Title = input.Title;
        report.Artist = input.Artist;
        report.Comment = input.Comment;

        // The title picture as the window composes it.
        imaging::TQVBitmap source, fitted;
        if (image)
            source = *image;
        else if (!LoadFrontCover(audio, source))
            source = BlankPicture(setup);
        FitToVideoSize(source, fitted, setup);
        ComposeTitleImage(fitted, input.DstBitmap, setup, input.Title, input.Artist, input.Comment);

        ProgressDisplay display(name);
        bool ended = false;
        EncodingJobResult result;
        QEventLoop loop;
        QObject context;
        QObject::connect(&job, &EncodingJob::StateChanged, &context, [&](int state) { display.State(state); });
        QObject::connect(&job, &EncodingJob::Progress, &context, [&](int position) { display.Progress(position); });
        QObject::connect(&job, &EncodingJob::Status, &context, [&](const QString& text) { display.Status(text); });
        QObject::connect(&job, &EncodingJob::Ended, &context, [&](const EncodingJobResult& r) {
            result = r;
            ended = true;
            loop.quit();
        });
        job.Encode(std::move(input));
        if (!ended)
            loop.exec();
        display.Close();

        report.Output = result.Mp4FileName.string();
        report.Mp3Length = result.Mp3Length;
        report.Seconds = static_cast<double>(timer.elapsed()) / 1000.0;
        report.Result = OutcomeName(result.Outcome);
        report.Reason = result.Reason.toStdString();
        switch (result.Outcome) {
        case EncodingOutcome::Finished:
            if (!Options.Json)
                std::printf("%s -> %s (%s, %.1f s%s)\n", audio.c_str(), report.Output.c_str(),
                            base::EncodeUtf8(FormatTimeHMS(static_cast<int32_t>(report.Mp3Length))).c_str(),
                            report.Seconds,
                            !result.Fast ? "" : result.AudioCopied ? ", fast, audio copied" : ", fast, audio encoded to AAC");
            break;
        case EncodingOutcome::Terminated:
            std::fprintf(stderr, "sonimage %s: %s: cancelled; no MP4 written\n", command, audio.c_str());
            exitCode = std::max(exitCode, 1);
            break;
        case EncodingOutcome::FFmpegMissing:
            ReportFFmpegMissing(command, {});
            exitCode = std::max(exitCode, 1);
            break;
        case EncodingOutcome::Failed:
            std::fprintf(stderr, "sonimage %s: %s: %s\n", command, audio.c_str(), report.Reason.c_str());
            exitCode = std::max(exitCode, 1);
            break;
        }
        if (Options.Json)
            PrintJson(report);
        std::fflush(stdout);
    }
    if (cancelSignals.Caught())
        return 128 + cancelSignals.Caught();
    return exitCode;
}

int RunEncodeCommand(const CommandArgs& Args)
{
    const Arguments args =
        ParseArguments(Args, {"image", "size", "fit", "text-colour", "font", "title", "artist", "comment", "out"},
                       {"json", "fast"});
    if (args.Positional.empty())
        throw UsageError(UsageLine("encode"));
    EncodeOptions options;
    options.AudioFiles = args.Positional;
    options.Image = args.Value("image");
    options.Compose = ParseComposeOptions(args);
    options.Font = args.Value("font");
    options.Title = args.Value("title");
    options.Artist = args.Value("artist");
    options.Comment = args.Value("comment");
    options.Out = args.Value("out");
    options.Json = args.Has("json");
    options.Fast = args.Has("fast");
    if (options.AudioFiles.size() > 1) {
        for (const char* name : {"title", "artist", "comment", "out"})
            if (args.Has(name))
                throw UsageError(std::string("--") + name + " needs exactly one audio file");
    }
    if (options.Image && imaging::PictureKindOf(*options.Image) == imaging::TPictureKind::None)
        throw UsageError("cannot read '" + *options.Image +
                         "': unknown picture extension (jpg, jpeg, png, bmp, tga, psd, webp)");

    QtApplication application;
    return EncodeAudioFiles(options);
}

} // namespace sonimage::app::cli
