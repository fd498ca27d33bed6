#include "imaging/codecs/JpegCodec.h"

#include "imaging/codecs/ColorProfile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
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
    jpeg_error_mgr Pub;
    jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnJpegError(j_common_ptr Info)
{
    auto* err = reinterpret_cast<JpegErrorManager*>(Info->err);
    (*Info->err->format_message)(Info, err->Message);
    longjmp(err->Jump, 1);
}

// libjpeg only warns when the data run out, at the end of the file or at a marker inside a
// scan, and then pads the picture with grey; here both are a truncated file.
void OnJpegMessage(j_common_ptr Info, int Level)
{
    if (Level >= 0)
        return;
    const int code = Info->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) {
        auto* err = reinterpret_cast<JpegErrorManager*>(Info->err);
        char detail[JMSG_LENGTH_MAX];
        (*Info->err->format_message)(Info, detail);
        std::snprintf(err->Message, sizeof err->Message, "file is truncated (%.150s)", detail);
        longjmp(err->Jump, 1);
    }
}

void InitErrors(JpegErrorManager& Err)
{
    std::memset(&Err, 0, sizeof Err);
    jpeg_std_error(&Err.Pub);
    Err.Pub.error_exit = OnJpegError;
    Err.Pub.emit_message = OnJpegMessage;
    std::strcpy(Err.Message, "JPEG error");
}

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
    Extras.IccProfile.clear();
}

// Refuses, before anything is allocated, a file too short for the picture it declares.
// Every 8x8 block of every component is coded at least once, and in Huffman coding each
// costs at least one bit there: the code of its DC difference. So the bytes from the first
// scan on must number at least the blocks / 8, and decoding cost (coefficients, rows) stays
// proportional to the bytes present. Arithmetic coding has no such floor: its adaptive coder
// codes a flat picture of any size in a handful of bytes, legally, so for it only the pixel
// limit holds, as for a run-length BMP.
void CheckDataFitsPicture(const jpeg_decompress_struct& Info)
{
    int maxH = 1, maxV = 1;
    for (int c = 0; c < Info.num_components; ++c) {
        maxH = std::max(maxH, Info.comp_info[c].h_samp_factor);
        maxV = std::max(maxV, Info.comp_info[c].v_samp_factor);
    }
    uint64_t blocks = 0;
    for (int c = 0; c < Info.num_components; ++c) {
        const jpeg_component_info& comp = Info.comp_info[c];
        const uint64_t width = (uint64_t(Info.image_width) * comp.h_samp_factor + maxH - 1) / maxH;
        const uint64_t height = (uint64_t(Info.image_height) * comp.v_samp_factor + maxV - 1) / maxV;
        blocks += ((width + 7) / 8) * ((height + 7) / 8);
    }
    if (Info.arith_code)
        return;
    const uint64_t needed = (blocks + 7) / 8;
    const uint64_t present = Info.src->bytes_in_buffer;
    if (present < needed)
        throw EJPEGError("JPEG: file is truncated: a " + std::to_string(Info.image_width) + "x" +
                         std::to_string(Info.image_height) + " picture needs at least " + std::to_string(needed) +
                         " bytes of image data, the file has " + std::to_string(present));
}

// Holds no object with a destructor: libjpeg may leave it by longjmp.
[[gnu::noinline]] bool DecodeInto(jpeg_decompress_struct& Info, JpegErrorManager& Err, const uint8_t* Data,
                                  size_t Size, TBitmap& Out, uint8_t* volatile* CmykRow, TPictureExtras* Extras,
                                  bool* KeepInks)
{
    if (setjmp(Err.Jump))
        return false;
    jpeg_create_decompress(&Info);
    jpeg_mem_src(&Info, Data, static_cast<unsigned long>(Size));
    if (Extras) {
        jpeg_save_markers(&Info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&Info, JPEG_APP0 + 2, 0xFFFF);
    }
    jpeg_read_header(&Info, TRUE);
    if (int64_t(Info.image_width) * Info.image_height > kMaxBitmapPixels)
        throw EBitmapTooLarge("Picture too large: " + std::to_string(Info.image_width) + "x" +
                              std::to_string(Info.image_height) + " pixels");
    CheckDataFitsPicture(Info);
    if (Extras)
        CollectExtras(Info, *Extras);
    const bool cmyk = Info.jpeg_color_space == JCS_CMYK || Info.jpeg_color_space == JCS_YCCK;
    // With a profile the inks go into the picture as they are and are converted afterwards.
    *KeepInks = cmyk && Extras && !Extras->IccProfile.empty();
    // The A of BGRA comes out as 255, so the loader needs no pass of its own to make the
    // picture opaque (with BGRX that byte would be left undefined).
    Info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&Info);
    const int width = static_cast<int>(Info.output_width);
    const int height = static_cast<int>(Info.output_height);
    Out.SetPixelFormat(pf32bit);
    Out.NewImage(width, height);
    if (cmyk && !*KeepInks) {
        *CmykRow = static_cast<uint8_t*>(std::malloc(size_t(width) * 4));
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
    jpeg_mem_dest(&Info, Buffer, Size);
    Info.image_width = static_cast<JDIMENSION>(Bitmap.Width());
    Info.image_height = static_cast<JDIMENSION>(Bitmap.Height());
    Info.input_components = 4;
    Info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&Info);
    jpeg_set_quality(&Info, Quality, TRUE);
    jpeg_start_compress(&Info, TRUE);
    JSAMPROW rows[16];
    while (Info.next_scanline < Info.image_height) {
        const int y = static_cast<int>(Info.next_scanline);
        const int n = std::min(16, Bitmap.Height() - y);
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
    return std::vector<uint8_t>(buffer, buffer + size);
}

} // namespace sonimage::imaging
