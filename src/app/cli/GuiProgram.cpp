#include "app/cli/GuiProgram.h"

#include "base/ExecutablePath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace sonimage::app::cli {

int StartGuiProgram(const CommandArgs& Args)
{
    const std::string program = base::GuiProgramFilePath().string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : Args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    ::execv(program.c_str(), argv.data());
    std::fprintf(stderr, "sonimage: cannot start the window's program \"%s\": %s\n", program.c_str(),
                 std::strerror(errno));
    return 1;
}

} // namespace sonimage::app::cli
