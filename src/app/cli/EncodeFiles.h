#pragma once
// Encoding audio files one after the other through the window's job, with progress on the
// terminal: the body of "sonimage encode", also used by "sonimage demo".
#include "app/cli/ComposeOptions.h"
#include "jobs/EncodingJob.h"

#include <optional>
#include <string>
#include <vector>

namespace sonimage::app::cli {

struct EncodeOptions {
    std::vector<std::string> AudioFiles;
    std::optional<std::string> Image; // without it: the file's front cover, else the blank picture
    ComposeOptions Compose;           // size, fit, text colour; without them: the saved settings
    std::optional<std::string> Font;
    std::optional<std::string> Title; // override the imported tags (one audio file only)
    std::optional<std::string> Artist;
    std::optional<std::string> Comment;
    std::optional<std::string> Out;
    bool Json = false;
    // --mode (or --fast); without it: the saved EncodeMode.
    std::optional<workflow::EncodingMode> Mode;
    const char* Command = "encode"; // for messages
};

// Needs the Qt application (QtApplication). Returns the exit code: 0 when every MP4 is
// complete, 1 when one failed or ffmpeg is missing, 2 for an unreadable input, 128 + the
// signal number when Ctrl+C or SIGTERM cancelled the run.
int EncodeAudioFiles(const EncodeOptions& Options);

// What to tell a user without ffmpeg: where it was looked for, and how to install it.
void ReportFFmpegMissing(const char* Command, const std::vector<std::string>& Searched);

} // namespace sonimage::app::cli
