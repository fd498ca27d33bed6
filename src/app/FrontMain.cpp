// The `sonimage` command: runs the text-only subcommands, help and the version itself,
// without Qt, and hands the window and every other subcommand to the window's program.
#include "app/cli/Commands.h"
#include "app/cli/GuiProgram.h"
#include "formats/AudioContainer.h"

namespace {
using namespace sonimage::app::cli;

// FLAC, Ogg Vorbis and Opus are read through TagLib, whose C++ runtime would double this
// command's start-up: a tags command naming one runs in the program beside it that links
// TagLib and, like this one, no Qt.
int TagsHere(const CommandArgs& Args)
{
    for (const std::string& arg : Args)
        if (!arg.starts_with("-") && sonimage::formats::IsXiphContainer(sonimage::formats::SniffAudioContainer(arg))) {
            CommandArgs all{"tags"};
            all.insert(all.end(), Args.begin(), Args.end());
            return StartXiphTagsProgram(all);
        }
    return RunTagsCommand(Args);
}

} // namespace

int main(int argc, char** argv)
{
    TCommandTable commands = TextCommands();
    commands["tags"] = TagsHere;
    return RunCommandLine(CommandArgs(argv + 1, argv + argc), commands, StartGuiProgram, StartGuiProgram);
}
