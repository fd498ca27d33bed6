/*
 * Builds the size query, complete transfers and stream-to-stream copying on the virtual Read,
 * Write and Seek that a derived stream supplies.
 */
#include "base/Stream.h"

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <vector>

namespace sonimage::base {

int64_t TStream::GetSize()
{
    // The size is the position reached by seeking to the end; the old position must be put back,
    // or asking for the size would disturb the next read.
    const int64_t pos = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count)
{
    auto* out = static_cast<uint8_t*>(Buffer);
    while (Count > 0) {
        // Read takes a 32-bit count, so larger transfers are cut into pieces of at most 1 GiB.
        const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(Count, 1 << 30));
        // Cleared so that an older error is not reported as the reason when the stream simply
        // ends.
        errno = 0;
        const int32_t got = Read(out, chunk);
        if (got != chunk)
            throw EReadError("Stream read error", errno); // 0: the stream ended early
        out += got;
        Count -= got;
    }
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count)
{
    const auto* in = static_cast<const uint8_t*>(Buffer);
    while (Count > 0) {
        const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(Count, 1 << 30));
        // A file stream's short write leaves the system's reason (a full disk) in errno.
        errno = 0;
        const int32_t put = Write(in, chunk);
        if (put != chunk) {
            const int err = errno;
            throw EWriteError(err ? std::string("Stream write error: ") + std::strerror(err) : "Stream write error", err);
        }
        in += put;
        Count -= put;
    }
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count)
{
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    const int64_t total = Count;
    constexpr int64_t kBlock = 1 << 20;
    // Never larger than needed: 1 MiB at most, and less for a smaller copy.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(Count, kBlock)));
    while (Count > 0) {
        const int32_t chunk = static_cast<int32_t>(std::min(Count, kBlock));
        // Errors pass straight through, leaving in the target the blocks written before.
        Source.ReadBuffer(buffer.data(), chunk);
        WriteBuffer(buffer.data(), chunk);
        Count -= chunk;
    }
    return total;
}

} // namespace sonimage::base
