/*
 * Writes a Python filter and a shell script named ffmpeg into a temporary folder and puts the
 * script first on PATH. The filter merges the real ffmpeg's error stream into its output, holds
 * back text that may begin a report line until the line is whole, and writes the pieces with a
 * flush after each. It adds one byte to a count file per split line, which is how the test side
 * learns the number.
 */
#include "support/SplitLinesFFmpeg.h"

#include "support/RecordingFFmpeg.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace sonimage::test {
namespace fs = std::filesystem;

namespace {

// Python, so the real ffmpeg's exit code and byte stream pass through untouched; only the
// report lines are held back and written in two pieces.
constexpr const char* kScript = R"(
import os, re, subprocess, sys, time
real, count = sys.argv[1], sys.argv[2]
run = subprocess.Popen([real] + sys.argv[3:], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
out = sys.stdout.buffer
report = re.compile(rb'^\s*(Input #\d+, |Stream #\S+: Audio: |Duration: )')
pending = b''
def write(data):
    out.write(data)
    out.flush()
while True:
    block = os.read(run.stdout.fileno(), 4096)
    pending += block
    while b'\n' in pending:
        line, pending = pending.split(b'\n', 1)
        match = report.match(line)
        if match:
            cut = match.end() + 1
            write(line[:cut])
            time.sleep(0.05)
            with open(count, 'a') as f:
                f.write('x')
        else:
            cut = 0
        write(line[cut:] + b'\n')
    if not block:
        write(pending)
        break
    # what is not a whole line yet (a progress report ended by CR) passes at once, unless it
    # may be the start of a report line
    if pending and not report.match(pending) and not pending.lstrip().startswith((b'I', b'S', b'D')):
        write(pending)
        pending = b''
sys.exit(run.wait())
)";

} // namespace

SplitLinesFFmpeg::SplitLinesFFmpeg()
{
    const char* path = std::getenv("PATH");
    FOldPath = path ? path : "";
    const fs::path real = RealFFmpegOnPath();
    fs::create_directory(FDir / "bin");
    WriteFileBytes(FDir / "split.py", kScript);
    // The filter takes the real program and the count file as its first two arguments and hands
    // the rest on unchanged. The three paths are quoted, since the temporary folder's name may
    // hold blanks.
    WriteFileBytes(FDir / "bin" / "ffmpeg", "#!/bin/sh\nexec /usr/bin/python3 " + ShellQuoted((FDir / "split.py").string()) +
                                                " " + ShellQuoted(real.string()) + " " +
                                                ShellQuoted((FDir / "split-count").string()) + " \"$@\"\n");
    fs::permissions(FDir / "bin" / "ffmpeg", fs::perms::owner_all);
    setenv("PATH", ((FDir / "bin").string() + ":" + FOldPath).c_str(), 1);
}

SplitLinesFFmpeg::~SplitLinesFFmpeg() { setenv("PATH", FOldPath.c_str(), 1); }

int SplitLinesFFmpeg::SplitLines() const
{
    // The count file appears with the first split line, so a missing file means 0. Its size is the
    // count: three split lines leave "xxx", 3 bytes.
    std::error_code ec;
    const auto size = fs::file_size(FDir / "split-count", ec);
    return ec ? 0 : static_cast<int>(size);
}

} // namespace sonimage::test
