#pragma once
// A small parser for "subcommand POSITIONAL... --option VALUE --flag".
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace sonimage::app::cli {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Arguments {
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Options;
    std::set<std::string> Flags;

    bool Has(const std::string& Name) const { return Flags.count(Name) || Options.count(Name); }
    std::optional<std::string> Value(const std::string& Name) const;
};

// ValueOptions take the next argument; FlagOptions take none. Anything else starting with
// "--" is a UsageError; "--" ends the options.
Arguments ParseArguments(const std::vector<std::string>& Args, const std::set<std::string>& ValueOptions,
                         const std::set<std::string>& FlagOptions);

} // namespace sonimage::app::cli
