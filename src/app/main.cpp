// The window's program, `sonimage-gui`: the window and the subcommands that need Qt. Users
// type `sonimage`, which starts this program beside it when one of these is wanted.
#include "app/RuntimeDirectory.h"
#include "app/cli/Commands.h"
#include "app/window/WindowApplication.h"

#include <cstdio>

namespace {

using namespace sonimage::app::cli;

int OpenWindow(const CommandArgs& Files) { return sonimage::app::window::RunMainWindow(Files); }

int Unreachable(const CommandArgs& Args)
{
    std::fprintf(stderr, "sonimage: '%s' is not run by this program\n", Args.front().c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    sonimage::app::ProvideRuntimeDirectory();
    TCommandTable commands = TextCommands();
    commands.insert({{"title-image", RunTitleImageCommand},
                     {"encode", RunEncodeCommand},
                     {"album", RunAlbumCommand},
                     {"demo", RunDemoCommand},
                     {"gallery", RunGalleryCommand}});
    return RunCommandLine(CommandArgs(argv + 1, argv + argc), commands, OpenWindow, Unreachable);
}
