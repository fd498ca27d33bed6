/*
 * Turns a bitmap of 3 or 4 bytes per pixel into RGBA bytes, does the same for a decoded JPEG, and
 * fills bitmaps with a repeatable pattern.
 */
#include "PictureFixtures.h"

#include "imaging/codecs/JpegCodec.h"

namespace sonimage::test {

RgbaPicture RgbaOf(const imaging::TBitmap& Bitmap)
{
    RgbaPicture p;
    p.Width = Bitmap.Width();
    p.Height = Bitmap.Height();
    const int bpp = Bitmap.BytesPerPixel();
    for (int y = 0; y < Bitmap.Height(); ++y) {
        const uint8_t* s = Bitmap.ScanLine(y);
        for (int x = 0; x < Bitmap.Width(); ++x, s += bpp) {
            // Scan lines hold blue first, so the bytes go out as 2, 1, 0.
            p.Rgba += char(s[2]);
            p.Rgba += char(s[1]);
            p.Rgba += char(s[0]);
            p.Rgba += char(bpp == 4 ? s[3] : 255);
        }
    }
    return p;
}

RgbaPicture PlainJpegPixels(const std::string& Jpeg)
{
    imaging::TBitmap bitmap;
    imaging::JpegDecode(reinterpret_cast<const uint8_t*>(Jpeg.data()), Jpeg.size(), bitmap);
    return RgbaOf(bitmap);
}

void FillPattern(imaging::TBitmap& Bitmap, int Width, int Height)
{
    // The 4-byte step below depends on this format.
    Bitmap.SetPixelFormat(imaging::pf32bit);
    Bitmap.SetSize(Width, Height);
    for (int y = 0; y < Height; ++y) {
        uint8_t* p = Bitmap.ScanLine(y);
        for (int x = 0; x < Width; ++x, p += 4) {
            p[0] = uint8_t(x * 13 + y);
            p[1] = uint8_t(y * 17);
            p[2] = uint8_t((x / 4) * 40);
            // Rows 0 and 1 are opaque; below them x = 5, y = 3 gives 45 + 9 = 54.
            p[3] = uint8_t(y < 2 ? 255 : x * 9 + y * 3);
        }
    }
}

} // namespace sonimage::test
