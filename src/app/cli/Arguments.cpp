/*
 * Splits a subcommand's arguments into positionals, options with values and flags in one pass, and
 * looks up option values afterwards.
 */
#include "app/cli/Arguments.h"

namespace sonimage::app::cli {

std::optional<std::string> Arguments::Value(const std::string& Name) const
{
    auto it = Options.find(Name);
    if (it == Options.end())
        return std::nullopt;
    return it->second;
}

Arguments ParseArguments(const std::vector<std::string>& Args, const std::set<std::string>& ValueOptions,
                         const std::set<std::string>& FlagOptions)
{
    Arguments result;
    bool optionsEnded = false;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        // Anything shorter than three characters or without a leading "--" is positional, so "-"
        // and "-x" land here, and so does "--" itself until the test below catches it.
        if (optionsEnded || a.size() < 3 || a.compare(0, 2, "--") != 0) {
            if (a == "--") {
                optionsEnded = true;
                continue;
            }
            result.Positional.push_back(a);
            continue;
        }
        std::string name = a.substr(2);
        std::optional<std::string> inlineValue;
        // Only the first '=' splits: "--title=a=b" gives the value "a=b".
        if (auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        if (ValueOptions.count(name)) {
            if (inlineValue) {
                result.Options[name] = *inlineValue;
            } else {
                if (i + 1 >= Args.size())
                    throw UsageError("option --" + name + " needs a value");
                // The next argument is taken whatever it looks like, even with a leading "--". A
                // repeated option keeps its last value.
                result.Options[name] = Args[++i];
            }
        } else if (FlagOptions.count(name) && !inlineValue) {
            result.Flags.insert(name);
        } else {
            // A flag written with a value, such as "--json=1", also ends here.
            throw UsageError("unknown option --" + name);
        }
    }
    return result;
}

} // namespace sonimage::app::cli
