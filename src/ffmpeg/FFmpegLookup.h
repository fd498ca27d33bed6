#pragma once
// Where the job finds ffmpeg: beside the executable first, then on PATH.
#include <filesystem>
#include <optional>
#include <vector>

namespace sonimage::workflow {

struct FFmpegLookup {
    // Absolute path of the program found, if any.
    std::optional<std::filesystem::path> Program;
    // Every place looked at, in order (for the message when nothing was found).
    std::vector<std::filesystem::path> Searched;
};

// The program's file name on this platform ("ffmpeg", or "ffmpeg.exe" on Windows).
const char* FFmpegFileName();
// The folder of the sonimage command, which also holds the window's program.
std::filesystem::path ExecutableFolder();
FFmpegLookup FindFFmpeg();

} // namespace sonimage::workflow
