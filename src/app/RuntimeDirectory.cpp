#include "app/RuntimeDirectory.h"

#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sonimage::app {

void ProvideRuntimeDirectory()
{
#ifndef _WIN32
    const char* current = std::getenv("XDG_RUNTIME_DIR");
    if (current && *current)
        return;
    const passwd* user = getpwuid(geteuid());
    if (!user || !user->pw_name)
        return;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/runtime-" + user->pw_name;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    struct stat st {};
    // Another user may have made it first, or put a link there: then it is not ours to use.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
#endif
}

} // namespace sonimage::app
