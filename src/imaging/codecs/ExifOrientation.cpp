#include "imaging/codecs/ExifOrientation.h"

#include "imaging/resample/Resampler.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace sonimage::imaging {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

// Every read is checked against the block: offsets in the file are outside input.
class TiffReader {
public:
    TiffReader(const uint8_t* Data, size_t Size, bool BigEndian) : FData(Data), FSize(Size), FBig(BigEndian) {}

    bool Has(size_t At, size_t Count) const { return At <= FSize && Count <= FSize - At; }
    uint16_t U16(size_t At) const
    {
        return FBig ? uint16_t(FData[At] << 8 | FData[At + 1]) : uint16_t(FData[At + 1] << 8 | FData[At]);
    }
    uint32_t U32(size_t At) const
    {
        return FBig ? uint32_t(U16(At)) << 16 | U16(At + 2) : uint32_t(U16(At + 2)) << 16 | U16(At);
    }

private:
    const uint8_t* FData;
    size_t FSize;
    bool FBig;
};

} // namespace

int ExifOrientationOf(const uint8_t* Data, size_t Size)
{
    if (!Data)
        return 1;
    static const uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (Size >= 6 && std::memcmp(Data, kExifHeader, 6) == 0) {
        Data += 6;
        Size -= 6;
    }
    if (Size < 8)
        return 1;
    bool big;
    if (Data[0] == 'I' && Data[1] == 'I' && Data[2] == 42 && Data[3] == 0)
        big = false;
    else if (Data[0] == 'M' && Data[1] == 'M' && Data[2] == 0 && Data[3] == 42)
        big = true;
    else
        return 1;
    const TiffReader tiff(Data, Size, big);
    const uint32_t ifd = tiff.U32(4);
    if (!tiff.Has(ifd, 2))
        return 1;
    const uint16_t count = tiff.U16(ifd);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
        if (!tiff.Has(entry, 12))
            return 1; // cut short before the tag was found
        if (tiff.U16(entry) != kOrientationTag)
            continue;
        const uint16_t type = tiff.U16(entry + 2);
        if (tiff.U32(entry + 4) < 1)
            return 1;
        // The value sits in the entry itself, at the start of its four value bytes.
        uint32_t value = 0;
        if (type == kTypeShort)
            value = tiff.U16(entry + 8);
        else if (type == kTypeLong)
            value = tiff.U32(entry + 8);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

void ApplyExifOrientation(TBitmap& Bitmap, int Orientation)
{
    if (Orientation < 2 || Orientation > 8 || Bitmap.Empty() || Bitmap.PixelFormat() != pf32bit)
        return;
    const int w = Bitmap.Width(), h = Bitmap.Height();
    auto row = [&Bitmap](int y) { return reinterpret_cast<uint32_t*>(Bitmap.ScanLine(y)); };
    switch (Orientation) {
    case 2: // mirrored left to right
        for (int y = 0; y < h; ++y)
            std::reverse(row(y), row(y) + w);
        return;
    case 3: // turned by half a turn
        std::reverse(row(0), row(0) + size_t(w) * h);
        return;
    case 4: { // mirrored top to bottom
        std::vector<uint32_t> scratch(static_cast<size_t>(w));
        for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
            std::memcpy(scratch.data(), row(top), size_t(w) * 4);
            std::memcpy(row(top), row(bottom), size_t(w) * 4);
            std::memcpy(row(bottom), scratch.data(), size_t(w) * 4);
        }
        return;
    }
    default:
        break;
    }
    // 5 to 8 swap width and height. Output row y is a stored column (y, or w-1-y when the
    // picture is also mirrored); along the row the stored rows run down (5, 8) or up (6, 7).
    const bool columnFromRight = Orientation == 7 || Orientation == 8;
    const bool rowsFromBottom = Orientation == 6 || Orientation == 7;
    TBitmap turned;
    turned.SetPixelFormat(pf32bit);
    turned.SetAlphaFormat(Bitmap.AlphaFormat()); // still empty: nothing is converted
    turned.NewImage(h, w);
    const int newW = h, newH = w;
    // Square tiles keep both the rows read and the rows written in cache.
    constexpr int kTile = 64;
    const int tileRows = (newH + kTile - 1) / kTile;
    const TBitmap& source = Bitmap;
    ResampleParallelRows(tileRows, double(newW) * kTile * 2, [&](int First, int Count) {
        for (int ty = First; ty < First + Count; ++ty) {
            const int y0 = ty * kTile, y1 = std::min(newH, y0 + kTile);
            for (int x0 = 0; x0 < newW; x0 += kTile) {
                const int x1 = std::min(newW, x0 + kTile);
                for (int y = y0; y < y1; ++y) {
                    auto* out = reinterpret_cast<uint32_t*>(turned.ScanLine(y));
                    const int sx = columnFromRight ? w - 1 - y : y;
                    for (int x = x0; x < x1; ++x) {
                        const int sy = rowsFromBottom ? h - 1 - x : x;
                        out[x] = reinterpret_cast<const uint32_t*>(source.ScanLine(sy))[sx];
                    }
                }
            }
        }
    });
    Bitmap.TakeFrom(turned);
}

} // namespace sonimage::imaging
