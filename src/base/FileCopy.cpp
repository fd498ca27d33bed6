#include "base/FileCopy.h"

#include "base/FileStream.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace sonimage::base {

namespace {

// Copies in 1 MiB blocks where the kernel cannot. The first block is cut so that the later
// ones land on page boundaries of the target: whole-page writes make the final flush of a
// moved media region markedly cheaper.
void CopyAligned(TStream& Source, int64_t From, TStream& Target, int64_t Count)
{
    if (Count <= 0)
        return;
    auto* sourceFile = dynamic_cast<TFileStream*>(&Source);
    auto* targetFile = dynamic_cast<TFileStream*>(&Target);
    if (sourceFile && targetFile && CopyInKernel(*sourceFile, From, *targetFile, Count))
        return;
    Source.SetPosition(From);
    const int64_t misalignment = Target.Position() % 4096;
    if (misalignment != 0) {
        const int64_t head = std::min(Count, 4096 - misalignment);
        Target.CopyFrom(Source, head);
        Count -= head;
    }
    if (Count > 0)
        Target.CopyFrom(Source, Count);
}

} // namespace

// Holes are skipped rather than read and written: that would cost their whole size in
// time and disk space.
void CopyRange(TStream& Source, int64_t From, TStream& Target, int64_t Count, bool KeepHoles)
{
    auto* file = KeepHoles ? dynamic_cast<TFileStream*>(&Source) : nullptr;
    if (!file) {
        CopyAligned(Source, From, Target, Count);
        return;
    }
    const int64_t end = From + Count;
    // Past the end of the file, the hole search would find nothing but hole.
    if (Count > 0 && end > file->Size())
        throw EReadError("Stream read error");
    const int fd = file->Handle();
    int64_t pos = From;
    bool skipped = false;
    while (pos < end) {
        off_t data = ::lseek(fd, pos, SEEK_DATA);
        if (data < 0) {
            if (errno != ENXIO) { // no hole support here: copy everything
                CopyAligned(Source, pos, Target, end - pos);
                return;
            }
            data = end; // nothing but a hole up to the end of the file
        }
        if (data > pos) {
            const int64_t hole = std::min<int64_t>(data, end) - pos;
            Target.Seek(hole, soCurrent);
            pos += hole;
            skipped = true;
            continue;
        }
        off_t hole = ::lseek(fd, pos, SEEK_HOLE);
        const int64_t dataEnd = hole < 0 ? end : std::min<int64_t>(hole, end);
        CopyAligned(Source, pos, Target, dataEnd - pos);
        pos = dataEnd;
    }
    if (skipped && Target.Position() > Target.Size())
        Target.SetSize(Target.Position()); // a hole at the very end
}

} // namespace sonimage::base
