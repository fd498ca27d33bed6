/*
 * Encodes audio files to MP4 one after another and reports on each as text or as a JSON line.
 * RunEncodeCommand turns arguments into EncodeOptions and creates the Qt application;
 * EncodeAudioFiles does the work and serves the demo too. One project, with its settings and
 * picture, is shared by all the files, while texts, output path and report are made anew for each.
 * A bad file does not stop the ones after it, but an unreadable picture, a missing ffmpeg or a
 * caught signal ends the run.
 */
#include "app/cli/CancelSignals.h"
#include "app/cli/Commands.h"
#include "app/cli/ComposeOptions.h"
#include "app/cli/EncodeFiles.h"
#include "app/cli/JobReport.h"
#include "app/cli/Json.h"
#include "app/cli/QtApplication.h"
#include "app/cli/RunSettings.h"
#include "app/cli/Usage.h"
#include "app/cli/VideoOutput.h"
#include "base/TextCodecs.h"
#include "ffmpeg/FFmpegOutput.h"
#include "project/VideoProject.h"
#include "settings/EncodingMode.h"
#include "settings/MediaTypes.h"
#include "settings/Settings.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace sonimage::app::cli {
using namespace sonimage::workflow;
namespace fs = std::filesystem;

namespace {

// What is known about one file so far. The default Result is "failed", so a file refused before
// encoding needs only a Reason. AudioLength is in milliseconds, Seconds is the time spent.
struct FileReport {
    std::string Input, Output;
    int64_t AudioLength = 0;
    std::u16string Title, Artist, Comment;
    double Seconds = 0;
    std::string Result = "failed";
    std::string Reason;
    EncodingMode Mode = EncodingMode::Standard;
};

// One object per line, flushed at once so that a reading program can follow the files as they
// finish. AudioLength 61500 is printed as 61.500.
void PrintJson(const FileReport& r)
{
    std::printf("{\"input\": %s, \"output\": %s, \"duration\": %.3f, \"title\": %s, \"artist\": %s, \"comment\": %s, "
                "\"seconds\": %.3f, \"result\": %s, \"reason\": %s, \"mode\": \"%s\"}\n",
                JsonString(r.Input).c_str(), JsonString(r.Output).c_str(), static_cast<double>(r.AudioLength) / 1000.0,
                JsonString(r.Title).c_str(), JsonString(r.Artist).c_str(), JsonString(r.Comment).c_str(), r.Seconds,
                JsonString(r.Result).c_str(), JsonString(r.Reason).c_str(), EncodingModeWord(r.Mode));
    std::fflush(stdout);
}

} // namespace

// Shared by the encode, album and demo commands, which pass their own name for the message.
void ReportFFmpegMissing(const char* Command, const std::vector<std::string>& Searched)
{
    std::fprintf(stderr, "sonimage %s: ffmpeg was not found. Looked for:\n", Command);
    for (const std::string& place : Searched)
        std::fprintf(stderr, "  %s\n", place.c_str());
    std::fprintf(stderr, "Install it (Debian, Ubuntu): sudo apt-get install ffmpeg\n"
                         "or put an ffmpeg program beside sonimage.\n");
}

