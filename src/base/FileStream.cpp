/*
 * Reads and writes files through POSIX descriptors, with share modes kept as read locks on four
 * marker bytes. The constructor opens the file, tests the locks of other handles, takes its own
 * and only then truncates; closing the descriptor gives the locks up. Read, Write and Seek share
 * the kernel's file position, while CopyInKernel works on offsets of its own and moves both
 * positions at the end. Without F_OFD_SETLK, share modes have no effect.
 */
#include "base/FileStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sonimage::base {
namespace {

// Lock bytes far beyond any real data: presence, write access, deny-write, exclusive.
// Every handle only ever holds read locks (a read-only descriptor cannot hold a write
// lock) and asks with F_OFD_GETLK whether another handle holds a byte that excludes it.
constexpr off_t kLockPresence = 0x7FFFFFFF00000000LL;
constexpr off_t kLockWriter = kLockPresence + 1;
constexpr off_t kLockDenyWrite = kLockPresence + 2;
constexpr off_t kLockExclusive = kLockPresence + 3;

std::string Describe(const std::filesystem::path& name, int err)
{
    return "\"" + name.string() + "\": " + std::strerror(err);
}

#ifdef F_OFD_SETLK
// Probes with a write lock because that conflicts with a read lock held through any other open of
// the file, while locks taken through this same open do not count.
bool HeldByOthers(int fd, off_t where)
{
    // The zeroed l_pid is required: the F_OFD commands fail with EINVAL when it is not 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = where;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    // The kernel overwrites fl with the conflicting lock, or sets only l_type to F_UNLCK when the
    // byte is free.
    return fl.l_type != F_UNLCK;
}

void Hold(int fd, off_t where)
{
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = where;
    fl.l_len = 1;
    fcntl(fd, F_OFD_SETLK, &fl);
}
#endif

} // namespace

TFileStream::TFileStream(const std::filesystem::path& FileName, uint32_t Mode) : FFileName(FileName)
{
    // All of the high byte must match, so the low bits can still carry a share mode beside
    // fmCreate.
    const bool create = (Mode & 0xFF00) == fmCreate;
    int flags = O_CLOEXEC;
    bool writeAccess = true;
    if (create) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        switch (Mode & 0x3) {
        case fmOpenWrite: flags |= O_WRONLY; break;
        case fmOpenReadWrite: flags |= O_RDWR; break;
        default: flags |= O_RDONLY; writeAccess = false; break;
        }
    }
    // Truncation must wait until the share check passed, or a denied create would
    // destroy the other holder's file.
    FHandle = ::open(FileName.c_str(), flags & ~O_TRUNC, 0644);
    // errno is saved before the message is built, since building it may change errno.
    if (FHandle < 0) {
        const int err = errno;
        if (create)
            throw EFCreateError("Cannot create file " + Describe(FileName, err), err);
        throw EFOpenError("Cannot open file " + Describe(FileName, err), err);
    }
    // Opening a directory read-only succeeds, so it has to be turned away here rather than at the
    // first read.
    struct stat st {};
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        throw EFOpenError("Cannot open file " + Describe(FileName, EISDIR), EISDIR);
    }
    // The destructor does not run for an object whose constructor throws, so each failure from
    // here on closes the descriptor itself.
    try {
        // A plain fmCreate (0xFF00) becomes 0xFF20, so a file being created denies other writers.
        ApplyShareMode(create ? (Mode | fmShareDenyWrite) : Mode, writeAccess);
    } catch (...) {
        ::close(FHandle);
        FHandle = -1;
        throw;
    }
    if (create && ::ftruncate(FHandle, 0) != 0) {
        const int err = errno;
        ::close(FHandle);
        FHandle = -1;
        throw EFCreateError("Cannot create file " + Describe(FileName, err), err);
    }
}

