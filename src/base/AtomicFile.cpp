/*
 * Fills a temporary file next to the target, flushes it and renames it over the target. The first
 * error is kept in one variable, and later steps are skipped once it is set, except close, which
 * has to run either way. A failure then removes the temporary file and raises.
 */
#include "base/AtomicFile.h"

#include "base/FileStream.h"
#include "base/Stream.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sonimage::base {
namespace {

[[noreturn]] void Fail(const std::filesystem::path& FileName, int Error)
{
    throw EWriteError("Cannot write " + FileName.string() + ": " + std::strerror(Error));
}

// A new file beside Target that nobody else has opened (O_EXCL), with the permissions the
// process's umask gives a new file.
int CreateTemporaryBeside(const std::filesystem::path& Target, std::filesystem::path& Temporary)
{
    static std::atomic<unsigned> counter{0};
    // Only a name already taken leads to another try; any other error returns at once with errno
    // set. The process id keeps processes apart, the counter keeps calls within one apart.
    for (int attempt = 0; attempt < 100; ++attempt) {
        Temporary = Target;
        Temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const int fd = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

void WriteFileAtomically(const std::filesystem::path& FileName, std::string_view Bytes)
{
    std::error_code ec;
    std::filesystem::path target = FileName;
    if (std::filesystem::is_symlink(target, ec)) {
        // Renaming over the link would replace the link itself. A link that points nowhere fails
        // here.
        target = std::filesystem::canonical(FileName, ec);
        if (ec)
            Fail(FileName, ec.value());
    }

    struct stat old = {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // A rename needs rights on the folder, not on the file, so without this check a read-only file
    // would be replaced.
    if (exists && ::access(target.c_str(), W_OK) != 0)
        Fail(FileName, errno);

    std::filesystem::path temporary;
    const int fd = CreateTemporaryBeside(target, temporary);
    if (fd < 0)
        Fail(FileName, errno);
    int error = 0;
    if (exists && ::fchmod(fd, old.st_mode & 07777) != 0)
        error = errno;
    for (size_t done = 0; error == 0 && done < Bytes.size();) {
        const ssize_t n = ::write(fd, Bytes.data() + done, Bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A short write just advances done and loops; a zero return sets no errno, so EIO stands
        // in and ends the loop.
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            done += size_t(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        Fail(FileName, error);
    }
    SyncDirectoryOf(target);
}

} // namespace sonimage::base
