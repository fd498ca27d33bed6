/*
 * Decodes JPEG data into a bitmap and encodes a bitmap to JPEG, wrapping libjpeg's jump-based
 * errors in C++ exceptions. JpegDecode and JpegEncode own the library structures and guards, while
 * DecodeInto and EncodeFrom make the calls that may jump and return false after one. The error
 * manager links the two levels by carrying both the jump target and the message. Decoding works on
 * a private bitmap that replaces the caller's only on success. Ink pictures with a profile take an
 * extra conversion step after the library has finished.
 */
#include "imaging/JpegCodec.h"

#include "imaging/ColorProfile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace sonimage::imaging {
namespace {

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// setjmp in the function that drives the library. Those functions hold no object with a
// destructor, so the jump skips no C++ clean-up; their callers turn the failure into an exception.
struct JpegErrorManager {
    // Must stay the first member: OnJpegError casts the library's pointer to Pub back to the whole
    // struct.
    jpeg_error_mgr Pub;
    jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnJpegError(j_common_ptr Info)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(Info->err);
    (*Info->err->format_message)(Info, err->Message);
    // Arrives at the setjmp of DecodeInto or EncodeFrom with the value 1, which makes that
    // function return false.
    longjmp(err->Jump, 1);
}

// Negative levels are warnings. Those other than the premature end are dropped, and so are trace
// messages.
void OnJpegMessage(j_common_ptr Info, int Level)
{
    // A file cut short would otherwise decode as a grey-padded picture without complaint.
    if (Level < 0 && Info->err->msg_code == JWRN_JPEG_EOF)
        OnJpegError(Info);
}

void InitErrors(JpegErrorManager& Err)
{
    std::memset(&Err, 0, sizeof Err);
    // Fills in the whole handler table, so the two replacements have to come after it.
    jpeg_std_error(&Err.Pub);
    Err.Pub.error_exit = OnJpegError;
    Err.Pub.emit_message = OnJpegMessage;
    std::strcpy(Err.Message, "JPEG error");
}

// Also runs when decoding failed halfway, releasing whatever the library had allocated up to then.
struct DecompressGuard {
    jpeg_decompress_struct* Info;
    ~DecompressGuard() { jpeg_destroy_decompress(Info); }
};

struct CompressGuard {
    jpeg_compress_struct* Info;
    unsigned char** Buffer;
    ~CompressGuard()
    {
        jpeg_destroy_compress(Info);
        std::free(*Buffer);
    }
};

// Adobe CMYK files store the inks inverted, so a plain product gives the colour.
void CmykRowToBgra(const uint8_t* Cmyk, uint8_t* Bgra, int Width)
{
    for (int x = 0; x < Width; ++x, Cmyk += 4, Bgra += 4) {
        const int k = Cmyk[3];
        // Cyan drives red and yellow drives blue, hence the swapped indexes. Adding 127 rounds to
        // the nearest value: ink 200 with k 128 gives 25727 / 255 = 100.
        Bgra[0] = static_cast<uint8_t>((Cmyk[2] * k + 127) / 255);
        Bgra[1] = static_cast<uint8_t>((Cmyk[1] * k + 127) / 255);
        Bgra[2] = static_cast<uint8_t>((Cmyk[0] * k + 127) / 255);
        Bgra[3] = 255;
    }
}

// The same in place, for pictures whose profile could not be used.
void CmykToBgraInPlace(TBitmap& Bitmap)
{
    for (int y = 0; y < Bitmap.Height(); ++y) {
        uint8_t* p = Bitmap.ScanLine(y);
        for (int x = 0; x < Bitmap.Width(); ++x, p += 4) {
            // All four inks are read before any is written, because blue overwrites cyan's byte
            // and red overwrites yellow's.
            const int c = p[0], m = p[1], yellow = p[2], k = p[3];
            p[0] = static_cast<uint8_t>((yellow * k + 127) / 255);
            p[1] = static_cast<uint8_t>((m * k + 127) / 255);
            p[2] = static_cast<uint8_t>((c * k + 127) / 255);
            p[3] = 255;
        }
    }
}

// Calls nothing in libjpeg, so it may hold vectors although its caller is left by longjmp.
[[gnu::noinline]] void CollectExtras(const jpeg_decompress_struct& Info, TPictureExtras& Extras)
{
    static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    Extras.Exif.clear();
    std::vector<std::span<const uint8_t>> icc;
    for (jpeg_saved_marker_ptr m = Info.marker_list; m; m = m->next) {
        // Only the first Exif marker counts, and it is stored with its six-byte prefix. The length
        // test keeps memcmp inside the marker's data.
        if (m->marker == JPEG_APP0 + 1 && Extras.Exif.empty() && m->data_length >= 6 &&
            std::memcmp(m->data, kExif, 6) == 0)
            Extras.Exif.assign(m->data, m->data + m->data_length);
        else if (m->marker == JPEG_APP0 + 2)
            icc.emplace_back(m->data, m->data_length);
    }
    Extras.IccProfile = JoinJpegIccSegments(icc);
}

// After decoding with the inks kept: through the profile, or as Adobe inks without it.
void ConvertInks(TBitmap& Bitmap, bool AdobeInverted, TPictureExtras& Extras)
{
    if (!ConvertCmykToSrgb(Bitmap, AdobeInverted, Extras.IccProfile.data(), Extras.IccProfile.size()))
        CmykToBgraInPlace(Bitmap);
    // Cleared whichever way the inks were converted: the profile describes inks, and
    // ApplyPictureExtras would otherwise apply it to pixels that are already BGR.
    Extras.IccProfile.clear();
}

// Holds no object with a destructor: libjpeg may leave it by longjmp.
[[gnu::noinline]] bool DecodeInto(jpeg_decompress_struct& Info, JpegErrorManager& Err, const uint8_t* Data,
                                  size_t Size, TBitmap& Out, uint8_t* volatile* CmykRow, TPictureExtras* Extras,
                                  bool* KeepInks)
{
    // Set before the first library call, because any of them may report an error. A jump lands
    // here with a non-zero value.
    if (setjmp(Err.Jump))
        return false;
    jpeg_create_decompress(&Info);
    jpeg_mem_src(&Info, Data, static_cast<unsigned long>(Size));
    if (Extras) {
        // Has to precede jpeg_read_header, which discards markers nobody asked for. 0xFFFF keeps
        // each one whole.
        jpeg_save_markers(&Info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&Info, JPEG_APP0 + 2, 0xFFFF);
    }
    jpeg_read_header(&Info, TRUE);
    // Checked on the header alone, before memory for the pixels is allocated.
    if (int64_t(Info.image_width) * Info.image_height > kMaxBitmapPixels)
        throw EBitmapTooLarge("Picture too large: " + std::to_string(Info.image_width) + "x" +
                              std::to_string(Info.image_height) + " pixels");
    // The saved markers are released by jpeg_finish_decompress, so they are copied out now; the
    // ICC profile is also needed for the next decision.
    if (Extras)
        CollectExtras(Info, *Extras);
    const bool cmyk = Info.jpeg_color_space == JCS_CMYK || Info.jpeg_color_space == JCS_YCCK;
    // With a profile the inks go into the picture as they are and are converted afterwards.
    *KeepInks = cmyk && Extras && !Extras->IccProfile.empty();
    // libjpeg can turn YCCK into CMYK but has no conversion from CMYK to RGB, so ink files are
    // requested as inks. Both choices use four bytes per pixel and fit a pf32bit row.
    Info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_start_decompress(&Info);
    const int width = static_cast<int>(Info.output_width);
    const int height = static_cast<int>(Info.output_height);
    // The format goes first, as NewImage sizes its buffer from it.
    Out.SetPixelFormat(pf32bit);
    Out.NewImage(width, height);
    if (cmyk && !*KeepInks) {
        *CmykRow = static_cast<uint8_t*>(std::malloc(size_t(width) * 4));
        // The pointer lives in JpegDecode, whose RowGuard frees it on return, exception or library
        // error alike.
        if (!*CmykRow)
            throw std::bad_alloc();
        while (Info.output_scanline < Info.output_height) {
            const int y = static_cast<int>(Info.output_scanline);
            JSAMPROW row = *CmykRow;
            jpeg_read_scanlines(&Info, &row, 1);
            CmykRowToBgra(*CmykRow, Out.ScanLine(y), width);
        }
    } else {
        JSAMPROW rows[16];
        // Up to 16 rows are offered at a time, decoded straight into the bitmap. The library may
        // deliver fewer, so each round starts again from output_scanline. A height of 40 needs at
        // least three rounds, the last offering 8.
        while (Info.output_scanline < Info.output_height) {
            const int y = static_cast<int>(Info.output_scanline);
            const int n = std::min(16, height - y);
            for (int i = 0; i < n; ++i)
                rows[i] = Out.ScanLine(y + i);
            jpeg_read_scanlines(&Info, rows, static_cast<JDIMENSION>(n));
        }
    }
    jpeg_finish_decompress(&Info);
    return true;
}

[[gnu::noinline]] bool EncodeFrom(jpeg_compress_struct& Info, JpegErrorManager& Err, const TBitmap& Bitmap,
                                  int Quality, unsigned char** Buffer, unsigned long* Size)
{
    if (setjmp(Err.Jump))
        return false;
    jpeg_create_compress(&Info);
    // Buffer and Size start as null and zero, which tells the library to allocate the output
    // itself and enlarge it as needed.
    jpeg_mem_dest(&Info, Buffer, Size);
    Info.image_width = static_cast<JDIMENSION>(Bitmap.Width());
    Info.image_height = static_cast<JDIMENSION>(Bitmap.Height());
    Info.input_components = 4;
    Info.in_color_space = JCS_EXT_BGRX;
    // Reads in_color_space, so that must be set already, and resets the other parameters, so the
    // quality must follow.
    jpeg_set_defaults(&Info);
    // TRUE limits the quantisation values to 255, as baseline JPEG requires.
    jpeg_set_quality(&Info, Quality, TRUE);
    jpeg_start_compress(&Info, TRUE);
    JSAMPROW rows[16];
    while (Info.next_scanline < Info.image_height) {
        const int y = static_cast<int>(Info.next_scanline);
        const int n = std::min(16, Bitmap.Height() - y);
        // The const_cast only satisfies the library's signature; compression reads these rows and
        // does not write them.
        for (int i = 0; i < n; ++i)
            rows[i] = const_cast<uint8_t*>(Bitmap.ScanLine(y + i));
        jpeg_write_scanlines(&Info, rows, static_cast<JDIMENSION>(n));
    }
    jpeg_finish_compress(&Info);
    return true;
}

} // namespace

