/*
 * Runs the whole encode path on material it makes itself. It looks for ffmpeg, creates a temporary
 * folder, has ffmpeg synthesise a short tagged MP3, draws a PNG, and passes both to
 * EncodeAudioFiles, whose exit code becomes its own. Each step needs the one before it, and a
 * failure ends the run with 1.
 */
#include "app/cli/Commands.h"
#include "app/cli/EncodeFiles.h"
#include "app/cli/QtApplication.h"
#include "app/cli/Usage.h"
#include "ffmpeg/FFmpegLookup.h"
#include "imaging/QVBitmap.h"

#include <QProcess>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace sonimage::app::cli {
using namespace sonimage::workflow;
namespace fs = std::filesystem;

namespace {

// A diagonal gradient from deep blue to orange, drawn by us: no sample file ships with the
// program.
void WriteGradient(const fs::path& File)
{
    constexpr int kWidth = 1280, kHeight = 720;
    imaging::TQVBitmap picture;
    picture.SetSize(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            // t runs from 0 at the top left to almost 1 at the bottom right and weighs the two
            // colours. At x = 640, y = 360 it is 0.5, which gives blue 95, green 105 and red 138.
            const double t = (static_cast<double>(x) / kWidth + static_cast<double>(y) / kHeight) / 2;
            row[4 * x] = static_cast<uint8_t>(std::lround(150 * (1 - t) + 40 * t));     // blue
            row[4 * x + 1] = static_cast<uint8_t>(std::lround(60 * (1 - t) + 150 * t)); // green
            row[4 * x + 2] = static_cast<uint8_t>(std::lround(30 * (1 - t) + 245 * t)); // red
            row[4 * x + 3] = 255;
        }
    }
    picture.SaveToFile(File);
}

} // namespace

int RunDemoCommand(const CommandArgs& Args)
{
    const Arguments args = ParseArguments(Args, {}, {"json"});
    if (!args.Positional.empty())
        throw UsageError(UsageLine("demo"));
    // EncodeAudioFiles creates no application object itself, so it has to exist here for the whole
    // run.
    QtApplication application;

    // Checked before the folder is made, so a missing ffmpeg leaves nothing behind on disk.
    const FFmpegLookup lookup = FindFFmpeg();
    if (!lookup.Program) {
        std::vector<std::string> searched;
        for (const fs::path& place : lookup.Searched)
            searched.push_back(place.string());
        ReportFFmpegMissing("demo", searched);
        return 1;
    }

    // mkdtemp replaces the XXXXXX in place, so this must be a writable string; afterwards it holds
    // the real path.
    std::string pattern = (fs::temp_directory_path() / "sonimage-demo-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("sonimage demo: cannot make a temporary folder");
        return 1;
    }
    const fs::path folder = pattern;
    const fs::path mp3 = folder / "demo song.mp3";
    const fs::path picture = folder / "demo picture.png";

    // Ten seconds of a chord with ID3v2 title and artist, the way a tagged song arrives.
    std::fprintf(stderr, "Making a sample song and picture in %s\n", folder.c_str());
    QProcess ffmpeg;
    // ffmpeg reports errors on stderr; merging the channels lets readAll below return them for the
    // message.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    // Keeps ffmpeg from reading the terminal's input.
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.start(QString::fromStdString(lookup.Program->string()),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "sine=frequency=440:duration=10", "-f", "lavfi", "-i", "sine=frequency=554.37:duration=10",
                  "-filter_complex", "amix=inputs=2", "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3",
                  "-metadata", "title=Demo Song", "-metadata", "artist=SONIMAGE", QString::fromStdString(mp3.string())});
    // Waits at most 120000 ms, two minutes. A program that could not start also makes
    // waitForFinished return false. The exit status is tested before the exit code, which means
    // nothing after a crash.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "sonimage demo: ffmpeg could not make the sample song: %s\n",
                     ffmpeg.readAll().toStdString().c_str());
        return 1;
    }
    try {
        WriteGradient(picture);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonimage demo: cannot write the sample picture: %s\n", e.what());
        return 1;
    }

    // Title, Artist and Out stay unset, so the texts come from the MP3's own tags and the MP4
    // takes the song's name with a new extension.
    EncodeOptions options;
    options.Command = "demo";
    options.AudioFiles = {mp3.string()};
    options.Image = picture.string();
    options.Comment = "Made with sonimage demo";
    options.Json = args.Has("json");
    const int exitCode = EncodeAudioFiles(options);
    // The MP4 name is spelled out again here, so it has to change together with the MP3 name
    // above. With JSON output these lines are left out to keep stdout parseable.
    if (exitCode == 0 && !options.Json)
        std::printf("\nThe video: %s\nPlay it with any player, e.g.: ffplay \"%s\"\n",
                    (folder / "demo song.mp4").c_str(), (folder / "demo song.mp4").c_str());
    return exitCode;
}

} // namespace sonimage::app::cli
