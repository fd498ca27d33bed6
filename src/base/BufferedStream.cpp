/*
 * Serves reads and writes from one shared buffer, which holds either read-ahead or pending output,
 * as FWriting tells. FStreamPos is the wrapped stream's offset of the buffer's first byte, so the
 * caller's position is FStreamPos + FBufPos. Read and Write switch the mode when needed and
 * reposition the wrapped stream as they do. Nothing else may move or resize that stream meanwhile,
 * because its position and size are tracked here and not asked for again.
 */
#include "base/BufferedStream.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace sonimage::base {

TBufferedStream::TBufferedStream(TStream& Stream) : FStream(Stream)
{
    FStreamPos = FStream.Position();
    FStreamSize = FStream.Size();
}

TBufferedStream::~TBufferedStream()
{
    if (FWriting && FBufSize > 0) {
        try {
            FStream.WriteBuffer(FBuf.data(), FBufSize);
        } catch (...) {
            // Callers that must see write failures call Flush() before destruction.
        }
    }
}

void TBufferedStream::Flush()
{
    if (FWriting && FBufSize > 0)
        FlushBuffer();
}

void TBufferedStream::FlushBuffer()
{
    FStream.WriteBuffer(FBuf.data(), FBufSize);
    FStreamPos += FBufSize;
    FBufPos = 0;
    FBufSize = 0;
}

int32_t TBufferedStream::Read(void* Buffer, int32_t Count)
{
    if (FWriting) {
        if (FBufSize > 0)
            FStream.WriteBuffer(FBuf.data(), FBufSize);
        FWriting = false;
        // Advances by the cursor, not by the bytes written, so reading goes on from the caller's
        // position even after a seek back into the pending bytes.
        FStreamPos += FBufPos;
        FStream.SetPosition(FStreamPos);
        FBufPos = 0;
        FBufSize = 0;
    }
    auto* out = static_cast<uint8_t*>(Buffer);
    int32_t copied = 0;
    while (Count > 0) {
        if (FBufPos == FBufSize) {
            FStreamPos += FBufSize;
            FBufSize = FStream.Read(FBuf.data(), kBufferSize);
            FBufPos = 0;
            // The end of the wrapped stream gives a short count, not an error.
            if (FBufSize <= 0) {
                FBufSize = 0;
                break;
            }
        }
        const int32_t n = std::min(Count, FBufSize - FBufPos);
        std::memcpy(out + copied, FBuf.data() + FBufPos, static_cast<size_t>(n));
        FBufPos += n;
        copied += n;
        Count -= n;
    }
    return copied;
}

int32_t TBufferedStream::Write(const void* Buffer, int32_t Count)
{
    if (!FWriting) {
        FWriting = true;
        FStreamPos += FBufPos;
        // Read-ahead has moved the wrapped stream past the caller: after 10 bytes read from a full
        // first block it stands at 1024, while the write belongs at 10.
        FStream.SetPosition(FStreamPos);
        FBufPos = 0;
        FBufSize = 0;
    }
    const int32_t requested = Count;
    const auto* in = static_cast<const uint8_t*>(Buffer);
    while (Count > 0) {
        const int32_t n = std::min(Count, kBufferSize - FBufPos);
        std::memcpy(FBuf.data() + FBufPos, in, static_cast<size_t>(n));
        FBufPos += n;
        in += n;
        // Overwriting after a seek back must not shrink the pending data: with 10 bytes pending, 2
        // written at offset 4 leave FBufPos at 6 and FBufSize at 10.
        if (FBufPos > FBufSize) {
            FBufSize = FBufPos;
            FStreamSize = std::max(FStreamSize, FStreamPos + FBufSize);
        }
        if (FBufPos == kBufferSize)
            FlushBuffer();
        Count -= n;
    }
    return requested;
}

int64_t TBufferedStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t target = Offset;
    if (Origin == base::soCurrent)
        target = FStreamPos + FBufPos + Offset;
    else if (Origin == base::soEnd)
        target = FStreamSize + Offset;
    // Positions past the end are cut to the end, so a seek cannot open a gap.
    target = std::clamp<int64_t>(target, 0, FStreamSize);

    // The end of the buffer counts as inside. With FStreamPos 2048 and 1024 bytes read, targets
    // 2048 to 3072 only move the cursor, and at 3072 the next Read refills.
    if (target >= FStreamPos && target <= FStreamPos + FBufSize) {
        FBufPos = static_cast<int32_t>(target - FStreamPos);
    } else {
        if (FWriting && FBufSize > 0)
            FlushBuffer();
        FStream.SetPosition(target);
        FStreamPos = target;
        FBufPos = 0;
        FBufSize = 0;
    }
    return target;
}

void TBufferedStream::SetSize(int64_t NewSize)
{
    if (NewSize == FStreamSize)
        return;
    if (FWriting && FBufSize > 0)
        FlushBuffer();
    FStream.SetSize(NewSize);
    // A change of size also moves the caller's position to the new end.
    FStreamPos = NewSize;
    FStreamSize = NewSize;
    FBufPos = 0;
    FBufSize = 0;
}

} // namespace sonimage::base
