/*
 * Reads and writes true-colour TGA pictures together with the author, date and other details kept
 * in the extension area near the end of the file. ReadTGA first looks for the footer at the end,
 * follows its offset to the extension, then goes back to the start and decodes the pixels through
 * TGAReader. WriteTGA lays out header, image ID, rows, extension and footer in one forward pass,
 * using the same field offsets as the reader. Dates pass between calendar fields and a day count
 * with a fraction. LoadTGAFile and SaveTGAFile wrap both directions for files and carry only the
 * author across.
 */
#include "imaging/codecs/TgaCodec.h"

#include "base/FileStream.h"
#include "base/TextCodecs.h"
#include "imaging/QVBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace sonimage::imaging {
namespace {

constexpr int kHeaderSize = 18;
constexpr int kFooterSize = 26;
constexpr int kExtensionSize = 495;
// The reader compares the 17 visible characters; the writer also stores the closing zero, and 8 +
// 18 bytes fill the footer exactly.
constexpr char kSignature[] = "TRUEVISION-XFILE.";
const char* const kNotTGA = "It is not TGA File.";

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(Le16(p)) | uint32_t(Le16(p + 2)) << 16; }
void PutLe16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v)
{
    PutLe16(p, v & 0xFFFF);
    PutLe16(p + 2, v >> 16);
}

// Days since 1 January 1970 in the Gregorian calendar. Years are counted from March, which puts
// the leap day last, and grouped into 400-year eras of 146097 days. For 1 January 1970 the shifted
// year is 1969, giving era 4, year 369 and day 306, so 584388 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil. Day 0 becomes 719468, which is era 4 and day 135080, then year
// 369, day 306 and month index 10, and so 1 January 1970.
void CivilFromDays(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365, so the last day of a leap year is not
    // counted into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

constexpr int64_t kUnixEpochAsDateTime = 25569; // 1 January 1970 counted from 30 December 1899

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool ValidDate(int y, int m, int d)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be checked before it indexes the table below.
    if (y < 1 || m < 1 || m > 12 || d < 1)
        return false;
    return d <= days[m - 1] + (m == 2 && IsLeap(y));
}

// Local date at midnight; the time part is zero.
TDateTime Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0);
}

// Takes at most Max bytes, so a field without a closing zero does not run into its neighbour.
std::string ZeroTerminated(const uint8_t* p, size_t Max)
{
    size_t n = 0;
    while (n < Max && p[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Sequential reads through one 8192-byte buffer, refilled as it empties. A read that the
// file cannot satisfy raises instead of handing out bytes from beyond it.
class TGAReader {
public:
    // Keeps a reference, so the stream must outlive the reader. Since the buffer reads ahead, the
    // stream's own position is no guide to how much has been consumed.
    explicit TGAReader(base::TStream& Stream) : FStream(Stream) {}

    void Read(uint8_t* Out, size_t Count)
    {
        // A request may span several refills; whatever is buffered is handed out first.
        while (Count) {
            if (FPos == FEnd)
                Refill();
            const size_t n = std::min(Count, FEnd - FPos);
            std::memcpy(Out, FBuffer + FPos, n);
            FPos += n;
            Out += n;
            Count -= n;
        }
    }
    uint8_t Byte()
    {
        uint8_t b;
        Read(&b, 1);
        return b;
    }
    void Skip(size_t Count)
    {
        // Skipping goes through Read, so a skip past the end raises just as a read does.
        uint8_t scratch[256];
        while (Count) {
            const size_t n = std::min(Count, sizeof scratch);
            Read(scratch, n);
            Count -= n;
        }
    }

private:
    void Refill()
    {
        const int32_t got = FStream.Read(FBuffer, sizeof FBuffer);
        if (got <= 0)
            throw ETGAError("The TGA file is truncated.");
        FPos = 0;
        // The stream may deliver less than a full buffer, and only the bytes received count as
        // valid.
        FEnd = static_cast<size_t>(got);
    }

    base::TStream& FStream;
    uint8_t FBuffer[8192];
    size_t FPos = 0;
    size_t FEnd = 0;
};

} // namespace

// Whole days since 30 December 1899 plus the time as a fraction of a day: noon on 1 January 1970
// is 25569.5. The date is not checked here, so callers validate it first.
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second)
{
    const int64_t days = DaysFromCivil(Year, unsigned(Month), unsigned(Day)) + kUnixEpochAsDateTime;
    return double(days) + (Hour * 3600.0 + Minute * 60.0 + Second) / 86400.0;
}

void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Minute, int& Second)
{
    const double whole = std::floor(Value);
    CivilFromDays(static_cast<int64_t>(whole) - kUnixEpochAsDateTime, Year, Month, Day);
    // Rounding recovers seconds that the binary fraction stores inexactly. Within half a second of
    // midnight it would give 86400 and hour 24, so the next line caps it at 23:59:59.
    int seconds = static_cast<int>(std::lround((Value - whole) * 86400.0));
    seconds = std::min(seconds, 86399);
    Hour = seconds / 3600;
    Minute = seconds / 60 % 60;
    Second = seconds % 60;
}

