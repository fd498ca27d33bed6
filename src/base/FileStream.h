#pragma once
#include "base/Stream.h"

#include <filesystem>

namespace sonimage::base {

// Open modes and share modes, combined with |, as the tag and picture libraries name them.
enum : uint32_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00, // create or truncate, read-write
};

// A file on a POSIX descriptor. Share modes are kept with advisory locks, so two of our
// own handles respect each other the way the tag libraries expect ("deny writers").
class TFileStream : public TStream {
public:
    TFileStream(const std::filesystem::path& FileName, uint32_t Mode);
    ~TFileStream() override;

    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t NewSize) override;

    // Makes everything written so far durable (fsync); raises EWriteError on failure.
    void Sync();
    const std::filesystem::path& FileName() const { return FFileName; }
    int Handle() const { return FHandle; }

private:
    void ApplyShareMode(uint32_t Mode, bool WriteAccess);

    std::filesystem::path FFileName;
    int FHandle = -1;
};

// Copies [From, From + Count) of Source to Target's position inside the kernel, each block
// handed to the disk at once so writing out overlaps the copy; both positions end after the
// copied bytes. False, with nothing copied, where the kernel cannot copy between these files.
bool CopyInKernel(TFileStream& Source, int64_t From, TFileStream& Target, int64_t Count);

// Makes a directory entry change (a rename or a new file) durable.
void SyncDirectoryOf(const std::filesystem::path& FileName);

} // namespace sonimage::base
