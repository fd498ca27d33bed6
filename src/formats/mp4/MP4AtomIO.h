#pragma once
// Small big-endian field readers and writers shared by the MP4 reader and writer.
#include "formats/mp4/MP4TagLibrary.h"

#include <cstring>

namespace sonimage::formats::mp4io {

// Clears the destination first, so a read cut short by the end leaves zeros, not stale bytes.
inline void ReadZeroFilled(TStream& Stream, void* Buffer, int32_t Count)
{
    std::memset(Buffer, 0, static_cast<size_t>(Count));
    Stream.Read(Buffer, Count);
}

inline uint64_t ReadBE(TStream& Stream, int Bytes)
{
    uint8_t b[8];
    ReadZeroFilled(Stream, b, Bytes);
    uint64_t v = 0;
    for (int i = 0; i < Bytes; ++i)
        v = (v << 8) | b[i];
    return v;
}
inline uint32_t ReadU32(TStream& Stream) { return static_cast<uint32_t>(ReadBE(Stream, 4)); }
inline uint16_t ReadU16(TStream& Stream) { return static_cast<uint16_t>(ReadBE(Stream, 2)); }

inline uint64_t GetBE(const uint8_t* In, int Bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < Bytes; ++i)
        v = (v << 8) | In[i];
    return v;
}
inline void PutBE(uint8_t* Out, uint64_t Value, int Bytes)
{
    for (int i = Bytes - 1; i >= 0; --i) {
        Out[i] = static_cast<uint8_t>(Value);
        Value >>= 8;
    }
}
inline void WriteBE(TStream& Stream, uint64_t Value, int Bytes)
{
    uint8_t b[8];
    PutBE(b, Value, Bytes);
    Stream.WriteBuffer(b, Bytes);
}

inline int HeaderLength(bool LargeSize) { return LargeSize ? 16 : 8; }

// Seeks past the rest of an atom whose header was just read. A size smaller than its header
// moves back as a signed seek would; a target beyond the end stops at the end, so a lying
// 64-bit size cannot overflow a position.
inline void SkipAtom(TStream& Stream, uint64_t Size, bool LargeSize)
{
    const int64_t pos = Stream.Position();
    const auto header = static_cast<uint64_t>(HeaderLength(LargeSize));
    int64_t target;
    if (Size < header)
        target = pos - static_cast<int64_t>(header - Size);
    else {
        const int64_t size = Stream.Size();
        const uint64_t forward = Size - header;
        target = pos >= size || forward >= static_cast<uint64_t>(size - pos) ? size : pos + static_cast<int64_t>(forward);
    }
    Stream.Seek(target < 0 ? 0 : target, base::soBeginning);
}

// Same for an offset given as an unsigned 32-bit number (item children).
inline void SkipForward(TStream& Stream, uint64_t Forward)
{
    const int64_t pos = Stream.Position();
    const int64_t size = Stream.Size();
    Stream.Seek(pos >= size || Forward >= static_cast<uint64_t>(size - pos) ? size : pos + static_cast<int64_t>(Forward),
                base::soBeginning);
}

// Appends up to Count bytes from the stream, never more than the stream still holds, so a
// lying size cannot make us allocate gigabytes.
void AppendFromStream(TStream& Stream, TMemoryStream& Target, uint64_t Count);

} // namespace sonimage::formats::mp4io