void TTGAParamsVals::ResetInfo()
{
    TGA_Descriptor.clear();
    TGA_Author.clear();
    TGA_ImageName.clear();
}

// The format has no signature at its start, so the header is judged by plausible values: type 2
// (raw) or 10 (run-length), 24 or 32 bits, and a picture that is not empty. The position is put
// back, so ReadTGA can follow directly.
bool IsTGAStream(base::TStream& Stream)
{
    const int64_t start = Stream.Position();
    uint8_t h[kHeaderSize];
    const bool complete = Stream.Read(h, kHeaderSize) == kHeaderSize;
    Stream.SetPosition(start);
    return complete && (h[2] == 2 || h[2] == 10) && (h[16] == 24 || h[16] == 32) && h[1] < 2 &&
           Le16(h + 12) != 0 && Le16(h + 14) != 0;
}

// Starts at the current position and assumes the TGA data runs to the end of the stream, where the
// footer is looked for. A truncated file raises ETGAError before Bitmap is changed.
void ReadTGA(base::TStream& Stream, TBitmap& Bitmap, TTGAParamsVals& Params)
{
    const int64_t start = Stream.Position();
    const int64_t size = Stream.Size();

    uint8_t footer[kFooterSize];
    bool hasFooter = false;
    if (size - start >= kFooterSize) {
        Stream.SetPosition(size - kFooterSize);
        hasFooter = Stream.Read(footer, kFooterSize) == kFooterSize &&
                    std::memcmp(footer + 8, kSignature, sizeof kSignature - 1) == 0;
    }

    // Defaults come first, so a missing extension or a rejected field leaves a usable value
    // behind.
    Params.TGA_Author.clear();
    Params.TGA_ImageName.clear();
    Params.TGA_Date = Today();
    Params.TGA_Background = TRGB{};
    Params.TGA_AspectRatio = 1.0;
    Params.TGA_Gamma = 2.2;

    const uint32_t extensionOffset = hasFooter ? Le32(footer) : 0;
    // The whole extension must lie inside the stream; the sum is 64-bit, so a large offset cannot
    // wrap around.
    if (extensionOffset != 0 && start + int64_t(extensionOffset) + kExtensionSize <= size) {
        uint8_t ext[kExtensionSize];
        Stream.SetPosition(start + extensionOffset);
        if (Stream.Read(ext, kExtensionSize) == kExtensionSize) {
            Params.TGA_Author = ZeroTerminated(ext + 2, 41);
            Params.TGA_ImageName = ZeroTerminated(ext + 379, 41);
            const int month = Le16(ext + 367), day = Le16(ext + 369), year = Le16(ext + 371);
            const int hour = Le16(ext + 373), minute = Le16(ext + 375), second = Le16(ext + 377);
            // A date that fails these checks, such as 30 February or an all-zero field, leaves
            // today's date in place.
            if (month && day && year && year < 2500 && month < 13 && day < 32 && hour < 24 && minute < 60 &&
                second < 60 && ValidDate(year, month, day))
                Params.TGA_Date = EncodeDateTime(year, month, day, hour, minute, second);
            Params.TGA_Background.r = ext[471];
            Params.TGA_Background.g = ext[472];
            Params.TGA_Background.b = ext[473];
            // A zero in either half means the ratio is not given; this also avoids dividing by
            // zero. The gamma pair works the same way, for example 22 / 10 = 2.2.
            if (Le16(ext + 474) && Le16(ext + 476))
                Params.TGA_AspectRatio = double(Le16(ext + 474)) / Le16(ext + 476);
            if (Le16(ext + 478) && Le16(ext + 480))
                Params.TGA_Gamma = double(Le16(ext + 478)) / Le16(ext + 480);
        }
    }

    // The footer and extension reads moved the stream, and the reader fills its buffer from
    // wherever the stream stands.
    Stream.SetPosition(start);
    TGAReader in(Stream);
    uint8_t h[kHeaderSize];
    in.Read(h, kHeaderSize);
    Params.TGA_XPos = Le16(h + 8);
    Params.TGA_YPos = Le16(h + 10);
    const int type = h[2], depth = h[16];
    // Other kinds return without a picture and without raising, which is why LoadTGAFile asks
    // IsTGAStream first.
    if ((type != 2 && type != 10) || (depth != 24 && depth != 32))
        return;
    Params.TGA_Descriptor.resize(h[0]);
    in.Read(reinterpret_cast<uint8_t*>(Params.TGA_Descriptor.data()), h[0]);
    Params.TGA_Compressed = type == 10;
    // True-colour pixels do not use a colour map, but its bytes lie before them. Entry sizes round
    // up to whole bytes: 256 entries of 15 bits take 512.
    if (h[1] == 1)
        in.Skip(size_t(Le16(h + 5)) * ((h[7] + 7) / 8));

    const int width = Le16(h + 12), height = Le16(h + 14);
    const int samples = depth / 8;
    Params.Width = Params.OriginalWidth = width;
    Params.Height = Params.OriginalHeight = height;
    Params.BitsPerSample = 8;
    Params.SamplesPerPixel = samples;

    // Before the picture is allocated: raw pixels need their bytes, and a run packet of one
    // header byte and one pixel covers at most 128 pixels.
    const int64_t dataStart =
        start + kHeaderSize + h[0] + (h[1] == 1 ? int64_t(Le16(h + 5)) * ((h[7] + 7) / 8) : 0);
    const int64_t pixels = int64_t(width) * height;
    // A run-length picture of 300 pixels at 24 bits needs at least 3 packets of 4 bytes, so 12.
    const int64_t leastBytes = type == 2 ? pixels * samples : (pixels + 127) / 128 * (1 + samples);
    if (size - dataStart < leastBytes)
        throw ETGAError("The TGA file is truncated.");

    // Decoding into a separate bitmap keeps the caller's picture intact if the data ends midway.
    TBitmap decoded;
    decoded.SetPixelFormat(pf32bit);
    decoded.SetAlphaFormat(Bitmap.AlphaFormat()); // still empty: nothing is converted
    decoded.NewImage(width, height);

    std::vector<uint8_t> colour(static_cast<size_t>(width) * 3), alpha(static_cast<size_t>(width));
    const bool topDown = (h[17] & 0x20) != 0, rightToLeft = (h[17] & 0x10) != 0;
    // Packet state survives the end of a row: a packet may continue on the next one.
    int packetLeft = 0;
    bool packetIsRun = false;
    // Holds the current pixel across iterations, which is how a run repeats it without reading
    // again.
    uint8_t value[4] = {0, 0, 0, 255};
    for (int row = 0; row < height; ++row) {
        std::fill(alpha.begin(), alpha.end(), 255);
        for (int x = 0; x < width; ++x) {
            if (type == 2) {
                in.Read(value, samples);
            } else {
                if (packetLeft == 0) {
                    const uint8_t header = in.Byte();
                    // The low seven bits hold the count less one and the top bit marks a run: 0x83
                    // is a run of four pixels, 0x03 four literal ones.
                    packetLeft = (header & 0x7F) + 1;
                    packetIsRun = (header & 0x80) != 0;
                    if (packetIsRun)
                        in.Read(value, samples);
                }
                if (!packetIsRun)
                    in.Read(value, samples);
                --packetLeft;
            }
            std::memcpy(&colour[size_t(x) * 3], value, 3);
            if (samples == 4)
                alpha[x] = value[3];
        }
        // Rows stored right to left are mirrored in place, colour and alpha together.
        if (rightToLeft)
            for (int l = 0, r = width - 1; l < r; ++l, --r) {
                for (int c = 0; c < 3; ++c)
                    std::swap(colour[size_t(l) * 3 + c], colour[size_t(r) * 3 + c]);
                std::swap(alpha[l], alpha[r]);
            }
        uint8_t* dst = decoded.ScanLine(topDown ? row : height - 1 - row);
        for (int x = 0; x < width; ++x, dst += 4) {
            std::memcpy(dst, &colour[size_t(x) * 3], 3);
            dst[3] = alpha[x];
        }
    }
    Bitmap.TakeFrom(decoded);
}

