#pragma once
// Every usage text of the command line, in one place: the top-level help, each subcommand's
// --help and the synopsis that bad usage repeats. Both programs print from here.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace sonimage::app::cli {

struct TCommandUsage {
    const char* Name;     // the subcommand, as typed
    const char* Synopsis; // "sonimage NAME ARGS [--OPTION ...]", wrapped, without a trailing newline
    const char* Details;  // what it does and what each option means
};

// Every subcommand, in the order the help lists them.
const std::vector<TCommandUsage>& CommandUsages();
const TCommandUsage* FindCommandUsage(std::string_view Name);
// "usage: " and the synopsis on one line, for a UsageError.
std::string UsageLine(std::string_view Name);

// `sonimage --help`: every subcommand with its options.
void PrintUsage(FILE* Out);
// `sonimage NAME --help`: the subcommand's whole usage.
void PrintCommandUsage(const TCommandUsage& Usage, FILE* Out);
// `sonimage --version`.
void PrintVersion(FILE* Out);

// A subcommand's arguments ask for its help: "--help" or "-h" before a "--".
bool AsksForHelp(const std::vector<std::string>& Args);

} // namespace sonimage::app::cli
