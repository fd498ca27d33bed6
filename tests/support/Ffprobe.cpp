/*
 * Builds ffprobe command lines, runs them and turns the printed text into strings, maps, rows or a
 * number. The Probe functions get their query from EntryArguments and run it through Ffprobe,
 * which records a failed run as a test failure and still returns what was printed. RunFfprobe
 * hands back the exit code and the errors unjudged.
 */
#include "support/Ffprobe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace sonimage::test {

ProcessResult RunFfprobe(const std::filesystem::path& File, const std::vector<std::string>& Args)
{
    std::vector<std::string> argv{"ffprobe", "-v", "error"};
    argv.insert(argv.end(), Args.begin(), Args.end());
    argv.push_back(File.string());
    return RunProcess(argv);
}

std::string Ffprobe(const std::filesystem::path& File, const std::vector<std::string>& Args)
{
    const ProcessResult r = RunFfprobe(File, Args);
    EXPECT_EQ(r.ExitCode, 0) << File << ": " << r.Errors;
    return r.Output;
}

namespace {

std::vector<std::string> EntryArguments(const std::string& Entries, const std::string& Streams, const char* Form)
{
    std::vector<std::string> args;
    if (!Streams.empty())
        args.insert(args.end(), {"-select_streams", Streams});
    // Form sets the layout: nw=1 drops the section wrappers, nk=1 the keys, and p=0 the section
    // name in front of a csv row.
    args.insert(args.end(), {"-show_entries", Entries, "-of", Form});
    return args;
}

} // namespace

std::map<std::string, std::string> ProbeValues(const std::filesystem::path& File, const std::string& Entries,
                                               const std::string& Streams)
{
    return KeyValues(Ffprobe(File, EntryArguments(Entries, Streams, "default=nw=1")));
}

std::string ProbeText(const std::filesystem::path& File, const std::string& Entries, const std::string& Streams)
{
    return Ffprobe(File, EntryArguments(Entries, Streams, "default=nw=1:nk=1"));
}

std::vector<std::string> ProbeRows(const std::filesystem::path& File, const std::string& Entries,
                                   const std::string& Streams)
{
    std::vector<std::string> rows;
    std::istringstream lines(Ffprobe(File, EntryArguments(Entries, Streams, "csv=p=0")));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            rows.push_back(line);
    return rows;
}

double ProbeSeconds(const std::filesystem::path& File, const std::string& Streams)
{
    // atof stops at the first line end, so later streams are ignored, and it gives 0 for text such
    // as "N/A".
    return std::atof(ProbeText(File, Streams.empty() ? "format=duration" : "stream=duration", Streams).c_str());
}

std::map<std::string, std::string> KeyValues(const std::string& Text)
{
    // A line is split at its first '=', so "TAG:title=a=b" gives the value "a=b".
    std::map<std::string, std::string> values;
    std::istringstream lines(Text);
    for (std::string line; std::getline(lines, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

} // namespace sonimage::test
