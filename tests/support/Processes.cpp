/*
 * Reads the process table from /proc. One pass over the numbered folders turns each stat file into
 * an entry, and the child list filters such a pass by parent. The command line is a separate read
 * by pid, so the process may end between the two calls.
 */
#include "support/Processes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace sonimage::test {

std::vector<ProcessEntry> Processes()
{
    std::vector<ProcessEntry> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const int pid = std::atoi(entry.path().filename().c_str());
        // atoi gives 0 for names such as "self" or "meminfo", so just the process folders go on.
        if (pid <= 0)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue; // ended in between
        // "pid (name) state parent ...": the name may hold blanks and brackets of its own.
        const size_t open = line.find('('), close = line.rfind(')');
        // The state stands two places after the last bracket: in "7 (a) b) S 1" that bracket is at
        // 7 and the S at 9.
        if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size())
            continue;
        ProcessEntry process;
        process.Pid = pid;
        process.Name = line.substr(open + 1, close - open - 1);
        if (std::sscanf(line.c_str() + close + 2, "%c %d", &process.State, &process.Parent) == 2)
            processes.push_back(process);
    }
    return processes;
}

std::vector<ProcessEntry> ChildProcesses()
{
    std::vector<ProcessEntry> children;
    for (const ProcessEntry& process : Processes())
        if (process.Parent == getpid())
            children.push_back(process);
    return children;
}

std::string CommandLine(int Pid)
{
    std::ifstream in("/proc/" + std::to_string(Pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The kernel ends the last argument with a NUL too, which would otherwise become a trailing
    // blank.
    if (!text.empty() && text.back() == '\0')
        text.pop_back();
    for (char& c : text)
        if (c == '\0')
            c = ' ';
    return text;
}

} // namespace sonimage::test
