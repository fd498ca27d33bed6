#pragma once
// PNG through libpng: decoding every colour type, depth and interlace into 32-bit BGRA
// bitmaps, and the two encodings the picture saver uses.
#include "imaging/Bitmap.h"
#include "imaging/codecs/PictureExtras.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sonimage::imaging {

class EPNGError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TPngTextChunk {
    std::string Keyword;
    std::string Text; // the chunk's bytes as stored
    bool Utf8 = false; // iTXt chunks carry UTF-8, tEXt and zTXt single-byte text
};

// Replaces Out with the decoded picture as pf32bit. Pictures with an alpha channel or a tRNS
// chunk come with flag afDefined and their alpha; all others with afIgnored and alpha 255.
// Texts receives every text chunk in file order when given; Extras the eXIf and iCCP chunks.
void PngDecode(const uint8_t* Data, size_t Size, TBitmap& Out, std::vector<TPngTextChunk>* Texts = nullptr,
               TPictureExtras* Extras = nullptr);

// Colour type 6 (with alpha) or 2, 8 bits per sample, no interlace, at the given deflate
// level and filter set (libpng's PNG_FILTER_* bits), with one tEXt chunk "Author".
std::vector<uint8_t> PngEncode(const TBitmap& Bitmap, bool WithAlpha, int Level, int Filters,
                               const std::string& AuthorBytes);

} // namespace sonimage::imaging
