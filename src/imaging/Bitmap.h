#pragma once
// The platform bitmap: rows of BGR(A) bytes, row 0 on top, with a pixel format and the
// alpha-format flag. Large pixel buffers come from huge pages where the system offers them,
// because first-touch page faults otherwise cost more than decoding or resampling.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace sonimage::imaging {

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TAlphaFormat { afIgnored, afDefined, afPremultiplied };

// Refused before allocating: more pixels than this cannot be a picture we handle.
constexpr int64_t kMaxBitmapPixels = int64_t(1) << 28;

class EBitmapTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An uninitialised byte buffer, 2 MiB-aligned and advised for transparent huge pages when large.
class PixelBuffer {
public:
    PixelBuffer() = default;
    explicit PixelBuffer(size_t Size);
    uint8_t* data() { return FData.get(); }
    const uint8_t* data() const { return FData.get(); }
    size_t size() const { return FSize; }

private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> FData;
    size_t FSize = 0;
};

class TBitmap {
public:
    TBitmap() = default;
    virtual ~TBitmap() = default;
    TBitmap(const TBitmap& Other) { Assign(Other); }
    TBitmap& operator=(const TBitmap& Other)
    {
        if (this != &Other)
            Assign(Other);
        return *this;
    }
    TBitmap(TBitmap&&) noexcept = default;
    TBitmap& operator=(TBitmap&&) noexcept = default;

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Empty() const { return FWidth == 0 || FHeight == 0; }
    // Resizes; the kept rectangle's pixels survive, new pixels are zero.
    void SetSize(int AWidth, int AHeight);
    void SetWidth(int AWidth) { SetSize(AWidth, FHeight); }
    void SetHeight(int AHeight) { SetSize(FWidth, AHeight); }
    // Discards the pixels and makes room for new ones whose bytes are undefined; decoders
    // that write every byte use it to skip the clearing pass over a large buffer.
    void NewImage(int AWidth, int AHeight);

    TPixelFormat PixelFormat() const { return FPixelFormat; }
    // Converts the pixels: 24 → 32 gives alpha 0, 32 → 24 drops alpha. Only pf24bit and
    // pf32bit hold pixels here; other formats are stored as pf32bit.
    void SetPixelFormat(TPixelFormat Format);

    TAlphaFormat AlphaFormat() const { return FAlphaFormat; }
    // Leaving afIgnored multiplies colour bytes by alpha/255; returning to afIgnored
    // divides them back (only when the bitmap has pixels).
    void SetAlphaFormat(TAlphaFormat Format);

    int BytesPerPixel() const { return FPixelFormat == pf24bit ? 3 : 4; }
    size_t BytesPerLine() const { return static_cast<size_t>(FWidth) * BytesPerPixel(); }
    uint8_t* ScanLine(int Row) { return FPixels.data() + static_cast<size_t>(Row) * BytesPerLine(); }
    const uint8_t* ScanLine(int Row) const
    {
        return FPixels.data() + static_cast<size_t>(Row) * BytesPerLine();
    }
    uint8_t* Bits() { return FPixels.data(); }
    const uint8_t* Bits() const { return FPixels.data(); }

    // Copies size, pixels, pixel format and alpha-format flag.
    virtual void Assign(const TBitmap& Source);
    // Takes Source's pixels without copying; Source is left empty.
    void TakeFrom(TBitmap& Source);

private:
    int FWidth = 0;
    int FHeight = 0;
    TPixelFormat FPixelFormat = pf32bit;
    TAlphaFormat FAlphaFormat = afIgnored;
    PixelBuffer FPixels;
};

} // namespace sonimage::imaging
