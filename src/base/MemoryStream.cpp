/*
 * Keeps a stream's bytes in a vector with a separate position, which Seek may leave beyond the
 * end. Reading there yields nothing and writing there grows the vector. Loading and saving go
 * through the complete transfers of TStream, so a short one raises an error.
 */
#include "base/MemoryStream.h"

#include "base/FileStream.h"

#include <cstring>

namespace sonimage::base {

int32_t TMemoryStream::Read(void* Buffer, int32_t Count)
{
    if (Count <= 0 || FPosition >= GetSize())
        return 0;
    const int64_t available = GetSize() - FPosition;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, available));
    std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int32_t TMemoryStream::Write(const void* Buffer, int32_t Count)
{
    if (Count <= 0)
        return 0;
    const int64_t end = FPosition + Count;
    // With 4 bytes held and the position at 10, writing 3 resizes to 13, and resize sets bytes 4
    // to 9 to zero.
    if (end > GetSize())
        FData.resize(static_cast<size_t>(end));
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = end;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t target = Offset;
    if (Origin == soCurrent)
        target = FPosition + Offset;
    else if (Origin == soEnd)
        target = GetSize() + Offset;
    // A target before the start is clamped to 0; one past the end is kept.
    FPosition = target < 0 ? 0 : target;
    return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    if (NewSize < 0)
        throw EStreamError("Invalid stream size");
    FData.resize(static_cast<size_t>(NewSize));
    if (FPosition > NewSize)
        FPosition = NewSize;
}

void TMemoryStream::Clear()
{
    FData.clear();
    FData.shrink_to_fit();
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Source)
{
    Source.SetPosition(0);
    const int64_t size = Source.Size();
    // Read into a separate vector first, so a failed read leaves the old content and position as
    // they were.
    std::vector<uint8_t> data(static_cast<size_t>(size));
    Source.ReadBuffer(data.data(), size);
    FData = std::move(data);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::filesystem::path& FileName)
{
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& Target)
{
    // Writes the whole content whatever FPosition is, starting at Target's current position.
    Target.WriteBuffer(FData.data(), GetSize());
}

void TMemoryStream::SaveToFile(const std::filesystem::path& FileName)
{
    TFileStream file(FileName, fmCreate);
    SaveToStream(file);
}

} // namespace sonimage::base
