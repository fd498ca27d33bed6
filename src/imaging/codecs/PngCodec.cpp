#include "imaging/codecs/PngCodec.h"

#include "base/Inflate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <png.h>

namespace sonimage::imaging {
namespace {

// libpng reports errors through a callback that must not return; it jumps back to the
// setjmp in the function driving the library, which holds no object with a destructor.
struct PngState {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t Pos = 0;
    std::vector<uint8_t>* Output = nullptr;
    char Message[256] = "PNG error";
};

[[noreturn]] void OnPngError(png_structp Png, png_const_charp Message)
{
    auto* state = static_cast<PngState*>(png_get_error_ptr(Png));
    std::snprintf(state->Message, sizeof state->Message, "%s", Message ? Message : "PNG error");
    png_longjmp(Png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp Png, png_bytep Out, size_t Count)
{
    auto* state = static_cast<PngState*>(png_get_io_ptr(Png));
    if (Count > state->Size - state->Pos)
        png_error(Png, "file is truncated");
    std::memcpy(Out, state->Data + state->Pos, Count);
    state->Pos += Count;
}

void WriteToMemory(png_structp Png, png_bytep Data, size_t Count)
{
    auto* state = static_cast<PngState*>(png_get_io_ptr(Png));
    bool ok = true;
    try {
        state->Output->insert(state->Output->end(), Data, Data + Count);
    } catch (...) {
        ok = false;
    }
    if (!ok)
        png_error(Png, "out of memory");
}

void FlushNothing(png_structp) {}

struct ReadGuard {
    png_structp Png;
    png_infop Info;
    ~ReadGuard() { png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr); }
};

struct WriteGuard {
    png_structp Png;
    png_infop Info;
    ~WriteGuard() { png_destroy_write_struct(&Png, Info ? &Info : nullptr); }
};

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Walks the chunk headers up to IEND before libpng sees the file: a chunk longer than the
// bytes left is a truncated file, refused here instead of after libpng has allocated the
// length it claims. Lengths libpng itself rejects (over 2^31 - 1) are left to it.
void CheckChunksFitFile(const uint8_t* Data, size_t Size)
{
    size_t pos = 8;
    while (Size - pos >= 12) {
        const uint32_t length = Be32(Data + pos);
        if (length > 0x7FFFFFFFu)
            return;
        if (length > Size - pos - 12)
            break;
        if (std::memcmp(Data + pos + 4, "IEND", 4) == 0)
            return;
        pos += size_t(length) + 12;
    }
    throw EPNGError("PNG: file is truncated");
}

// Text chunks are read here, not by libpng, so that one ceiling covers all the text a file
// inflates: libpng caps each chunk but keeps any number of them.
constexpr size_t kMaxPngTextBytes = size_t(8) << 20;

// Every tEXt, zTXt and iTXt chunk in file order. A compressed text that is damaged or would
// pass what is left of the ceiling is left out, and so is a chunk without its separators.
void CollectTextChunks(const uint8_t* Data, size_t Size, std::vector<TPngTextChunk>& Texts)
{
    Texts.clear();
    size_t budget = kMaxPngTextBytes;
    std::vector<uint8_t> inflated;
    // Inflates into Text, charging the ceiling; false when the text is refused.
    auto inflate = [&](const uint8_t* From, const uint8_t* To, std::string& Text) {
        const base::TInflateResult result = base::InflateZlib(From, size_t(To - From), budget, inflated);
        // Refused output counts too: a bomb ends all further inflating, not only its own.
        budget -= inflated.size();
        if (result != base::TInflateResult::Done)
            return false;
        Text.assign(inflated.begin(), inflated.end());
        return true;
    };
    for (size_t pos = 8; Size - pos >= 12;) {
        const uint32_t length = Be32(Data + pos);
        if (length > Size - pos - 12)
            break;
        const uint8_t* type = Data + pos + 4;
        const uint8_t* body = Data + pos + 8;
        const uint8_t* end = body + length;
        pos += size_t(length) + 12;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        const bool plain = std::memcmp(type, "tEXt", 4) == 0, z = std::memcmp(type, "zTXt", 4) == 0,
                   international = std::memcmp(type, "iTXt", 4) == 0;
        if (!plain && !z && !international)
            continue;
        const uint8_t* nul = std::find(body, end, uint8_t(0));
        TPngTextChunk chunk;
        chunk.Keyword.assign(reinterpret_cast<const char*>(body), size_t(nul - body));
        chunk.Utf8 = international;
        const uint8_t* text = nul == end ? end : nul + 1;
        if (plain) {
            chunk.Text.assign(reinterpret_cast<const char*>(text), size_t(end - text));
        } else if (z) {
            // Compression method byte (0, deflate), then the zlib stream.
            if (end - text < 1 || text[0] != 0 || !inflate(text + 1, end, chunk.Text))
                continue;
        } else {
            // Compression flag and method, language tag, translated keyword, then the text.
            if (end - text < 2)
                continue;
            const bool compressed = text[0] != 0;
            const uint8_t method = text[1];
            const uint8_t* language = text + 2;
            const uint8_t* languageEnd = std::find(language, end, uint8_t(0));
            if (languageEnd == end)
                continue;
            const uint8_t* translatedEnd = std::find(languageEnd + 1, end, uint8_t(0));
            if (translatedEnd == end)
                continue;
            const uint8_t* value = translatedEnd + 1;
            if (!compressed)
                chunk.Text.assign(reinterpret_cast<const char*>(value), size_t(end - value));
            else if (method != 0 || !inflate(value, end, chunk.Text))
                continue;
        }
        Texts.push_back(std::move(chunk));
    }
}

// Holds no object with a destructor: libpng may leave it by longjmp.
[[gnu::noinline]] bool DecodeInto(png_structp Png, png_infop Info, TBitmap& Out, bool& Alpha)
{
    if (setjmp(png_jmpbuf(Png)))
        return false;
    png_read_info(Png, Info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(Png, Info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    if (int64_t(width) * height > kMaxBitmapPixels)
        png_error(Png, "picture too large");
    Alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(Png, Info, PNG_INFO_tRNS) != 0;
    png_set_expand(Png);
    if (depth == 16)
        png_set_scale_16(Png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(Png);
    png_set_bgr(Png);
    if (!Alpha)
        png_set_filler(Png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(Png);
    png_read_update_info(Png, Info);
    if (png_get_rowbytes(Png, Info) != size_t(width) * 4)
        png_error(Png, "unexpected row layout");
    Out.SetPixelFormat(pf32bit);
    // Flagged while still empty, so the stored alpha is kept rather than multiplied in.
    Out.SetAlphaFormat(Alpha ? afDefined : afIgnored);
    Out.NewImage(static_cast<int>(width), static_cast<int>(height));
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(Png, Out.ScanLine(static_cast<int>(y)), nullptr);
    png_read_end(Png, Info);
    return true;
}

// Runs after a successful decode: reading the info structure raises no libpng error.
void CollectExtras(png_structp Png, png_infop Info, TPictureExtras& Extras)
{
    Extras = TPictureExtras();
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(Png, Info, &name, &compression, &profile, &profileSize) != 0 && profile)
        Extras.IccProfile.assign(profile, profile + profileSize);
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    if (png_get_eXIf_1(Png, Info, &exifSize, &exif) != 0 && exif)
        Extras.Exif.assign(exif, exif + exifSize);
}

[[gnu::noinline]] bool EncodeFrom(png_structp Png, png_infop Info, const TBitmap& Bitmap, bool WithAlpha,
                                  int Level, int Filters, png_textp Text)
{
    if (setjmp(png_jmpbuf(Png)))
        return false;
    png_set_IHDR(Png, Info, static_cast<png_uint_32>(Bitmap.Width()), static_cast<png_uint_32>(Bitmap.Height()),
                 8, WithAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(Png, Level);
    png_set_filter(Png, PNG_FILTER_TYPE_BASE, Filters);
    png_set_text(Png, Info, Text, 1);
    png_write_info(Png, Info);
    png_set_bgr(Png);
    if (!WithAlpha)
        png_set_filler(Png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < Bitmap.Height(); ++y)
        png_write_row(Png, const_cast<uint8_t*>(Bitmap.ScanLine(y)));
    png_write_end(Png, Info);
    return true;
}

} // namespace

void PngDecode(const uint8_t* Data, size_t Size, TBitmap& Out, std::vector<TPngTextChunk>* Texts,
               TPictureExtras* Extras)
{
    PngState state;
    state.Data = Data;
    state.Size = Size;
    if (Size < 8 || png_sig_cmp(Data, 0, 8) != 0)
        throw EPNGError("PNG: not a PNG file");
    CheckChunksFitFile(Data, Size);
    ReadGuard guard{png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning), nullptr};
    if (!guard.Png)
        throw std::bad_alloc();
    guard.Info = png_create_info_struct(guard.Png);
    if (!guard.Info)
        throw std::bad_alloc();
    png_set_read_fn(guard.Png, &state, ReadFromMemory);
    // A chunk libpng inflates (a colour profile) stops at this size: a bomb, not a profile.
    png_set_chunk_malloc_max(guard.Png, 8u << 20);
    // Text chunks are read by CollectTextChunks under one ceiling for the whole file.
    static const png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
    png_set_keep_unknown_chunks(guard.Png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
    TBitmap decoded;
    bool alpha = false;
    if (!DecodeInto(guard.Png, guard.Info, decoded, alpha))
        throw EPNGError(std::string("PNG: ") + state.Message);
    if (Texts)
        CollectTextChunks(Data, Size, *Texts);
    if (Extras)
        CollectExtras(guard.Png, guard.Info, *Extras);
    Out.TakeFrom(decoded);
}

std::vector<uint8_t> PngEncode(const TBitmap& Bitmap, bool WithAlpha, int Level, int Filters,
                               const std::string& AuthorBytes)
{
    if (Bitmap.PixelFormat() != pf32bit)
        throw EPNGError("PNG: the picture must be 32 bits per pixel");
    if (Bitmap.Empty())
        throw EPNGError("PNG: empty picture");
    std::vector<uint8_t> output;
    PngState state;
    state.Output = &output;
    WriteGuard guard{png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning), nullptr};
    if (!guard.Png)
        throw std::bad_alloc();
    guard.Info = png_create_info_struct(guard.Png);
    if (!guard.Info)
        throw std::bad_alloc();
    png_set_write_fn(guard.Png, &state, WriteToMemory, FlushNothing);
    std::string key = "Author";
    std::string text = AuthorBytes;
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = key.data();
    chunk.text = text.data();
    chunk.text_length = text.size();
    if (!EncodeFrom(guard.Png, guard.Info, Bitmap, WithAlpha, Level, Filters, &chunk))
        throw EPNGError(std::string("PNG: ") + state.Message);
    return output;
}

} // namespace sonimage::imaging
