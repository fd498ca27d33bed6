#include "app/cli/Commands.h"

#include <cstdio>

namespace sonimage::app::cli {

// Replaced by the MP4 metadata report once the MP4 reader lands.
int RunMp4TagsReport(const std::string& FileName, bool)
{
    std::fprintf(stderr, "sonimage tags: \"%s\" is an MP4 file; reading MP4 metadata is not built yet\n",
                 FileName.c_str());
    return 2;
}

} // namespace sonimage::app::cli
