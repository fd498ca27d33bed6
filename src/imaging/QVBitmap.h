#pragma once
// The program's raster picture: a 32-bit platform bitmap that loads and saves JPEG, PNG,
// BMP, TGA and PSD files by extension (and loads WebP), loads embedded pictures, mirrors and
// resamples itself.
#include "imaging/Bitmap.h"
#include "imaging/resample/ResampleFilter.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace sonimage::imaging {

enum class TPictureKind { None, JPEG, PNG, PSD, BMP, TGA, WEBP };
// The kind named by the extension (the last one, compared ignoring case).
TPictureKind PictureKindOf(const std::filesystem::path& FileName);

class TQVBitmap : public TBitmap {
public:
    TQVBitmap();

    uint8_t CompressionQuality = 80; // JPEG quality, 1..100
    uint8_t CompressionLevel = 9;    // deflate level of PNG files written with alpha, 0..9
    std::u16string TGA_Author;
    std::u16string PNG_Author;

    // Exceptions of the file and the decoders reach the caller. An unknown extension reads
    // nothing; either way the bitmap ends 32-bit and, unless its alpha is afDefined, opaque.
    // JPEG, PNG and WebP pictures come upright (Exif Orientation) and in sRGB (embedded
    // colour profile), as viewers show them.
    virtual void LoadFromFile(const std::filesystem::path& Filename);
    // An unknown extension, and WebP, write nothing.
    virtual void SaveToFile(const std::filesystem::path& Filename);

    // Embedded pictures; False on any failure, never an exception.
    bool BMPLoadFromResource(const std::u16string& ResName);
    bool JPGLoadFromResource(const std::u16string& ResName);
    bool PNGLoadFromResource(const std::u16string& ResName);
    bool LoadFromResource(const std::u16string& ResName);

    void Resample(int AWidth, int AHeight, TResampleFilter ResampleFilter);
    void FlipHorizontal();
    void FlipVertical();
};

} // namespace sonimage::imaging
