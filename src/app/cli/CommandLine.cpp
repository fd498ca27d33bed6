#include "app/cli/Commands.h"
#include "app/cli/Usage.h"

#include <cstdio>
#include <exception>
#include <filesystem>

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
        std::fprintf(stderr, "sonimage: unknown command '%s'\n", name.c_str());
        PrintUsage(stderr);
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
