/*
 * Reads BMP files of several header generations into a 32-bit bitmap and writes 32-bit ones.
 * Decoding goes through the header, the channel masks, the palette and then the pixels, and checks
 * each part against the file size before reading it. Run-length data has its own painter; raw rows
 * go through one loop that expands palette indices or masked channels. The result is built in a
 * temporary bitmap and handed over last, so a failure, which is thrown, leaves the caller's
 * picture alone.
 */
#include "imaging/codecs/BmpCodec.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace sonimage::imaging {
namespace {

enum : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6 };

// Assembling values byte by byte works at unaligned addresses and on either byte order; the caller
// checks that the bytes exist.
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

void PutLe16(std::vector<uint8_t>& Out, uint32_t v)
{
    Out.push_back(uint8_t(v));
    Out.push_back(uint8_t(v >> 8));
}
void PutLe32(std::vector<uint8_t>& Out, uint32_t v)
{
    PutLe16(Out, v & 0xFFFF);
    PutLe16(Out, v >> 16);
}

[[noreturn]] void Fail(const char* Why) { throw EBMPError(std::string("BMP: ") + Why); }

// One colour channel described by a bit mask, scaled to 8 bits.
struct Channel {
    uint32_t Mask = 0;
    int Shift = 0;
    // The largest value the channel can hold, once shifted down; 0 marks a channel that has no
    // mask.
    uint32_t Max = 0;

    explicit Channel(uint32_t M = 0) : Mask(M)
    {
        if (!M)
            return;
        // Ends because M has at least one bit set. Mask 0x03E0 gives Shift 5 and Max 31.
        while (!((M >> Shift) & 1))
            ++Shift;
        Max = M >> Shift;
    }
    uint8_t Get(uint32_t Pixel, uint8_t Missing) const
    {
        if (!Max)
            return Missing;
        const uint32_t v = (Pixel & Mask) >> Shift;
        // Adding half of Max rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. 64 bits are
        // needed because a mask may span all 32 bits.
        return static_cast<uint8_t>((uint64_t(v) * 255 + Max / 2) / Max);
    }
};

using Palette = std::array<std::array<uint8_t, 3>, 256>; // blue, green, red

// Run-length data paints palette colours straight into the picture, rows in file order
// (bottom-up unless TopDown); pixels it never reaches keep colour 0. Nothing but the picture
// is allocated, so a legal file that is mostly skipped costs the picture and no more.
void DecodeRle(const uint8_t* Data, size_t Size, bool Rle4, const Palette& Colours, bool TopDown, TBitmap& Out)
{
    const int Width = Out.Width(), Height = Out.Height();
    uint32_t colour[256];
    for (int i = 0; i < 256; ++i)
        colour[i] = uint32_t(Colours[i][0]) | uint32_t(Colours[i][1]) << 8 | uint32_t(Colours[i][2]) << 16 |
                    0xFF000000u;
    for (int y = 0; y < Height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(Out.ScanLine(y));
        std::fill(row, row + Width, colour[0]);
    }
    size_t pos = 0;
    int x = 0, y = 0; // y counts rows in file order
    uint32_t* row = nullptr;
    // The row pointer is looked up again only when y has changed; -1 matches no row, so the first
    // pixel always fetches it.
    int rowOfY = -1;
    // x stops at Width: what lies right of the picture is dropped until the end of the line.
    auto put = [&](uint8_t index) {
        if (x >= Width)
            return;
        if (rowOfY != y) {
            row = reinterpret_cast<uint32_t*>(Out.ScanLine(TopDown ? y : Height - 1 - y));
            rowOfY = y;
        }
        row[x++] = colour[index];
    };
    // Commands are byte pairs. Data that ends between commands stops the loop without an error,
    // and the rest keeps colour 0.
    while (pos + 1 < Size && y < Height) {
        const uint8_t count = Data[pos], value = Data[pos + 1];
        pos += 2;
        if (count) {
            // An RLE4 run alternates the two nibbles, high one first: count 5 with value 0x12
            // paints 1 2 1 2 1.
            for (int i = 0; i < count && x < Width; ++i)
                put(Rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            if (pos + 1 >= Size)
                Fail("run-length data is truncated");
            // A delta moves right and onward in the file. x is held at Width, while y may pass the
            // last row, because the loop test then ends the work before put uses it.
            x = std::min(x + Data[pos], Width);
            y += Data[pos + 1];
            pos += 2;
        } else { // absolute run of `value` pixels, padded to a 16-bit boundary
            const size_t bytes = Rle4 ? (value + 1) / 2 : value;
            if (pos + bytes > Size)
                Fail("run-length data is truncated");
            for (int i = 0; i < value; ++i)
                put(Rle4 ? ((i & 1) ? Data[pos + i / 2] & 0x0F : Data[pos + i / 2] >> 4) : Data[pos + i]);
            // The padding is skipped too: five RLE4 pixels occupy 3 bytes and advance pos by 4.
            pos += (bytes + 1) & ~size_t(1);
        }
    }
}

} // namespace

