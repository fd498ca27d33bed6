#include "app/RuntimeDirectory.h"
#include "app/cli/Commands.h"

int main(int argc, char** argv)
{
    sonimage::app::ProvideRuntimeDirectory();
    return sonimage::app::cli::RunCommandLine(sonimage::app::cli::CommandArgs(argv + 1, argv + argc));
}
