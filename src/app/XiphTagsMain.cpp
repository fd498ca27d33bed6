// `sonimage-xiph-tags`: the tags command for FLAC, Ogg Vorbis and Opus files, which the
// `sonimage` command hands over because it does not load TagLib. No Qt either.
#include "app/cli/Commands.h"
#include "app/cli/GuiProgram.h"

int main(int argc, char** argv)
{
    using namespace sonimage::app::cli;
    const TCommandTable commands = {{"tags", RunTagsCommand}};
    return RunCommandLine(CommandArgs(argv + 1, argv + argc), commands, StartGuiProgram, StartGuiProgram);
}