// Needs a live Qt application, which the caller provides. The result is the highest code met
// across the files, so one unreadable input gives 2 even if later files succeed; a caught signal
// replaces it.
int EncodeAudioFiles(const EncodeOptions& Options)
{
    const char* command = Options.Command;
    // The saved choices are the defaults; the options change this run only.
    TSetup setup = RunSettings(command, Options.Compose.Size, Options.Font);
    ApplyComposeOptions(Options.Compose, setup);
    VideoProject project(setup);
    if (Options.Mode)
        project.SetMode(*Options.Mode);
    // The picture serves every file, so failing to read it ends the run before the first one.
    if (Options.Image) {
        try {
            project.SetPictureFile(*Options.Image);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "sonimage %s: cannot read the picture '%s': %s\n", command, Options.Image->c_str(),
                         e.what());
            return 2;
        }
    }

    // Installed once around the whole loop, so a signal between two files is caught as well.
    CancelSignals cancelSignals;
    QObject::connect(&cancelSignals, &CancelSignals::Cancelled, &project.Job(), &EncodingJob::Cancel);
    int exitCode = 0;

    for (const std::string& audio : Options.AudioFiles) {
        // Cancelling stops the current job; this check keeps the remaining files from starting.
        if (cancelSignals.Caught())
            break;
        QElapsedTimer timer;
        timer.start();
        FileReport report;
        report.Input = audio;
        // Set before any refusal so that its JSON line names the right mode; the outcome of a job
        // doesn't change it.
        report.Mode = project.Mode();

        // Refusals before any work: an input ffmpeg would only fail on, a place the MP4
        // cannot go.
        const auto refuse = [&](int Code, const std::string& Reason) {
            std::fprintf(stderr, "sonimage %s: %s\n", command, Reason.c_str());
            report.Reason = Reason;
            // The worse code is kept: 2 followed by 1 stays 2.
            exitCode = std::max(exitCode, Code);
            if (Options.Json)
                PrintJson(report);
        };
        const auto tags = project.SetAudioFile(audio);
        // No tags object means the file could not be found. The terminal message names the path,
        // while the report carries only the short reason, since its input field already has the
        // path.
        if (!tags) {
            std::fprintf(stderr, "sonimage %s: cannot read '%s': no such file\n", command, audio.c_str());
            report.Reason = "no such file";
            exitCode = std::max(exitCode, 2);
            if (Options.Json)
                PrintJson(report);
            continue;
        }
        std::error_code ec;
        // The size is asked for only if this is a regular file. With an error code file_size
        // doesn't throw but returns the largest value, so a failed query isn't mistaken for an
        // empty file.
        if (fs::is_regular_file(audio, ec) && fs::file_size(audio, ec) == 0) {
            refuse(2, "cannot read '" + audio + "': the file is empty");
            continue;
        }
        // Without --out the MP4 takes the audio file's path with the extension .mp4.
        const fs::path mp4 = VideoOutputPath(Options.Out ? fs::path(*Options.Out) : fs::path(),
                                             ReplaceExtension(audio, ".mp4"));
        report.Output = mp4.string();
        if (const auto problem = VideoOutputProblem(mp4, {audio})) {
            refuse(1, *problem);
            continue;
        }
        // The tags are the starting point, and each option that is present replaces one text, even
        // with an empty string. The note about the file name appears only when no --title
        // overrides it.
        TitleTexts texts{tags->Title, tags->Artist, tags->Comment};
        if (Options.Title)
            texts.Title = base::DecodeUtf8(*Options.Title);
        else if (tags->TitleFromFileName)
            std::fprintf(stderr, "%s: No title in the tags: the file name is used\n",
                         fs::path(audio).filename().string().c_str());
        if (Options.Artist)
            texts.Artist = base::DecodeUtf8(*Options.Artist);
        if (Options.Comment)
            texts.Comment = base::DecodeUtf8(*Options.Comment);
        // Copied before the move into Compose below, which may leave texts empty.
        report.Title = texts.Title;
        report.Artist = texts.Artist;
        report.Comment = texts.Comment;
        project.Compose(std::move(texts));

        QStringList searched;
        // Compose has to come first, since the lambda passes only the output path. It starts the
        // job for this file, and searched collects the places reported if ffmpeg is missing.
        const EncodingJobResult result =
            RunWithProgress<EncodingJobResult>(project.Job(), fs::path(audio).filename().string(), searched, [&] {
                project.Encode(mp4);
            });
        report.Output = result.Mp4FileName.string();
        report.AudioLength = result.AudioLength;
        report.Seconds = static_cast<double>(timer.elapsed()) / 1000.0;
        report.Result = OutcomeName(result.Outcome);
        report.Reason = result.Reason.toStdString();
        switch (result.Outcome) {
        case EncodingOutcome::Finished:
            // With JSON this line is dropped, because both would go to stdout.
            if (!Options.Json) {
                // The default mode goes unsaid; the others name themselves and what became of the audio.
                const std::string mode = result.Mode == EncodingMode::Standard
                                             ? std::string()
                                             : std::string(", ") + EncodingModeWord(result.Mode) +
                                                   (result.AudioCopied ? ", audio copied" : ", audio encoded to AAC");
                std::printf("%s -> %s (%s, %.1f s%s)\n", audio.c_str(), report.Output.c_str(),
                            base::EncodeUtf8(FormatTimeHMS(static_cast<int32_t>(report.AudioLength))).c_str(),
                            report.Seconds, mode.c_str());
            }
            break;
        case EncodingOutcome::Terminated:
            std::fprintf(stderr, "sonimage %s: %s: cancelled; no MP4 written\n", command, audio.c_str());
            exitCode = std::max(exitCode, 1);
            break;
        // Returns from inside the loop, so the report is printed here and not by the common line
        // below the switch.
        case EncodingOutcome::FFmpegMissing: {
            std::vector<std::string> places;
            for (const QString& place : searched)
                places.push_back(place.toStdString());
            ReportFFmpegMissing(command, places);
            if (Options.Json)
                PrintJson(report);
            // Every further file would meet the same answer.
            return 1;
        }
        case EncodingOutcome::Failed:
            std::fprintf(stderr, "sonimage %s: %s: %s\n", command, audio.c_str(), report.Reason.c_str());
            // A song ffmpeg cannot read is an unreadable input, as a missing one is.
            exitCode = std::max(exitCode, result.InputUnreadable ? 2 : 1);
            break;
        }
        // Finished, cancelled and failed files all reach this point, each giving exactly one line.
        if (Options.Json)
            PrintJson(report);
        std::fflush(stdout);
    }
    // Takes precedence over codes gathered from the files: SIGINT (2) gives 130, even if the files
    // before it failed.
    if (cancelSignals.Caught())
        return 128 + cancelSignals.Caught();
    return exitCode;
}

int RunEncodeCommand(const CommandArgs& Args)
{
    const Arguments args =
        ParseArguments(Args, {"image", "size", "fit", "text-colour", "font", "title", "artist", "comment", "out", "mode"},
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
    options.Mode = ParseModeOption(args);
    // These four describe a single video, so with several files they would give each one the same
    // text or output. Has tests presence, so an empty value is refused as well.
    if (options.AudioFiles.size() > 1) {
        for (const char* name : {"title", "artist", "comment", "out"})
            if (args.Has(name))
                throw UsageError(std::string("--") + name + " needs exactly one audio file");
    }
    RequireMediaKinds(options.AudioFiles, options.Image);

    // Created after all the argument checks, so a usage error never starts Qt, and kept alive
    // until encoding returns.
    QtApplication application;
    return EncodeAudioFiles(options);
}

} // namespace sonimage::app::cli
