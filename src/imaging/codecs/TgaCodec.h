#pragma once
// Truevision TGA: true-colour pictures of 24 or 32 bits, raw or run-length encoded on
// reading, raw on writing, with the TGA 2.0 extension area and footer.
#include "base/Stream.h"
#include "imaging/Bitmap.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace sonimage::imaging {

class TQVBitmap;

class ETGAError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Days since 30 December 1899, the fraction being the time of day.
using TDateTime = double;

struct TRGB {
    uint8_t b = 0, g = 0, r = 0;
};

class TTGAParamsVals {
public:
    void ResetInfo();

    int Width = 0;
    int Height = 0;
    int OriginalWidth = 0;
    int OriginalHeight = 0;
    int BitsPerSample = 0;
    int SamplesPerPixel = 0;
    bool AlphaUsed = false;
    int TGA_XPos = 0;
    int TGA_YPos = 0;
    bool TGA_Compressed = false;
    std::string TGA_Descriptor;
    std::string TGA_Author;
    TDateTime TGA_Date = 0;
    std::string TGA_ImageName;
    TRGB TGA_Background;
    double TGA_AspectRatio = 0;
    double TGA_Gamma = 0;
};

// Reads the 18-byte header at the current position and puts the position back.
bool IsTGAStream(base::TStream& Stream);
// Decodes the picture that starts at the stream's position into Bitmap (pf32bit); the
// alpha-format flag is left alone. A file that ends inside its pixels raises ETGAError.
void ReadTGA(base::TStream& Stream, TBitmap& Bitmap, TTGAParamsVals& Params);
void WriteTGA(base::TStream& Stream, const TBitmap& Bitmap, TTGAParamsVals& Params);

// Raises ETGAError "It is not TGA File." for anything but a 24/32-bit true-colour TGA.
void LoadTGAFile(const std::filesystem::path& FileName, TQVBitmap& Bitmap, std::u16string& Author);
void SaveTGAFile(const std::filesystem::path& FileName, TQVBitmap& Bitmap, const std::u16string& Author,
                 bool AlphaUsed);

// Calendar helpers of the extension area's date stamp.
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second);
void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Minute, int& Second);

} // namespace sonimage::imaging
