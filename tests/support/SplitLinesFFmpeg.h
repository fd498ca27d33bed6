#pragma once
// A stand-in ffmpeg first on PATH that runs the real one and writes each line of its input
// report ("Input #", "Stream #", "Duration:") in two writes 50 ms apart, cut inside the name
// that follows ("Input #0, m" then "p3, ..."), as a loaded machine's pipe may deliver it.
#include "support/TestSupport.h"

#include <string>

namespace sonimage::test {

class SplitLinesFFmpeg {
public:
    // Finds the real ffmpeg on PATH, then puts the stand-in in front of it.
    SplitLinesFFmpeg();
    // PATH as it was.
    ~SplitLinesFFmpeg();
    SplitLinesFFmpeg(const SplitLinesFFmpeg&) = delete;
    SplitLinesFFmpeg& operator=(const SplitLinesFFmpeg&) = delete;

    // How many lines were written in two pieces so far, over all runs.
    int SplitLines() const;

private:
    TempDir FDir;
    std::string FOldPath;
};

} // namespace sonimage::test
