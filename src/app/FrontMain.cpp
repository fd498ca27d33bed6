// The `sonimage` command: runs the text-only subcommands, help and the version itself,
// without Qt, and hands the window and every other subcommand to the window's program.
#include "app/cli/Commands.h"
#include "app/cli/GuiProgram.h"

int main(int argc, char** argv)
{
    using namespace sonimage::app::cli;
    return RunCommandLine(CommandArgs(argv + 1, argv + argc), TextCommands(), StartGuiProgram, StartGuiProgram);
}