void TFileStream::ApplyShareMode(uint32_t Mode, bool WriteAccess)
{
#ifdef F_OFD_SETLK
    const uint32_t share = Mode & 0x00F0;
    const bool exclusive = share == fmShareExclusive;
    const bool denyWrite = exclusive || share == fmShareDenyWrite;
    // The tests mirror each other: a handle that denies writing looks for writers, and a writer
    // looks for handles that deny writing. An exclusive open looks for any presence, and every
    // open looks for an exclusive holder.
    const bool refused = HeldByOthers(FHandle, kLockExclusive) ||
                         (exclusive && HeldByOthers(FHandle, kLockPresence)) ||
                         (denyWrite && HeldByOthers(FHandle, kLockWriter)) ||
                         (WriteAccess && HeldByOthers(FHandle, kLockDenyWrite));
    if (refused)
        throw EFOpenError("Cannot open file " + Describe(FFileName, EBUSY) +
                          " (the file is in use by another process)", EBUSY);
    // Taken only after all tests have passed, so a refused open never marks the file. Presence is
    // held in every mode, because a later exclusive open looks for it.
    Hold(FHandle, kLockPresence);
    if (exclusive)
        Hold(FHandle, kLockExclusive);
    if (denyWrite)
        Hold(FHandle, kLockDenyWrite);
    if (WriteAccess)
        Hold(FHandle, kLockWriter);
#else
    (void)Mode;
    (void)WriteAccess;
#endif
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

int32_t TFileStream::Read(void* Buffer, int32_t Count)
{
    if (Count <= 0)
        return 0;
    auto* out = static_cast<uint8_t*>(Buffer);
    int32_t total = 0;
    // read may return less than asked before the end of the file, so it is repeated until Count is
    // reached or it returns 0. A signal (EINTR) is no error and just retries.
    while (total < Count) {
        const ssize_t n = ::read(FHandle, out + total, static_cast<size_t>(Count - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EReadError("Stream read error " + Describe(FFileName, errno), errno);
        if (n == 0)
            break;
        total += static_cast<int32_t>(n);
    }
    return total;
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count)
{
    if (Count <= 0)
        return 0;
    const auto* in = static_cast<const uint8_t*>(Buffer);
    int32_t total = 0;
    while (total < Count) {
        const ssize_t n = ::write(FHandle, in + total, static_cast<size_t>(Count - total));
        if (n < 0 && errno == EINTR)
            continue;
        // Leaving errno untouched matters, as WriteBuffer reads it after a short write to name the
        // cause.
        if (n <= 0)
            break; // a full disk or an I/O error: the caller sees a short write
        total += static_cast<int32_t>(n);
    }
    return total;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
    // A refused seek, such as one to before the start, leaves the position alone, and the
    // unchanged position is returned instead of an error.
    if (pos < 0)
        return ::lseek(FHandle, 0, SEEK_CUR);
    return pos;
}

int64_t TFileStream::GetSize()
{
    struct stat st {};
    if (::fstat(FHandle, &st) != 0)
        throw EReadError("Stream read error " + Describe(FFileName, errno), errno);
    return st.st_size;
}

void TFileStream::SetSize(int64_t NewSize)
{
    if (NewSize < 0 || ::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
        throw EWriteError("Stream write error " + Describe(FFileName, NewSize < 0 ? EINVAL : errno), NewSize < 0 ? EINVAL : errno);
    // ftruncate does not move the file position, so it is set to the new end here.
    Seek(NewSize, soBeginning);
}

void TFileStream::Sync()
{
    if (::fsync(FHandle) != 0)
        throw EWriteError("Stream write error " + Describe(FFileName, errno), errno);
}

void SyncDirectoryOf(const std::filesystem::path& FileName)
{
    std::filesystem::path dir = FileName.parent_path();
    // A bare name such as "a.mp4" has no parent path and lies in the current directory.
    if (dir.empty())
        dir = ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw EWriteError("Cannot sync folder " + Describe(dir, errno), errno);
    const int rc = ::fsync(fd);
    // Kept before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        throw EWriteError("Cannot sync folder " + Describe(dir, err), err);
}

// The bytes never pass through our memory, and the kernel may share the blocks where the
// file system can.
bool CopyInKernel(TFileStream& Source, int64_t From, TFileStream& Target, int64_t Count)
{
    // 16 MiB: a count of 40 MiB is copied as 16, 16 and 8 when the kernel takes each block whole.
    constexpr int64_t kBlock = int64_t(16) << 20;
    // With explicit offsets the kernel advances in and out and leaves both file positions alone,
    // so a false return finds them unchanged.
    loff_t in = From;
    loff_t out = Target.Position();
    const loff_t start = out;
    while (Count > 0) {
        const loff_t blockStart = out;
        const ssize_t n = ::copy_file_range(Source.Handle(), &in, Target.Handle(), &out,
                                            static_cast<size_t>(std::min(Count, kBlock)), 0);
        if (n > 0)
            ::sync_file_range(Target.Handle(), blockStart, n, SYNC_FILE_RANGE_WRITE); // a hint; fsync decides
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Only the very first call may report that the kernel cannot do this, because false
            // promises that nothing was copied. Once bytes have moved, the same errors raise
            // EWriteError.
            if (out == start && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
                return false;
            throw EWriteError(std::string("Stream write error: ") + std::strerror(errno), errno);
        }
        if (n == 0)
            throw EReadError("Stream read error"); // the source ended early
        // The kernel may copy less than the block asked for; the loop goes on from the offsets it
        // advanced.
        Count -= n;
    }
    Source.SetPosition(in);
    Target.SetPosition(out);
    return true;
}

} // namespace sonimage::base