// Writes at the current position and may change Params: using alpha clears its compressed flag.
// Size limits are checked before the first byte goes out.
void WriteTGA(base::TStream& Stream, const TBitmap& Bitmap, TTGAParamsVals& Params)
{
    const int64_t start = Stream.Position();
    const int depth = Params.AlphaUsed ? 32 : 24;
    if (Params.AlphaUsed)
        Params.TGA_Compressed = false;
    const int width = Bitmap.Width(), height = Bitmap.Height();
    if (width > 0xFFFF || height > 0xFFFF)
        throw ETGAError("The picture is too large for a TGA file.");
    // The length byte also counts the closing zero written after the ID, so 254 characters make
    // the maximum of 255.
    if (Params.TGA_Descriptor.size() > 254)
        throw ETGAError("The TGA image ID is too long.");

    uint8_t h[kHeaderSize] = {};
    h[0] = uint8_t(Params.TGA_Descriptor.size() + 1);
    // Type 2 stands for raw true colour, which is how the rows below are written.
    h[2] = 2;
    PutLe16(h + 8, uint32_t(Params.TGA_XPos));
    PutLe16(h + 10, uint32_t(Params.TGA_YPos));
    PutLe16(h + 12, uint32_t(width));
    PutLe16(h + 14, uint32_t(height));
    h[16] = uint8_t(depth);
    // 0x20 marks rows stored top to bottom, matching the loop below; the 8 gives the number of
    // alpha bits per pixel.
    h[17] = depth == 32 ? 0x28 : 0x20;
    Stream.WriteBuffer(h, kHeaderSize);
    Stream.WriteBuffer(Params.TGA_Descriptor.data(), int64_t(Params.TGA_Descriptor.size()));
    const uint8_t zero = 0;
    Stream.WriteBuffer(&zero, 1);

    const int samples = depth / 8, bpp = Bitmap.BytesPerPixel();
    std::vector<uint8_t> row(size_t(width) * samples);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = Bitmap.ScanLine(y);
        uint8_t* dst = row.data();
        for (int x = 0; x < width; ++x, src += bpp, dst += samples) {
            std::memcpy(dst, src, 3);
            // A source without a fourth byte is written as fully opaque.
            if (samples == 4)
                dst[3] = bpp == 4 ? src[3] : 255;
        }
        Stream.WriteBuffer(row.data(), int64_t(row.size()));
    }

    const int64_t extensionAt = Stream.Position();
    uint8_t ext[kExtensionSize] = {};
    PutLe16(ext, kExtensionSize);
    // Copying at most 40 bytes into the zeroed 41-byte field guarantees the closing zero that
    // ZeroTerminated looks for.
    std::memcpy(ext + 2, Params.TGA_Author.data(), std::min<size_t>(Params.TGA_Author.size(), 40));
    int year, month, day, hour, minute, second;
    DecodeDateTime(Params.TGA_Date, year, month, day, hour, minute, second);
    PutLe16(ext + 367, uint32_t(month));
    PutLe16(ext + 369, uint32_t(day));
    PutLe16(ext + 371, uint32_t(year));
    PutLe16(ext + 373, uint32_t(hour));
    PutLe16(ext + 375, uint32_t(minute));
    PutLe16(ext + 377, uint32_t(second));
    std::memcpy(ext + 379, Params.TGA_ImageName.data(), std::min<size_t>(Params.TGA_ImageName.size(), 40));
    ext[470] = 0;
    ext[471] = Params.TGA_Background.r;
    ext[472] = Params.TGA_Background.g;
    ext[473] = Params.TGA_Background.b;
    // Ratios are stored as a fraction over 10000, so gamma 2.2 becomes 22000 / 10000. The
    // numerator has 16 bits, which limits the value to less than 6.5536.
    PutLe16(ext + 474, uint32_t(std::trunc(Params.TGA_AspectRatio * 10000)));
    PutLe16(ext + 476, 10000);
    PutLe16(ext + 478, uint32_t(std::trunc(Params.TGA_Gamma * 10000)));
    PutLe16(ext + 480, 10000);
    Stream.WriteBuffer(ext, kExtensionSize);

    // Bytes 4 to 7 stay zero, meaning no developer area.
    uint8_t footer[kFooterSize] = {};
    // The offset counts from the start of the TGA data, where the reader looks for it.
    PutLe32(footer, uint32_t(extensionAt - start));
    std::memcpy(footer + 8, kSignature, sizeof kSignature); // with its zero byte
    Stream.WriteBuffer(footer, kFooterSize);
}