void BmpDecode(const uint8_t* Data, size_t Size, TBitmap& Out)
{
    if (Size < 14 + 12 || Data[0] != 'B' || Data[1] != 'M')
        Fail("not a BMP file");
    const uint32_t offBits = Le32(Data + 10);
    const uint32_t headerSize = Le32(Data + 14);
    // Size is at least 26 here, so the subtraction cannot wrap. Passing this test puts the whole
    // header inside the file.
    if (headerSize < 12 || headerSize > Size - 14)
        Fail("damaged header");
    const uint8_t* h = Data + 14;
    int64_t width, height;
    uint32_t bits, compression = BI_RGB, colorsUsed = 0;
    bool core = headerSize < 16; // the old 12-byte header: 16-bit sizes, 3-byte palette entries
    if (core) {
        width = Le16(h + 4);
        height = Le16(h + 6);
        bits = Le16(h + 10);
    } else {
        if (headerSize < 40 && headerSize != 16 && headerSize != 64)
            Fail("damaged header");
        width = static_cast<int32_t>(Le32(h + 4));
        height = static_cast<int32_t>(Le32(h + 8));
        bits = Le16(h + 14);
        // A field is read only if the header is long enough to contain it; otherwise the defaults
        // stand, no compression and a full palette.
        if (headerSize >= 20)
            compression = Le32(h + 16);
        if (headerSize >= 36)
            colorsUsed = Le32(h + 32);
    }
    const bool topDown = height < 0;
    // Negating in 64 bits is what makes the most negative 32-bit height representable.
    height = topDown ? -height : height;
    if (width <= 0 || height <= 0)
        Fail("invalid picture size");
    // Both factors are at most 2^31, so the 64-bit product cannot overflow; the casts to int below
    // rely on this limit.
    if (width * height > kMaxBitmapPixels)
        throw EBitmapTooLarge("Picture too large: " + std::to_string(width) + "x" + std::to_string(height) +
                              " pixels");
    const int w = static_cast<int>(width), ht = static_cast<int>(height);

    // Channel masks: in the header from 52 bytes on, else right after a 40-byte header.
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t paletteAt = 14 + headerSize;
    if (compression == BI_BITFIELDS || compression == BI_ALPHABITFIELDS) {
        if (bits != 16 && bits != 32)
            Fail("bit fields need 16 or 32 bits per pixel");
        const int n = compression == BI_ALPHABITFIELDS ? 4 : 3;
        const uint8_t* m = h + 40;
        // Masks stored behind the header push the palette position along. Masks inside it need no
        // check of their own, since the header is known to fit.
        if (headerSize < 40 + size_t(n) * 4) {
            if (paletteAt + size_t(n) * 4 > Size)
                Fail("file is truncated");
            m = Data + paletteAt;
            paletteAt += size_t(n) * 4;
        }
        for (int i = 0; i < n; ++i)
            masks[i] = Le32(m + 4 * i);
    } else if (bits == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bits == 32) {
        // The alpha mask stays 0, so the fourth byte of plain 32-bit pixels is ignored and alpha
        // becomes 255.
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    if (compression == BI_RLE8 && bits != 8)
        Fail("RLE8 needs 8 bits per pixel");
    if (compression == BI_RLE4 && bits != 4)
        Fail("RLE4 needs 4 bits per pixel");
    if (compression > BI_BITFIELDS && compression != BI_ALPHABITFIELDS)
        Fail("unsupported compression");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        Fail("unsupported bit depth");

    Palette palette{}; // missing entries black
    if (bits <= 8) {
        const size_t entry = core ? 3 : 4;
        // Zero stands for the full palette, 16 entries at 4 bits. The count is then cut to the
        // array's 256 and to what the file holds; an index beyond it still lands in the array and
        // gives black.
        size_t count = colorsUsed ? colorsUsed : (size_t(1) << bits);
        count = std::min<size_t>(count, 256);
        const size_t available = paletteAt < Size ? (Size - paletteAt) / entry : 0;
        count = std::min(count, available);
        for (size_t i = 0; i < count; ++i)
            std::memcpy(palette[i].data(), Data + paletteAt + i * entry, 3);
    }

    if (offBits >= Size)
        Fail("file is truncated");
    const uint8_t* pixels = Data + offBits;
    const size_t pixelBytes = Size - offBits;
    const bool rle = compression == BI_RLE8 || compression == BI_RLE4;
    // Raw rows must all be there before the picture is allocated; run-length data may
    // legally skip any number of pixels, so only the picture limit bounds them.
    const size_t stride = (size_t(w) * bits + 31) / 32 * 4;
    // Rows are padded to four bytes: 3 pixels of 24 bits make 72 bits, and (72 + 31) / 32 * 4 = 12
    // bytes.
    if (!rle && stride * size_t(ht) > pixelBytes)
        Fail("file is truncated");

    TBitmap decoded;
    decoded.SetPixelFormat(pf32bit);
    decoded.NewImage(w, ht);
    // Maps a row in file order to a picture row: in a bottom-up file, row 0 is the lowest, ht - 1.
    auto rowOf = [&](int fileRow) { return decoded.ScanLine(topDown ? fileRow : ht - 1 - fileRow); };

    if (rle) {
        DecodeRle(pixels, pixelBytes, compression == BI_RLE4, palette, topDown, decoded);
        Out.TakeFrom(decoded);
        return;
    }

    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    for (int y = 0; y < ht; ++y) {
        const uint8_t* src = pixels + stride * size_t(y);
        uint8_t* dst = rowOf(y);
        for (int x = 0; x < w; ++x, dst += 4) {
            switch (bits) {
            case 1:
            case 4:
            case 8: {
                const int perByte = 8 / bits;
                const uint8_t byte = src[x / perByte];
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 5 reads byte 2 with
                // shift 8 - 4 * 2 = 0, the low nibble; at 1 bit, x = 10 reads byte 1 with shift 5.
                const int shift = 8 - bits * (x % perByte + 1);
                const auto& c = palette[(byte >> shift) & ((1 << bits) - 1)];
                dst[0] = c[0], dst[1] = c[1], dst[2] = c[2], dst[3] = 255;
                break;
            }
            case 24:
                dst[0] = src[3 * x], dst[1] = src[3 * x + 1], dst[2] = src[3 * x + 2], dst[3] = 255;
                break;
            default: {
                const uint32_t v = bits == 16 ? Le16(src + 2 * x) : Le32(src + 4 * x);
                dst[0] = blue.Get(v, 0), dst[1] = green.Get(v, 0), dst[2] = red.Get(v, 0);
                dst[3] = alpha.Get(v, 255);
            }
            }
        }
    }
    Out.TakeFrom(decoded);
}

std::vector<uint8_t> BmpEncode(const TBitmap& Bitmap)
{
    if (Bitmap.PixelFormat() != pf32bit)
        throw EBMPError("BMP: the picture must be 32 bits per pixel");
    const uint64_t imageSize = uint64_t(Bitmap.Width()) * Bitmap.Height() * 4;
    // The file size is stored in a 32-bit field; 54 is the 14-byte file header plus the 40-byte
    // info header.
    if (imageSize + 54 > 0xFFFFFFFFu)
        throw EBMPError("BMP: picture too large for the format");
    std::vector<uint8_t> out;
    out.reserve(54 + imageSize);
    out.push_back('B');
    out.push_back('M');
    PutLe32(out, uint32_t(54 + imageSize));
    PutLe32(out, 0);
    PutLe32(out, 54);
    PutLe32(out, 40);
    PutLe32(out, uint32_t(Bitmap.Width()));
    // A positive height declares bottom-up rows, so it must agree with the loop below, which
    // starts at the last row.
    PutLe32(out, uint32_t(Bitmap.Height()));
    PutLe16(out, 1);
    PutLe16(out, 32);
    PutLe32(out, BI_RGB);
    PutLe32(out, uint32_t(imageSize));
    PutLe32(out, 0);
    PutLe32(out, 0);
    PutLe32(out, 0);
    PutLe32(out, 0);
    // Rows of four-byte pixels are already multiples of four bytes, so no padding is added.
    for (int y = Bitmap.Height() - 1; y >= 0; --y)
        out.insert(out.end(), Bitmap.ScanLine(y), Bitmap.ScanLine(y) + Bitmap.BytesPerLine());
    return out;
}

} // namespace sonimage::imaging