void JpegDecode(const uint8_t* Data, size_t Size, TBitmap& Out, TPictureExtras* Extras)
{
    jpeg_decompress_struct info;
    // With the structure zeroed, jpeg_destroy_decompress in the guard has nothing to release if
    // creation itself fails.
    std::memset(&info, 0, sizeof info);
    JpegErrorManager err;
    InitErrors(err);
    info.err = &err.Pub;
    uint8_t* cmykRow = nullptr;
    struct RowGuard {
        uint8_t** Row;
        ~RowGuard() { std::free(*Row); }
    } rowGuard{&cmykRow};
    DecompressGuard guard{&info};
    TBitmap decoded;
    bool keepInks = false;
    if (!DecodeInto(info, err, Data, Size, decoded, &cmykRow, Extras, &keepInks))
        throw EJPEGError(std::string("JPEG: ") + err.Message);
    // Only true when Extras is given and holds a profile, so the dereference is valid. The picture
    // still contains raw inks at this point.
    if (keepInks)
        ConvertInks(decoded, info.saw_Adobe_marker, *Extras);
    Out.TakeFrom(decoded);
}

std::vector<uint8_t> JpegEncode(const TBitmap& Bitmap, int Quality)
{
    if (Bitmap.PixelFormat() != pf32bit)
        throw EJPEGError("JPEG: the picture must be 32 bits per pixel");
    if (Bitmap.Empty())
        throw EJPEGError("JPEG: empty picture");
    // Tested up front to give a clearer message than the library's own.
    if (Bitmap.Width() > JPEG_MAX_DIMENSION || Bitmap.Height() > JPEG_MAX_DIMENSION)
        throw EJPEGError("JPEG: picture too large for the format");
    jpeg_compress_struct info;
    std::memset(&info, 0, sizeof info);
    JpegErrorManager err;
    InitErrors(err);
    info.err = &err.Pub;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    CompressGuard guard{&info, &buffer};
    if (!EncodeFrom(info, err, Bitmap, std::clamp(Quality, 1, 100), &buffer, &size))
        throw EJPEGError(std::string("JPEG: ") + err.Message);
    // Copies the bytes out before CompressGuard frees the library's buffer.
    return std::vector<uint8_t>(buffer, buffer + size);
}

} // namespace sonimage::imaging
