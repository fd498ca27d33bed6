/*
 * Puts a shell script named ffmpeg first on PATH that stores a run's arguments and first input
 * under a number, then becomes the real program. The real ffmpeg must be looked up before PATH
 * changes, or the script would find and start itself. The readers use the same four-digit numbers
 * the script claims.
 */
#include "support/RecordingFFmpeg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace sonimage::test {
namespace fs = std::filesystem;

fs::path RealFFmpegOnPath()
{
    const char* path = std::getenv("PATH");
    std::string entries = path ? path : "";
    size_t start = 0;
    // min turns the npos after the last colon into the end of the text: "/a:/b" gives the entries
    // 0 to 2 and 3 to 5, then start is 6 and the loop ends.
    while (start <= entries.size()) {
        const size_t end = std::min(entries.find(':', start), entries.size());
        const fs::path candidate = fs::path(entries.substr(start, end - start)) / "ffmpeg";
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    throw std::runtime_error("no ffmpeg on PATH");
}

std::string ShellQuoted(const std::string& Text)
{
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again.
    for (char c : Text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

RecordingFFmpeg::RecordingFFmpeg()
{
    const char* path = std::getenv("PATH");
    FOldPath = path ? path : "";
    const fs::path real = RealFFmpegOnPath();
    fs::create_directory(FDir / "bin");
    fs::create_directory(FDir / "runs");
    const std::string runs = ShellQuoted((FDir / "runs").string());
    // The arguments end in NUL because they may hold blanks or line breaks. The input is copied
    // before the real run starts, as it may be gone later, and exec keeps the pid, so signals and
    // the exit code are the real ffmpeg's.
    WriteFileBytes(FDir / "bin" / "ffmpeg",
                   "#!/bin/sh\n"
                   // Runs that start together each claim a number of their own (mkdir is atomic).
                   "n=0\n"
                   "until mkdir " + runs + "/$(printf '%04d' $n).claim 2>/dev/null; do n=$((n + 1)); done\n"
                   "n=$(printf '%04d' $n)\n"
                   "printf '%s\\0' \"$@\" > " + runs + "/$n.args\n"
                   "prev=\n"
                   "for a; do if [ \"$prev\" = -i ]; then cp -- \"$a\" " + runs + "/$n.input; break; fi; prev=$a; done\n"
                   "exec " + ShellQuoted(real.string()) + " \"$@\"\n");
    fs::permissions(FDir / "bin" / "ffmpeg", fs::perms::owner_all);
    setenv("PATH", ((FDir / "bin").string() + ":" + FOldPath).c_str(), 1);
}

RecordingFFmpeg::~RecordingFFmpeg() { setenv("PATH", FOldPath.c_str(), 1); }

std::vector<std::vector<std::string>> RecordingFFmpeg::Runs() const
{
    std::vector<std::vector<std::string>> runs;
    // Numbers are claimed from 0 upwards, so the first one without an argument file ends the list.
    for (size_t n = 0;; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "%04zu.args", n);
        if (!fs::exists(FDir / "runs" / name))
            return runs;
        const std::string bytes = ReadFileBytes(FDir / "runs" / name);
        std::vector<std::string> args;
        for (size_t at = 0; at < bytes.size();) {
            const size_t end = bytes.find('\0', at);
            args.push_back(bytes.substr(at, end - at));
            at = end + 1;
        }
        runs.push_back(std::move(args));
    }
}

std::string RecordingFFmpeg::FirstInputOf(size_t Run) const
{
    char name[16];
    std::snprintf(name, sizeof name, "%04zu.input", Run);
    return ReadFileBytes(FDir / "runs" / name);
}

} // namespace sonimage::test
