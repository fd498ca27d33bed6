#pragma once
// Photoshop documents (version 1): the merged picture of bitmap, grey-scale and RGB files
// is read, raw or PackBits; files are written as 8-bit RGB with PackBits rows.
#include "base/Stream.h"
#include "imaging/Bitmap.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sonimage::imaging {

class TQVBitmap;

class EPSDError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TPSDChar4 = char[4];

struct TPSDChannel {
    uint16_t ID = 0; // 0xFFFF stands for -1, the transparency mask
    uint32_t LG = 0;
};

struct TPSDLayer {
    std::string Name;
    uint32_t Width = 0, Height = 0, Top = 0, Left = 0;
    uint16_t Channels = 0;
    std::vector<TPSDChannel> Channel;
    TPSDChar4 BlendMode = {'n', 'o', 'r', 'm'};
    uint8_t Opacity = 255;
    std::unique_ptr<TBitmap> Bitmap;
};

struct TPSDFile {
    uint16_t ColorMode = 0;
    uint16_t Depth = 0;
    uint16_t Channels = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    uint16_t LayerCount = 0;
    std::vector<TPSDLayer> Layer;
};

// False, with Bitmap untouched, for a file that is no PSD this reader accepts (including
// deflate-compressed image data). A file that ends inside its image data raises EPSDError.
bool LoadPSDFile(const std::filesystem::path& FileName, TQVBitmap& Bitmap);
// The same over a stream positioned at the file's start; Bitmap takes the picture.
bool ReadPSD(base::TStream& Stream, TBitmap& Bitmap);
bool SavePSDFile(const std::filesystem::path& FileName, TQVBitmap& Bitmap);

// PackBits as the writer packs one row, and the unpacking of one row of Length bytes.
std::vector<uint8_t> PackBitsRow(const uint8_t* Row, size_t Length);
void UnpackBitsRow(const uint8_t* Packed, size_t PackedLength, uint8_t* Row, size_t Length);

} // namespace sonimage::imaging
