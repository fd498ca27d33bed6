#pragma once
// A 1024-byte buffer in front of another stream, so the tag readers' many tiny reads and
// the MP4 writer's tiny writes reach the file in blocks. Never owns the wrapped stream.
#include "base/Stream.h"

#include <array>

namespace sonimage::base {


class TBufferedStream : public TStream {
public:
    static constexpr int32_t kBufferSize = 1024;

    explicit TBufferedStream(TStream& Stream);
    // Writes out pending output. A failure there cannot be reported from a destructor, so
    // callers that must know call Flush() first.
    ~TBufferedStream() override;

    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override { return FStreamSize; }
    void SetSize(int64_t NewSize) override;

    // Writes out pending output now (write mode only); raises on a short write.
    void Flush();

private:
    void FlushBuffer();

    std::array<uint8_t, kBufferSize> FBuf{};
    int32_t FBufPos = 0;
    int32_t FBufSize = 0;
    TStream& FStream;
    int64_t FStreamPos = 0;
    int64_t FStreamSize = 0;
    bool FWriting = false;
};

} // namespace sonimage::base