// Raises ETGAError when the header is not one ReadTGA can decode. Of the details read, only the
// author reaches the caller, converted from single-byte text.
void LoadTGAFile(const std::filesystem::path& FileName, TQVBitmap& Bitmap, std::u16string& Author)
{
    Bitmap.SetPixelFormat(pf32bit);
    TTGAParamsVals params;
    params.ResetInfo();
    base::TFileStream stream(FileName, base::fmOpenRead | base::fmShareDenyWrite);
    if (!IsTGAStream(stream))
        throw ETGAError(kNotTGA);
    ReadTGA(stream, Bitmap, params);
    Author = base::DecodeAnsi(params.TGA_Author);
}

void SaveTGAFile(const std::filesystem::path& FileName, TQVBitmap& Bitmap, const std::u16string& Author,
                 bool AlphaUsed)
{
    TTGAParamsVals params;
    params.ResetInfo();
    base::TFileStream stream(FileName, base::fmCreate);
    params.TGA_Compressed = false;
    // At most 40 characters go into the file, cut before encoding so no character is split.
    params.TGA_Author = base::EncodeAnsi(std::u16string_view(Author).substr(0, 40));
    // Chooses between 32-bit rows with alpha and 24-bit rows without.
    params.AlphaUsed = AlphaUsed;
    WriteTGA(stream, Bitmap, params);
}

} // namespace sonimage::imaging
