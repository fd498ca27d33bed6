#pragma once
// The processes running on this machine, as /proc shows them: for the suites that check a
// job leaves no ffmpeg behind.
#include <string>
#include <vector>

namespace sonimage::test {

struct ProcessEntry {
    int Pid = 0;
    int Parent = 0;
    std::string Name; // the program's name, cut to 15 bytes by the kernel
    char State = 0;   // 'Z': ended but not yet waited for
};

// Every process, and the ones this process started (ended ones not yet waited for included).
std::vector<ProcessEntry> Processes();
std::vector<ProcessEntry> ChildProcesses();
// A process's command line, its arguments joined by spaces; empty once it is gone.
std::string CommandLine(int Pid);

} // namespace sonimage::test
