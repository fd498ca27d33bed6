/*
 * Asks the operating system for the running program's path and derives the sibling programs' paths
 * from it by changing the file name. CommandFilePath first reduces the window's program to the
 * command, so the siblings come out the same from either of the two. Failure travels as an empty
 * path, and whether a sibling exists is not checked.
 */
#include "base/ExecutablePath.h"

#include <string>
#include <string_view>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#include <vector>
#endif

namespace sonimage::base {

std::filesystem::path ExecutableFilePath()
{
    std::error_code ec;
#if defined(_WIN32)
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    // A result that fills the buffer means the path was cut off, so it counts as unknown.
    if (n == 0 || n >= std::size(buffer))
        return {};
    return std::filesystem::path(std::wstring(buffer, n));
#elif defined(__APPLE__)
    uint32_t size = 0;
    // The first call only fetches the size needed.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1);
    if (_NSGetExecutablePath(buffer.data(), &size) != 0)
        return {};
    auto path = std::filesystem::canonical(buffer.data(), ec);
    return ec ? std::filesystem::path() : path;
#else
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
#endif
}

namespace {
constexpr std::string_view kGuiSuffix = "-gui";
}

std::filesystem::path CommandFilePath()
{
    std::filesystem::path path = ExecutableFilePath();
    const std::string stem = path.stem().string();
    // The strict comparison keeps a program named just "-gui" from ending up with an empty name.
    // Otherwise "sonimage-gui.exe" becomes "sonimage.exe".
    if (stem.size() > kGuiSuffix.size() && stem.compare(stem.size() - kGuiSuffix.size(), kGuiSuffix.size(), kGuiSuffix) == 0)
        path.replace_filename(stem.substr(0, stem.size() - kGuiSuffix.size()) + path.extension().string());
    return path;
}

namespace {
std::filesystem::path BesideTheCommand(std::string_view Suffix)
{
    std::filesystem::path path = CommandFilePath();
    // An empty path stays empty; adding a name to it would give a relative path that looks valid.
    if (!path.empty())
        path.replace_filename(path.stem().string() + std::string(Suffix) + path.extension().string());
    return path;
}
} // namespace

std::filesystem::path GuiProgramFilePath() { return BesideTheCommand(kGuiSuffix); }

std::filesystem::path XiphTagsProgramFilePath() { return BesideTheCommand("-xiph-tags"); }

} // namespace sonimage::base
