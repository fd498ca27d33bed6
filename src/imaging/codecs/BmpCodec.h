#pragma once
// Windows BMP: a reader for what the platform's reader takes (1, 4, 8, 16, 24 and 32 bits,
// bottom-up and top-down, RLE4 and RLE8, bit-field masks) and a 32-bit writer.
#include "imaging/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace sonimage::imaging {

class EBMPError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Replaces Out with the decoded picture: pf32bit, flag afIgnored.
void BmpDecode(const uint8_t* Data, size_t Size, TBitmap& Out);
// 32 bits per pixel, uncompressed, bottom-up, alpha bytes as stored.
std::vector<uint8_t> BmpEncode(const TBitmap& Bitmap);

} // namespace sonimage::imaging
