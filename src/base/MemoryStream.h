#pragma once
#include "base/Stream.h"

#include <filesystem>
#include <vector>

namespace sonimage::base {

// A growable stream in memory. Reading past the end yields nothing; writing past it
// zero-fills the gap, as a file would.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> Data) : FData(std::move(Data)) {}

    int32_t Read(void* Buffer, int32_t Count) override;
    int32_t Write(const void* Buffer, int32_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t NewSize) override;

    void Clear();
    uint8_t* Memory() { return FData.data(); }
    const uint8_t* Memory() const { return FData.data(); }
    const std::vector<uint8_t>& Bytes() const { return FData; }
    void LoadFromStream(TStream& Source);
    void LoadFromFile(const std::filesystem::path& FileName);
    void SaveToStream(TStream& Target);
    void SaveToFile(const std::filesystem::path& FileName);

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};

} // namespace sonimage::base
