/*
 * Reads PNG data into a 32-bit bitmap and writes such a bitmap as PNG with an author text.
 * PngDecode and PngEncode own the libpng structures and a PngState, which the callbacks reach
 * through libpng's user pointers to move bytes and leave an error message. DecodeInto and
 * EncodeFrom hold the setjmp and return false after an error, which the owner turns into an
 * exception. Texts, profile and Exif are collected after the pixels, because PNG allows some of
 * these chunks to follow them.
 */
#include "imaging/PngCodec.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <png.h>

namespace sonimage::imaging {
namespace {

// libpng reports errors through a callback that must not return; it jumps back to the
// setjmp in the function driving the library, which holds no object with a destructor.
struct PngState {
    // Data, Size and Pos serve reading, with Pos never above Size; Output serves writing and is
    // null while decoding.
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    size_t Pos = 0;
    std::vector<uint8_t>* Output = nullptr;
    char Message[256] = "PNG error";
};

[[noreturn]] void OnPngError(png_structp Png, png_const_charp Message)
{
    auto* state = static_cast<PngState*>(png_get_error_ptr(Png));
    // Copied, and cut to the array if longer, because the text has to outlive the jump.
    std::snprintf(state->Message, sizeof state->Message, "%s", Message ? Message : "PNG error");
    png_longjmp(Png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp Png, png_bytep Out, size_t Count)
{
    auto* state = static_cast<PngState*>(png_get_io_ptr(Png));
    // Compared as a subtraction so that a huge Count cannot overflow Pos + Count.
    if (Count > state->Size - state->Pos)
        png_error(Png, "file is truncated");
    std::memcpy(Out, state->Data + state->Pos, Count);
    state->Pos += Count;
}

void WriteToMemory(png_structp Png, png_bytep Data, size_t Count)
{
    auto* state = static_cast<PngState*>(png_get_io_ptr(Png));
    bool ok = true;
    // A C++ exception must not travel through libpng's C frames, so it is caught here. png_error
    // is raised after the handler has ended, as jumping out of a catch block would skip its
    // clean-up.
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
    // Info is null when its creation failed or was not reached; the read structure is still
    // released.
    ~ReadGuard() { png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr); }
};

struct WriteGuard {
    png_structp Png;
    png_infop Info;
    ~WriteGuard() { png_destroy_write_struct(&Png, Info ? &Info : nullptr); }
};

// Holds no object with a destructor: libpng may leave it by longjmp.
[[gnu::noinline]] bool DecodeInto(png_structp Png, png_infop Info, TBitmap& Out, bool& Alpha)
{
    // Reached a second time, with a non-zero value, when OnPngError jumps.
    if (setjmp(png_jmpbuf(Png)))
        return false;
    png_read_info(Png, Info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(Png, Info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    if (int64_t(width) * height > kMaxBitmapPixels)
        png_error(Png, "picture too large");
    // A tRNS chunk gives palette, grey or RGB pictures transparency without an alpha colour type;
    // png_set_expand below turns it into real alpha bytes.
    Alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(Png, Info, PNG_INFO_tRNS) != 0;
    // The transformations bring every colour type to 8-bit BGR plus a fourth byte. Palette and
    // low-depth grey are expanded, 16-bit samples scaled down, and grey tripled. They must be
    // requested before png_read_update_info, which fixes the row layout.
    png_set_expand(Png);
    if (depth == 16)
        png_set_scale_16(Png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(Png);
    png_set_bgr(Png);
    // Pictures without transparency get an opaque fourth byte, so their rows also have four bytes
    // per pixel.
    if (!Alpha)
        png_set_filler(Png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(Png);
    png_read_update_info(Png, Info);
    // Rows are written straight into the bitmap, so a longer row would run past its end.
    if (png_get_rowbytes(Png, Info) != size_t(width) * 4)
        png_error(Png, "unexpected row layout");
    Out.SetPixelFormat(pf32bit);
    // Flagged while still empty, so the stored alpha is kept rather than multiplied in.
    Out.SetAlphaFormat(Alpha ? afDefined : afIgnored);
    Out.NewImage(static_cast<int>(width), static_cast<int>(height));
    // Interlaced files take seven passes, others one. Each pass fills in only its own pixels, so
    // every pass must be given the same rows; after the last one no undefined byte from NewImage
    // remains.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(Png, Out.ScanLine(static_cast<int>(y)), nullptr);
    // Reads the chunks behind the pixels into Info, where late texts and Exif are found
    // afterwards.
    png_read_end(Png, Info);
    return true;
}

// Runs after a successful decode: reading the info structure raises no libpng error.
void CollectExtras(png_structp Png, png_infop Info, TPictureExtras& Extras)
{
    // Starts from empty so that nothing from an earlier picture survives when a chunk is absent.
    Extras = TPictureExtras();
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    // The pointers refer to memory owned by Info, so the bytes are copied before ReadGuard
    // destroys it.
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
    // Set before png_write_info, which puts the text ahead of the pixels.
    png_set_text(Png, Info, Text, 1);
    png_write_info(Png, Info);
    png_set_bgr(Png);
    // When writing, the filler setting makes libpng drop the fourth byte of each pixel, so a
    // 32-bit row goes out as RGB.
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
    // The length is tested first because png_sig_cmp reads eight bytes. Pos stays 0, so libpng
    // reads the signature again itself.
    if (Size < 8 || png_sig_cmp(Data, 0, 8) != 0)
        throw EPNGError("PNG: not a PNG file");
    // Declared after state, so the guard destroys the libpng structures while the state they point
    // to still exists.
    ReadGuard guard{png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnPngError, OnPngWarning), nullptr};
    if (!guard.Png)
        throw std::bad_alloc();
    guard.Info = png_create_info_struct(guard.Png);
    if (!guard.Info)
        throw std::bad_alloc();
    png_set_read_fn(guard.Png, &state, ReadFromMemory);
    // Text chunks beyond this size are a decompression bomb, not an author's name.
    png_set_chunk_malloc_max(guard.Png, 8u << 20);
    TBitmap decoded;
    bool alpha = false;
    // On failure Out, Texts and Extras are all still as the caller passed them.
    if (!DecodeInto(guard.Png, guard.Info, decoded, alpha))
        throw EPNGError(std::string("PNG: ") + state.Message);
    if (Texts) {
        Texts->clear();
        png_textp text = nullptr;
        int count = 0;
        png_get_text(guard.Png, guard.Info, &text, &count);
        for (int i = 0; i < count; ++i) {
            TPngTextChunk chunk;
            chunk.Keyword = text[i].key ? text[i].key : "";
            // The two iTXt kinds carry UTF-8 and keep their length in itxt_length; tEXt and zTXt
            // use text_length.
            const bool international = text[i].compression == PNG_ITXT_COMPRESSION_NONE ||
                                       text[i].compression == PNG_ITXT_COMPRESSION_zTXt;
            const size_t length = international ? text[i].itxt_length : text[i].text_length;
            if (text[i].text)
                chunk.Text.assign(text[i].text, length);
            chunk.Utf8 = international;
            Texts->push_back(std::move(chunk));
        }
    }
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
    // png_text takes non-const pointers, so key and text are held in local strings that live until
    // encoding ends.
    std::string key = "Author";
    std::string text = AuthorBytes;
    png_text chunk{};
    // Writes a plain tEXt chunk; the author's bytes are passed on without any character
    // conversion.
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    chunk.key = key.data();
    chunk.text = text.data();
    chunk.text_length = text.size();
    if (!EncodeFrom(guard.Png, guard.Info, Bitmap, WithAlpha, Level, Filters, &chunk))
        throw EPNGError(std::string("PNG: ") + state.Message);
    return output;
}

} // namespace sonimage::imaging
