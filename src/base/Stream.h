#pragma once
// The byte-stream family every tag and picture codec reads and writes through.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace sonimage::base {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    EStreamError(const std::string& Message, int SystemError) : std::runtime_error(Message), FSystemError(SystemError) {}
    // The errno the system gave (ENOSPC for a full disk), 0 when none is known.
    int SystemError() const { return FSystemError; }

private:
    int FSystemError = 0;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to Count bytes; returns how many were obtained (fewer only at the end).
    virtual int32_t Read(void* Buffer, int32_t Count) = 0;
    // Writes Count bytes; returns how many were taken (fewer means the medium refused).
    virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
    virtual int64_t GetSize();
    virtual void SetSize(int64_t NewSize) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
    int64_t Size() { return GetSize(); }

    // Complete transfers: a short read or write raises EReadError / EWriteError.
    void ReadBuffer(void* Buffer, int64_t Count);
    void WriteBuffer(const void* Buffer, int64_t Count);
    // Copies Count bytes from Source's current position; Count 0 copies the whole of
    // Source from its beginning. Returns the number of bytes copied.
    int64_t CopyFrom(TStream& Source, int64_t Count);
};

} // namespace sonimage::base
