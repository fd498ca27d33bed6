/*
 * Replaces the running process with one of two sibling programs, passing the arguments on; both
 * entry points differ only in the path and the name used in the error message.
 */
#include "app/cli/GuiProgram.h"

#include "base/ExecutablePath.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace sonimage::app::cli {

namespace {

int StartProgram(const std::filesystem::path& Program, const char* What, const CommandArgs& Args)
{
    const std::string program = Program.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : Args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // Text still buffered would be lost when execv replaces the process image.
    std::fflush(stdout);
    ::execv(program.c_str(), argv.data());
    std::fprintf(stderr, "sonimage: cannot start %s \"%s\": %s\n", What, program.c_str(), std::strerror(errno));
    return 1;
}

} // namespace

int StartGuiProgram(const CommandArgs& Args)
{
    return StartProgram(base::GuiProgramFilePath(), "the window's program", Args);
}

int StartXiphTagsProgram(const CommandArgs& Args)
{
    return StartProgram(base::XiphTagsProgramFilePath(), "the FLAC, Ogg and Opus tag reader", Args);
}

} // namespace sonimage::app::cli
