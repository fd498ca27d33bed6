#include "app/cli/Commands.h"

#include <cstdio>

namespace sonimage::app::cli {

// Replaced by the picture codecs' resize once they land.
int RunResizeCommand(const CommandArgs&)
{
    std::fputs("sonimage resize: picture files are not built yet\n", stderr);
    return 2;
}

} // namespace sonimage::app::cli
