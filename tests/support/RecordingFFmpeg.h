#pragma once
// A stand-in ffmpeg first on PATH that records what each run was given, then runs the real
// ffmpeg: the arguments as the process got them and a copy of its first input file.
#include "support/TestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sonimage::test {

// The first ffmpeg on PATH, which the stand-ins run; throws when there is none.
std::filesystem::path RealFFmpegOnPath();
// Text in single quotes for a POSIX shell script.
std::string ShellQuoted(const std::string& Text);

class RecordingFFmpeg {
public:
    // Finds the real ffmpeg on PATH, then puts the stand-in in front of it.
    RecordingFFmpeg();
    // PATH as it was.
    ~RecordingFFmpeg();
    RecordingFFmpeg(const RecordingFFmpeg&) = delete;
    RecordingFFmpeg& operator=(const RecordingFFmpeg&) = delete;

    // Every run so far, in order; each the argument list without the program name.
    std::vector<std::vector<std::string>> Runs() const;
    // The bytes of the file the run read first (after its first "-i"), as it was then.
    std::string FirstInputOf(size_t Run) const;

private:
    TempDir FDir;
    std::string FOldPath;
};

} // namespace sonimage::test
