/*
 * Manages the memory behind a bitmap stored as packed rows of 3 or 4 bytes per pixel. Size, format
 * and copy operations build a new PixelBuffer first and move it in afterwards, so a failed
 * allocation leaves the old picture intact. Width, height and pixel format must agree with the
 * buffer's length, because ScanLine computes addresses from them without a check. Alpha-format
 * changes rewrite the colour bytes in place instead.
 */
#include "imaging/Bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sonimage::imaging {
namespace {

constexpr size_t kHugePage = size_t(2) << 20;

} // namespace

PixelBuffer::PixelBuffer(size_t Size) : FSize(Size)
{
    if (Size == 0)
        return;
    uint8_t* p = nullptr;
    if (Size >= kHugePage) {
        // aligned_alloc wants a multiple of the alignment, so 3,000,000 bytes become 4,194,304;
        // size() still reports the requested number.
        const size_t rounded = (Size + kHugePage - 1) / kHugePage * kHugePage;
        p = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, rounded));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        // The result is ignored because this is only advice: the buffer works with ordinary pages
        // too.
        if (p)
            madvise(p, rounded, MADV_HUGEPAGE);
#endif
    } else {
        p = static_cast<uint8_t*>(std::aligned_alloc(64, (Size + 63) / 64 * 64));
    }
    if (!p)
        throw std::bad_alloc();
    FData.reset(p);
}

void PixelBuffer::Free::operator()(uint8_t* p) const
{
    // Memory from aligned_alloc must go back through free, which the default deleter of unique_ptr
    // would not call.
    std::free(p);
}

void TBitmap::SetSize(int AWidth, int AHeight)
{
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (AWidth == FWidth && AHeight == FHeight)
        return;
    // Widened before multiplying, since 100000 x 100000 does not fit in an int.
    if (int64_t(AWidth) * AHeight > kMaxBitmapPixels)
        throw EBitmapTooLarge("Picture too large: " + std::to_string(AWidth) + "x" +
                              std::to_string(AHeight) + " pixels");
    const size_t bpp = BytesPerPixel();
    PixelBuffer pixels(size_t(AWidth) * AHeight * bpp);
    if (pixels.size())
        std::memset(pixels.data(), 0, pixels.size());
    const int keepW = std::min(AWidth, FWidth);
    const int keepH = std::min(AHeight, FHeight);
    // Row by row, because old and new rows differ in length. FWidth must still be the old width
    // here, as ScanLine uses it.
    for (int y = 0; y < keepH; ++y)
        std::memcpy(pixels.data() + size_t(y) * AWidth * bpp, ScanLine(y), size_t(keepW) * bpp);
    FPixels = std::move(pixels);
    FWidth = AWidth;
    FHeight = AHeight;
}

void TBitmap::NewImage(int AWidth, int AHeight)
{
    AWidth = std::max(AWidth, 0);
    AHeight = std::max(AHeight, 0);
    if (int64_t(AWidth) * AHeight > kMaxBitmapPixels)
        throw EBitmapTooLarge("Picture too large: " + std::to_string(AWidth) + "x" +
                              std::to_string(AHeight) + " pixels");
    // At an unchanged size the buffer is reused, so the old bytes stay until the caller overwrites
    // them.
    if (!(AWidth == FWidth && AHeight == FHeight))
        FPixels = PixelBuffer(size_t(AWidth) * AHeight * BytesPerPixel());
    FWidth = AWidth;
    FHeight = AHeight;
}

void TBitmap::SetPixelFormat(TPixelFormat Format)
{
    if (Format != pf24bit)
        Format = pf32bit;
    if (Format == FPixelFormat)
        return;
    const size_t count = size_t(FWidth) * FHeight;
    PixelBuffer pixels(count * (Format == pf24bit ? 3 : 4));
    const uint8_t* src = FPixels.data();
    uint8_t* dst = pixels.data();
    if (Format == pf24bit) {
        for (size_t i = 0; i < count; ++i, src += 4, dst += 3)
            std::memcpy(dst, src, 3);
    } else {
        for (size_t i = 0; i < count; ++i, src += 3, dst += 4) {
            std::memcpy(dst, src, 3);
            dst[3] = 0;
        }
    }
    FPixels = std::move(pixels);
    FPixelFormat = Format;
}

void TBitmap::SetAlphaFormat(TAlphaFormat Format)
{
    if (Format == FAlphaFormat)
        return;
    // A change between afDefined and afPremultiplied matches neither branch below and only moves
    // the flag.
    const bool hasPixels = !Empty() && FPixelFormat == pf32bit;
    if (hasPixels && FAlphaFormat == afIgnored) {
        uint8_t* p = FPixels.data();
        // The division rounds down: colour 200 at alpha 128 becomes 100, and the way back gives
        // 199.
        for (size_t i = 0, n = size_t(FWidth) * FHeight; i < n; ++i, p += 4)
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>(p[c] * p[3] / 255);
    } else if (hasPixels && Format == afIgnored) {
        uint8_t* p = FPixels.data();
        // Alpha 0 is skipped to avoid dividing by zero; the cap at 255 catches colours larger than
        // their alpha.
        for (size_t i = 0, n = size_t(FWidth) * FHeight; i < n; ++i, p += 4)
            if (p[3] != 0)
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<uint8_t>(std::min(255, p[c] * 255 / p[3]));
    }
    FAlphaFormat = Format;
}

void TBitmap::Assign(const TBitmap& Source)
{
    PixelBuffer pixels(Source.FPixels.size());
    if (pixels.size())
        std::memcpy(pixels.data(), Source.FPixels.data(), pixels.size());
    FPixels = std::move(pixels);
    FWidth = Source.FWidth;
    FHeight = Source.FHeight;
    FPixelFormat = Source.FPixelFormat;
    FAlphaFormat = Source.FAlphaFormat;
}

void TBitmap::TakeFrom(TBitmap& Source)
{
    FPixels = std::move(Source.FPixels);
    FWidth = Source.FWidth;
    FHeight = Source.FHeight;
    FPixelFormat = Source.FPixelFormat;
    FAlphaFormat = Source.FAlphaFormat;
    // A moved-from PixelBuffer keeps its old FSize beside a null pointer, so a fresh one replaces
    // it.
    Source.FPixels = PixelBuffer();
    Source.FWidth = Source.FHeight = 0;
}

} // namespace sonimage::imaging
