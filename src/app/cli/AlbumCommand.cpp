// "sonimage album": several tracks into one MP4 with a chapter per track, through the
// workflow's AlbumProject; the chapter list is printed as video sites read it.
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
#include "project/AlbumProject.h"
#include "settings/EncodingMode.h"

#include <QElapsedTimer>

#include <cstdio>
#include <filesystem>

namespace sonimage::app::cli {
using namespace sonimage::workflow;
namespace fs = std::filesystem;

namespace {

// Turns microseconds into decimal seconds with three places: 1500000 becomes "1.500". The text
// goes into the JSON unquoted, so it has to stay a bare number.
std::string Seconds(int64_t Us)
{
    // The longest int64_t value gives 18 characters ("-9223372036854.776"), so 32 are enough.
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(Us) / 1e6);
    return text;
}

// Writes the whole result as one JSON object on one line of stdout. Times arrive in microseconds,
// while Elapsed is already in seconds.
void PrintJson(const AlbumJobResult& Result, const std::u16string& Title, const std::u16string& Artist,
               double Elapsed)
{
    std::string chapters;
    // The separator depends on whether the text is still empty, so the first chapter gets none and
    // an empty chapter list leaves "[]".
    for (const AlbumChapter& chapter : Result.Chapters)
        chapters += std::string(chapters.empty() ? "" : ", ") + "{\"start\": " + Seconds(chapter.StartUs) +
                    ", \"end\": " + Seconds(chapter.EndUs) + ", \"title\": " + JsonString(chapter.Title) + "}";
    // JsonString supplies the quotes for its values, so those places use a bare %s; only the mode
    // word is quoted in the format. The temporaries behind each c_str() live until this call ends.
    // FailedTrack counts from zero and is printed from one: 0 becomes 1, and a negative value
    // becomes null.
    std::printf("{\"output\": %s, \"title\": %s, \"artist\": %s, \"duration\": %s, \"seconds\": %.3f, "
                "\"result\": %s, \"reason\": %s, \"failed_track\": %s, \"mode\": \"%s\", \"audio_copied\": %s, "
                "\"chapters\": [%s], \"description\": %s}\n",
                JsonString(Result.Mp4FileName.string()).c_str(), JsonString(Title).c_str(),
                JsonString(Artist).c_str(), Seconds(Result.LengthUs).c_str(), Elapsed,
                JsonString(OutcomeName(Result.Outcome)).c_str(), JsonString(Result.Reason.toStdString()).c_str(),
                Result.FailedTrack < 0 ? "null" : std::to_string(Result.FailedTrack + 1).c_str(),
                EncodingModeWord(Result.Mode), Result.AudioCopied ? "true" : "false", chapters.c_str(),
                JsonString(DescriptionLines(Result.Chapters)).c_str());
    std::fflush(stdout);
}

} // namespace

