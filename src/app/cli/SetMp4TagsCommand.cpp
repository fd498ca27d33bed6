#include "app/cli/Commands.h"

#include <cstdio>

namespace sonimage::app::cli {

// Replaced by the MP4 write-back once the MP4 writer lands.
int RunSetMp4TagsCommand(const CommandArgs&)
{
    std::fputs("sonimage set-mp4-tags: writing MP4 metadata is not built yet\n", stderr);
    return 2;
}

} // namespace sonimage::app::cli
