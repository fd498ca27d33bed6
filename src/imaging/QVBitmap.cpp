/*
 * Moves pictures between disk files, embedded resources and one 32-bit bitmap, with the file
 * extension choosing the codec. A load reads the file, decodes it, applies orientation and colour
 * profile where the decoder reports them, and ends in a shared step that forces 32 bits and fills
 * in alpha. A save converts the bitmap to 32 bits first, then hands it to the matching encoder.
 * Resource loads skip these steps: they decode straight into the bitmap and turn exceptions into
 * false. The flips work in place and expect 32-bit pixels.
 */
#include "imaging/QVBitmap.h"

#include "base/FileStream.h"
#include "base/TextCodecs.h"
#include "imaging/Resources.h"
#include "imaging/codecs/BmpCodec.h"
#include "imaging/codecs/JpegCodec.h"
#include "imaging/codecs/PictureExtras.h"
#include "imaging/codecs/PngCodec.h"
#include "imaging/codecs/PsdCodec.h"
#include "imaging/codecs/TgaCodec.h"
#include "imaging/codecs/WebpCodec.h"
#include "imaging/resample/Resampler.h"

#include <algorithm>
#include <cstring>
#include <png.h>
#include <vector>

namespace sonimage::imaging {
namespace {

// Whole picture files are read at once; larger ones cannot hold a picture we accept.
constexpr int64_t kMaxPictureFileSize = int64_t(1) << 30;

// Read into a huge-page buffer: a camera JPEG is megabytes, and touching it page by page
// would cost a noticeable share of its decoding time.
PixelBuffer ReadWholeFile(const std::filesystem::path& FileName)
{
    // The buffer is sized from one Size call, so the share mode asks that nobody writes to the
    // file before ReadBuffer has finished.
    base::TFileStream file(FileName, base::fmOpenRead | base::fmShareDenyWrite);
    const int64_t size = file.Size();
    // Tested before the allocation, so an oversized file costs no memory; exactly 1 GiB still
    // passes.
    if (size > kMaxPictureFileSize)
        throw base::EReadError("Picture file too large: " + FileName.string());
    PixelBuffer bytes(static_cast<size_t>(size));
    file.ReadBuffer(bytes.data(), size);
    return bytes;
}

void WriteWholeFile(const std::filesystem::path& FileName, const std::vector<uint8_t>& Bytes)
{
    // Callers encode in the argument list, so an encoder that throws does so before this line
    // replaces an existing file.
    base::TFileStream file(FileName, base::fmCreate);
    file.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
}

// A later "Author" chunk overwrites an earlier one, and without one the result is empty. The
// keyword is compared with case, and the chunk's own flag picks the text decoding.
std::u16string AuthorOf(const std::vector<TPngTextChunk>& Texts)
{
    std::u16string author;
    for (const TPngTextChunk& chunk : Texts)
        if (chunk.Keyword == "Author")
            author = chunk.Utf8 ? base::DecodeUtf8(chunk.Text) : base::DecodeAnsi(chunk.Text);
    return author;
}

template <typename Decode>
bool LoadResource(const std::u16string& ResName, Decode decode)
{
    // Both a missing name and a decoder's exception come out as false, which lets LoadFromResource
    // use a failed decode as its format test.
    try {
        const TEmbeddedResource* res = FindResource(base::EncodeLatin1(ResName));
        if (!res)
            return false;
        decode(res->Data, res->Size);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

TPictureKind PictureKindOf(const std::filesystem::path& FileName)
{
    // Taking the last path component first keeps a dot in a folder name from being read as an
    // extension.
    const std::string name = FileName.filename().string();
    const size_t dot = name.rfind('.');
    // The dot stays in the text, so "a.b.PNG" gives ".PNG" and then ".png". A file named just
    // ".png" counts as PNG too, which path::extension() would not report.
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (ext == ".jpg" || ext == ".jpeg")
        return TPictureKind::JPEG;
    if (ext == ".png")
        return TPictureKind::PNG;
    if (ext == ".psd")
        return TPictureKind::PSD;
    if (ext == ".bmp")
        return TPictureKind::BMP;
    if (ext == ".tga")
        return TPictureKind::TGA;
    if (ext == ".webp")
        return TPictureKind::WEBP;
    return TPictureKind::None;
}

TQVBitmap::TQVBitmap()
{
    SetPixelFormat(pf32bit);
    SetAlphaFormat(afDefined); // still empty: nothing is converted
}

void TQVBitmap::LoadFromFile(const std::filesystem::path& Filename)
{
    // Cleared before anything can fail, so an author from an earlier picture is not saved with the
    // next one.
    TGA_Author.clear();
    PNG_Author.clear();
    // Set by decoders that already give every pixel alpha 255: a second pass over a
    // camera picture to write the same bytes costs a tenth of its decoding time.
    bool opaque = false;
    switch (PictureKindOf(Filename)) {
    case TPictureKind::JPEG: {
        const PixelBuffer bytes = ReadWholeFile(Filename);
        TBitmap decoded;
        TPictureExtras extras;
        JpegDecode(bytes.data(), bytes.size(), decoded, &extras);
        ApplyPictureExtras(decoded, extras);
        // TakeFrom comes after reading, decoding and the extras, so an exception in any of those
        // leaves the earlier pixels in place.
        TakeFrom(decoded);
        opaque = true;
        break;
    }
    case TPictureKind::PNG: {
        const PixelBuffer bytes = ReadWholeFile(Filename);
        std::vector<TPngTextChunk> texts;
        TBitmap decoded;
        TPictureExtras extras;
        PngDecode(bytes.data(), bytes.size(), decoded, &texts, &extras);
        ApplyPictureExtras(decoded, extras);
        TakeFrom(decoded);
        PNG_Author = AuthorOf(texts);
        break;
    }
    case TPictureKind::WEBP: {
        const PixelBuffer bytes = ReadWholeFile(Filename);
        TBitmap decoded;
        TPictureExtras extras;
        WebpDecode(bytes.data(), bytes.size(), decoded, &extras);
        ApplyPictureExtras(decoded, extras);
        TakeFrom(decoded);
        break;
    }
    case TPictureKind::PSD:
        LoadPSDFile(Filename, *this);
        break;
    case TPictureKind::BMP: {
        const PixelBuffer bytes = ReadWholeFile(Filename);
        TBitmap plain;
        BmpDecode(bytes.data(), bytes.size(), plain);
        TakeFrom(plain);
        break;
    }
    case TPictureKind::TGA:
        LoadTGAFile(Filename, *this, TGA_Author);
        break;
    case TPictureKind::None:
        break;
    }
    // Must precede the loop below, which steps through the pixels four bytes at a time. An unknown
    // extension also gets here, with the bitmap's earlier picture.
    SetPixelFormat(pf32bit);
    if (AlphaFormat() != afDefined && !Empty() && !opaque) {
        uint8_t* p = Bits();
        // Alpha is the last byte of each pixel: pixel 2 has it at byte 11. The size_t cast keeps
        // the pixel count from overflowing int.
        for (size_t i = 0, n = size_t(Width()) * Height(); i < n; ++i)
            p[4 * i + 3] = 255;
    }
}

void TQVBitmap::SaveToFile(const std::filesystem::path& Filename)
{
    // This converts the bitmap itself, not a copy, and does so even when the extension then writes
    // nothing.
    SetPixelFormat(pf32bit);
    switch (PictureKindOf(Filename)) {
    case TPictureKind::JPEG:
        WriteWholeFile(Filename, JpegEncode(*this, CompressionQuality));
        break;
    case TPictureKind::PNG: {
        const std::string author = base::EncodeAnsi(PNG_Author);
        // CompressionLevel counts only for pictures with alpha, where values above 9 are cut to 9.
        // Opaque ones use a fixed level 7 with the Sub filter alone.
        if (AlphaFormat() == afDefined)
            WriteWholeFile(Filename, PngEncode(*this, true, std::min<int>(CompressionLevel, 9), PNG_ALL_FILTERS, author));
        else
            WriteWholeFile(Filename, PngEncode(*this, false, 7, PNG_FILTER_SUB, author));
        break;
    }
    case TPictureKind::PSD:
        SavePSDFile(Filename, *this);
        break;
    case TPictureKind::BMP:
        WriteWholeFile(Filename, BmpEncode(*this));
        break;
    case TPictureKind::TGA:
        SaveTGAFile(Filename, *this, TGA_Author, AlphaFormat() == afDefined);
        break;
    case TPictureKind::WEBP: // read only
    case TPictureKind::None:
        break;
    }
}

bool TQVBitmap::BMPLoadFromResource(const std::u16string& ResName)
{
    return LoadResource(ResName, [this](const uint8_t* Data, size_t Size) { BmpDecode(Data, Size, *this); });
}

bool TQVBitmap::JPGLoadFromResource(const std::u16string& ResName)
{
    // No extras are requested and ApplyPictureExtras is not run, unlike in LoadFromFile.
    return LoadResource(ResName, [this](const uint8_t* Data, size_t Size) { JpegDecode(Data, Size, *this); });
}

bool TQVBitmap::PNGLoadFromResource(const std::u16string& ResName)
{
    return LoadResource(ResName, [this](const uint8_t* Data, size_t Size) { PngDecode(Data, Size, *this); });
}

bool TQVBitmap::LoadFromResource(const std::u16string& ResName)
{
    // Stops at the first decoder that accepts the data. A name that is absent is looked up three
    // times before the result is false.
    return JPGLoadFromResource(ResName) || PNGLoadFromResource(ResName) || BMPLoadFromResource(ResName);
}

void TQVBitmap::Resample(int AWidth, int AHeight, TResampleFilter ResampleFilter)
{
    ResampleInPlace(*this, AWidth, AHeight, ResampleFilter);
}

void TQVBitmap::FlipHorizontal()
{
    // Other formats are left unchanged. Reversing whole 32-bit units turns pixels 1 2 3 into 3 2 1
    // and keeps the byte order inside each pixel.
    if (PixelFormat() != pf32bit)
        return;
    const int width = Width();
    for (int y = 0; y < Height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(ScanLine(y));
        std::reverse(row, row + width);
    }
}

void TQVBitmap::FlipVertical()
{
    if (PixelFormat() != pf32bit)
        return;
    const size_t bytes = BytesPerLine();
    std::vector<uint8_t> scratch(bytes);
    // The two indices close in on each other: with height 5, rows 0 and 4 and then 1 and 3 are
    // swapped, and row 2 stays. An empty bitmap starts with bottom at -1 and skips the loop.
    for (int top = 0, bottom = Height() - 1; top < bottom; ++top, --bottom) {
        std::memcpy(scratch.data(), ScanLine(top), bytes);
        std::memcpy(ScanLine(top), ScanLine(bottom), bytes);
        std::memcpy(ScanLine(bottom), scratch.data(), bytes);
    }
}

} // namespace sonimage::imaging