// Arguments are checked before the Qt application exists, so bad usage ends early through
// UsageError. The exit code is 0 for a finished album, 2 for an unreadable picture or track, 128
// plus the signal number after a caught signal, and 1 for the other failures.
int RunAlbumCommand(const CommandArgs& Args)
{
    const Arguments args = ParseArguments(
        Args, {"image", "out", "mode", "size", "fit", "text-colour", "font", "title", "artist"}, {"json"});
    if (args.Positional.empty())
        throw UsageError(UsageLine("album"));
    const auto image = args.Value("image");
    RequireMediaKinds(args.Positional, image);
    const ComposeOptions compose = ParseComposeOptions(args);
    const auto mode = ParseModeOption(args);

    QtApplication application;
    TSetup setup = RunSettings("album", compose.Size, args.Value("font"));
    ApplyComposeOptions(compose, setup);
    AlbumProject project(setup);
    // Without --mode the project keeps the mode it was constructed with.
    if (mode)
        project.SetMode(*mode);
    if (image) {
        try {
            project.SetPictureFile(*image);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "sonimage album: cannot read the picture '%s': %s\n", image->c_str(), e.what());
            return 2;
        }
    }
    project.SetTracks(std::vector<fs::path>(args.Positional.begin(), args.Positional.end()));
    // Presence decides, not content: "--title=" gives an empty title and does not fall back to the
    // default. The title chosen here also feeds the default file name below.
    const std::u16string title = args.Value("title") ? base::DecodeUtf8(*args.Value("title")) : project.DefaultTitle();
    const std::u16string artist =
        args.Value("artist") ? base::DecodeUtf8(*args.Value("artist")) : project.DefaultArtist();

    // Settled before any work: a folder as --out takes the album's default name inside it.
    const fs::path mp4 = VideoOutputPath(args.Value("out") ? fs::path(*args.Value("out")) : fs::path(),
                                         project.DefaultMp4FileName(title));
    if (const auto problem =
            VideoOutputProblem(mp4, std::vector<fs::path>(args.Positional.begin(), args.Positional.end()))) {
        std::fprintf(stderr, "sonimage album: %s\n", problem->c_str());
        return 1;
    }

    // Connected before the job starts, and alive until the function returns, because Caught() is
    // still needed for the exit code.
    CancelSignals cancelSignals;
    QObject::connect(&cancelSignals, &CancelSignals::Cancelled, &project.Job(), &AlbumJob::Cancel);
    QElapsedTimer timer;
    timer.start();
    QStringList searched;
    // The lambda starts the job and captures title, artist and mp4 by reference, so they must
    // outlive this call. The searched list is read again below if ffmpeg is missing.
    const AlbumJobResult result = RunWithProgress<AlbumJobResult>(project.Job(), "album", searched, [&] {
        project.Encode(title, artist, mp4);
    });
    const double elapsed = static_cast<double>(timer.elapsed()) / 1000.0;
    // Printed for every outcome that gets this far, including failures. The messages below go to
    // stderr, so stdout holds only the JSON object.
    if (args.Has("json"))
        PrintJson(result, title, artist, elapsed);
    switch (result.Outcome) {
    case EncodingOutcome::Finished: {
        // The default mode goes unsaid; the fast one says what became of the audio.
        const std::string mode =
            result.Mode == EncodingMode::Standard
                ? std::string()
                : std::string(", ") + EncodingModeWord(result.Mode) +
                      (result.Mode != EncodingMode::Fast ? ""
                       : result.AudioCopied              ? ", MP3 frames copied"
                                                         : ", audio encoded to AAC");
        // LengthUs is divided down to milliseconds for FormatTimeHMS: 61500000 becomes 61500. The
        // summary uses stderr because stdout carries the chapter list or the JSON.
        std::fprintf(stderr, "%s (%s, %zu tracks, %.1f s%s)\n", result.Mp4FileName.string().c_str(),
                     base::EncodeUtf8(FormatTimeHMS(static_cast<int32_t>(result.LengthUs / 1000))).c_str(),
                     result.Chapters.size(), elapsed, mode.c_str());
        // The description's chapter list, for the video site's description box.
        if (!args.Has("json"))
            std::printf("%s\n", base::EncodeUtf8(DescriptionLines(result.Chapters)).c_str());
        return 0;
    }
    case EncodingOutcome::Terminated:
        std::fprintf(stderr, "sonimage album: cancelled; no MP4 written\n");
        // The usual shell convention: SIGINT (2) gives 130 and SIGTERM (15) gives 143. A job that
        // ended this way without a caught signal gives 1.
        return cancelSignals.Caught() ? 128 + cancelSignals.Caught() : 1;
    case EncodingOutcome::FFmpegMissing: {
        std::vector<std::string> places;
        for (const QString& place : searched)
            places.push_back(place.toStdString());
        ReportFFmpegMissing("album", places);
        return 1;
    }
    case EncodingOutcome::Failed:
        break;
    }
    std::fprintf(stderr, "sonimage album: %s\n", result.Reason.toStdString().c_str());
    // A known failed track counts as an unreadable input, hence 2; a failure tied to no track is
    // 1.
    return result.FailedTrack >= 0 ? 2 : 1;
}

} // namespace sonimage::app::cli
