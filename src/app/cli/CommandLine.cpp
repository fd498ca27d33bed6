#include "app/cli/Commands.h"
#include "app/cli/Usage.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <numeric>
#include <string_view>
#include <vector>

namespace sonimage::app::cli {
namespace {

// "sonimage a.mp3 b.jpg": every argument names an existing file.
bool AllFiles(const CommandArgs& Args)
{
    for (const std::string& arg : Args) {
        std::error_code ec;
        if (arg.empty() || arg[0] == '-' || !std::filesystem::is_regular_file(arg, ec))
            return false;
    }
    return true;
}

// Edits (insert, delete, replace, swap two neighbours) that turn A into B.
size_t EditDistance(std::string_view A, std::string_view B)
{
    std::vector<std::vector<size_t>> d(A.size() + 1, std::vector<size_t>(B.size() + 1));
    for (size_t i = 0; i <= A.size(); ++i)
        d[i][0] = i;
    std::iota(d[0].begin(), d[0].end(), size_t{0});
    for (size_t i = 1; i <= A.size(); ++i)
        for (size_t j = 1; j <= B.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (A[i - 1] != B[j - 1])});
            if (i > 1 && j > 1 && A[i - 1] == B[j - 2] && A[i - 2] == B[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[A.size()][B.size()];
}

// The command a mistyped name most likely meant: one or two edits away (one for short
// names), or the only command it begins; empty when none is that close.
std::string NearestCommandName(std::string_view Typed)
{
    // Typed arrives from argv: a long one is no typo of a command and would cost its square.
    if (Typed.empty() || Typed.size() > 64)
        return {};
    std::vector<std::string_view> names{"--help", "help", "--version"};
    for (const TCommandUsage& usage : CommandUsages())
        names.push_back(usage.Name);
    std::string best;
    size_t bestDistance = Typed.size() <= 4 ? 2 : 3;
    for (std::string_view name : names) {
        const size_t distance = EditDistance(Typed, name);
        if (distance < bestDistance && distance < name.size()) {
            best = name;
            bestDistance = distance;
        }
    }
    if (!best.empty() || Typed.size() < 3)
        return best;
    for (std::string_view name : names)
        if (name.starts_with(Typed)) {
            if (!best.empty())
                return {};
            best = name;
        }
    return best;
}

int RunSubcommand(const std::string& Name, TCommandFunction Run, const CommandArgs& Args)
{
    try {
        return Run(Args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "sonimage %s: %s\n", Name.c_str(), e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonimage %s: %s\n", Name.c_str(), e.what());
        return 1;
    }
}

} // namespace

const TCommandTable& TextCommands()
{
    static const TCommandTable commands = {
        {"tags", RunTagsCommand},
        {"set-mp4-tags", RunSetMp4TagsCommand},
        {"resize", RunResizeCommand},
    };
    return commands;
}

int RunCommandLine(const CommandArgs& Args, const TCommandTable& Commands, TCommandFunction Window,
                   TCommandFunction Elsewhere)
{
    // Without a subcommand the window opens; files given act as if dropped on its preview.
    if (Args.empty())
        return Window(Args);
    const std::string& name = Args[0];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    if (name == "--version") {
        PrintVersion(stdout);
        return 0;
    }
    const TCommandUsage* usage = FindCommandUsage(name);
    if (!usage && AllFiles(Args))
        return Window(Args);
    if (!usage) {
        // Arguments that look like paths were meant as files for the window.
        if (name.find_first_of("./") != std::string::npos) {
            for (const std::string& arg : Args) {
                std::error_code ec;
                if (!std::filesystem::is_regular_file(arg, ec)) {
                    std::fprintf(stderr, "sonimage: no such file to open in the window: '%s'\n", arg.c_str());
                    return 2;
                }
            }
        }
        // A short answer: the whole help would scroll the error away.
        std::fprintf(stderr, "sonimage: unknown command '%s'\n", name.c_str());
        if (const std::string nearest = NearestCommandName(name); !nearest.empty())
            std::fprintf(stderr, "Did you mean '%s'?\n", nearest.c_str());
        std::fprintf(stderr, "Run 'sonimage --help' for the commands and their options.\n");
        return 2;
    }
    const CommandArgs rest(Args.begin() + 1, Args.end());
    if (AsksForHelp(rest)) {
        PrintCommandUsage(*usage, stdout);
        return 0;
    }
    auto it = Commands.find(name);
    if (it == Commands.end())
        return Elsewhere(Args);
    return RunSubcommand(name, it->second, rest);
}

} // namespace sonimage::app::cli
