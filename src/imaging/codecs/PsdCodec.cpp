/*
 * Reads the merged picture of a PSD stream into a 32-bit bitmap, and writes a bitmap out as
 * separate red, green and blue planes. Reading runs strictly forward through header, skipped
 * sections, row counts and planes, so each step relies on the stream position the previous one
 * left. A header the reader does not accept gives false, while data that ends too early in the
 * later sections raises EPSDError. Sizes are checked against the file length before the picture is
 * allocated, and the caller's bitmap is touched only once decoding has succeeded.
 */
#include "imaging/codecs/PsdCodec.h"

#include "base/FileStream.h"
#include "imaging/QVBitmap.h"

#include <algorithm>
#include <cstring>

namespace sonimage::imaging {
namespace {

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// The upper half is widened before the shift; as a promoted int, a value from 0x8000 up would
// shift into the sign bit.
uint32_t Be32(const uint8_t* p) { return uint32_t(Be16(p)) << 16 | Be16(p + 2); }

void PutBe16(std::vector<uint8_t>& Out, uint32_t v)
{
    Out.push_back(uint8_t(v >> 8));
    Out.push_back(uint8_t(v));
}
void PutBe32(std::vector<uint8_t>& Out, uint32_t v)
{
    PutBe16(Out, v >> 16);
    PutBe16(Out, v & 0xFFFF);
}

[[noreturn]] void Truncated() { throw EPSDError("The PSD file is truncated."); }

// A short read counts as truncation, so callers never see a partly filled buffer.
void ReadExactly(base::TStream& In, void* Out, size_t Count)
{
    if (In.Read(Out, static_cast<int32_t>(Count)) != static_cast<int32_t>(Count))
        Truncated();
}

uint32_t ReadBe32(base::TStream& In)
{
    uint8_t b[4];
    ReadExactly(In, b, 4);
    return Be32(b);
}

uint16_t ReadBe16(base::TStream& In)
{
    uint8_t b[2];
    ReadExactly(In, b, 2);
    return Be16(b);
}

// Skips a section whose length must lie within the file.
void SkipSection(base::TStream& In, int64_t FileSize)
{
    const uint32_t length = ReadBe32(In);
    // The length excludes its own four bytes, and the 64-bit sum keeps lengths up to 4 GB from
    // wrapping before the comparison.
    const int64_t to = In.Position() + length;
    if (to > FileSize)
        Truncated();
    In.SetPosition(to);
}

// The fewest PackBits bytes that can produce Length bytes: one run of 128 per two bytes.
size_t MinPackBitsLength(size_t Length) { return (Length + 127) / 128 * 2; }

} // namespace

// Runs of four or more equal bytes become two bytes, and everything else collects into literal
// packets. Five bytes of 7 give 0xFC 0x07, since 1 - 5 is -4. A shorter run advances by one byte
// only and is measured again from the next.
std::vector<uint8_t> PackBitsRow(const uint8_t* Row, size_t Length)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> literal;
    auto flush = [&] {
        // Without this return an empty literal would write the header 255, which the unpacker
        // takes for a run of two.
        if (literal.empty())
            return;
        out.push_back(uint8_t(literal.size() - 1));
        out.insert(out.end(), literal.begin(), literal.end());
        literal.clear();
    };
    size_t i = 0;
    while (i < Length) {
        size_t run = 1;
        // The cap of 128 makes -127 the lowest header, so -128, which the unpacker skips, is never
        // written.
        while (i + run < Length && run < 128 && Row[i + run] == Row[i])
            ++run;
        if (run >= 4) {
            flush();
            out.push_back(uint8_t(int8_t(1 - int(run))));
            out.push_back(Row[i]);
            i += run;
        } else {
            literal.push_back(Row[i++]);
            if (literal.size() == 128)
                flush();
        }
    }
    flush();
    return out;
}

// Stops at whichever end comes first, packed input or row. Bytes of Row that the packets do not
// reach keep their old contents, so the caller has to clear them beforehand.
void UnpackBitsRow(const uint8_t* Packed, size_t PackedLength, uint8_t* Row, size_t Length)
{
    size_t in = 0, out = 0;
    while (in < PackedLength && out < Length) {
        const int n = int8_t(Packed[in++]);
        if (n >= 0) {
            // A literal packet that claims more bytes than remain is cut to what is there; a
            // second limit keeps the copy inside the row.
            const size_t count = std::min<size_t>(size_t(n) + 1, PackedLength - in);
            const size_t kept = std::min(count, Length - out);
            std::memcpy(Row + out, Packed + in, kept);
            in += count;
            out += kept;
        } else if (n != -128) {
            if (in >= PackedLength)
                break;
            const size_t kept = std::min<size_t>(size_t(1 - n), Length - out);
            std::memset(Row + out, Packed[in++], kept);
            out += kept;
        }
    }
}

bool LoadPSDFile(const std::filesystem::path& FileName, TQVBitmap& Bitmap)
{
    base::TFileStream in(FileName, base::fmOpenRead | base::fmShareDenyWrite);
    return ReadPSD(in, Bitmap);
}

bool ReadPSD(base::TStream& in, TBitmap& Bitmap)
{
    const int64_t fileSize = in.Size();
    uint8_t h[26];
    // A stream too short for the header is simply not a PSD, hence false and no exception.
    if (in.Read(h, 26) != 26)
        return false;
    TPSDFile psd;
    psd.Channels = Be16(h + 12);
    // Sizes from 2^31 up turn negative here and fail the test for positive dimensions below.
    psd.Height = static_cast<int32_t>(Be32(h + 14));
    psd.Width = static_cast<int32_t>(Be32(h + 18));
    psd.Depth = Be16(h + 22);
    psd.ColorMode = Be16(h + 24);
    if (std::memcmp(h, "8BPS", 4) != 0 || Be16(h + 4) != 1 || (psd.Depth != 8 && psd.Depth != 1) ||
        (psd.ColorMode != 0 && psd.ColorMode != 1 && psd.ColorMode != 3))
        return false;
    // Bitmap mode is 1 bit deep and the others 8; a mixed header would index past the rows.
    if ((psd.ColorMode == 0) != (psd.Depth == 1) || psd.Width <= 0 || psd.Height <= 0 || psd.Channels == 0)
        return false;
    uint8_t lengthBytes[4];
    // Only an empty colour mode section is accepted, which fits the three modes let through above.
    if (in.Read(lengthBytes, 4) != 4 || Be32(lengthBytes) != 0)
        return false;

    SkipSection(in, fileSize); // image resources
    SkipSection(in, fileSize); // layer and mask information
    const uint16_t compression = ReadBe16(in);
    // Deflate-compressed image data has no decoder here.
    if (compression > 1)
        return false;
    if (int64_t(psd.Width) * psd.Height > kMaxBitmapPixels)
        throw EBitmapTooLarge("Picture too large: " + std::to_string(psd.Width) + "x" +
                              std::to_string(psd.Height) + " pixels");

    const int width = psd.Width, height = psd.Height;
    // Rows are padded to whole bytes: 10 pixels take 2 bytes at depth 1 and 10 bytes at depth 8.
    const size_t rowBytes = (size_t(width) * psd.Depth + 7) / 8;
    std::vector<uint16_t> counts;
    if (compression == 1) {
        // The table holds one 16-bit count per row for all channels, including those not decoded,
        // and is checked against the file before memory is taken for it.
        const size_t tableBytes = size_t(psd.Channels) * height * 2;
        if (int64_t(tableBytes) > fileSize - in.Position())
            Truncated();
        std::vector<uint8_t> table(tableBytes);
        ReadExactly(in, table.data(), tableBytes);
        counts.resize(tableBytes / 2);
        int64_t packedTotal = 0, packedRead = 0;
        // The limit of four matches the channel loop below. For 10 rows of 300 RGB pixels, 30 rows
        // of at least 6 bytes each must add up to 180 or more.
        const size_t readRows = size_t(std::min<int>(psd.Channels, 4)) * height;
        for (size_t i = 0; i < counts.size(); ++i) {
            packedTotal += counts[i] = Be16(&table[2 * i]);
            if (i < readRows)
                packedRead += counts[i];
        }
        if (packedTotal > fileSize - in.Position())
            Truncated();
        // A PackBits pair of bytes yields at most 128 bytes, so rows whose counts add up to
        // less cannot fill the picture they declare: refused before it is allocated.
        if (packedRead < int64_t(readRows) * int64_t(MinPackBitsLength(rowBytes)))
            Truncated();
    } else if (int64_t(rowBytes) * height * std::min<int>(psd.Channels, 4) > fileSize - in.Position()) {
        Truncated(); // every channel read (at most the first four) needs its rows in full
    }

    psd.LayerCount = 1;
    psd.Layer.resize(1);
    TPSDLayer& layer = psd.Layer[0];
    layer.Name = "Layer0";
    layer.Width = uint32_t(width);
    layer.Height = uint32_t(height);
    layer.Channels = psd.Channels;
    // IDs are simply the channel's position in the file, and the decoding loop maps them to pixel
    // bytes.
    for (uint16_t c = 0; c < psd.Channels; ++c)
        layer.Channel.push_back(TPSDChannel{c, 0});
    layer.Bitmap = std::make_unique<TBitmap>();
    TBitmap& picture = *layer.Bitmap;
    picture.SetPixelFormat(pf32bit);
    picture.SetAlphaFormat(afDefined); // still empty: nothing is converted
    picture.NewImage(width, height);
    // Opaque black is the starting state, so a file without a transparency channel keeps alpha
    // 255.
    for (int y = 0; y < height; ++y) {
        uint8_t* p = picture.ScanLine(y);
        for (int x = 0; x < width; ++x, p += 4)
            p[0] = p[1] = p[2] = 0, p[3] = 255;
    }

    std::vector<uint8_t> row(rowBytes), packed;
    for (uint16_t c = 0; c < psd.Channels; ++c) {
        const uint16_t id = layer.Channel[c].ID;
        int target; // byte of the BGRA pixel
        if (id == 0)
            target = 2;
        else if (id == 1)
            target = 1;
        else if (id == 2)
            target = 0;
        else if (id == 3 || id == 0xFFFF)
            target = 3;
        else
            break; // nothing after the first four channels is read
        // A grey-scale file's second channel is its transparency; a third is not shown.
        if (psd.ColorMode == 1 && id == 1)
            target = 3;
        else if (psd.ColorMode == 1 && id == 2)
            target = -1;
        for (int y = 0; y < height; ++y) {
            if (compression == 0) {
                ReadExactly(in, row.data(), rowBytes);
            } else {
                // Counts are stored channel after channel: with height 100, row 5 of channel 2 is
                // entry 205.
                const uint16_t count = counts[size_t(c) * height + y];
                packed.resize(count);
                ReadExactly(in, packed.data(), count);
                // Clears the previous row, which would otherwise show through where this one
                // unpacks short.
                std::fill(row.begin(), row.end(), 0);
                UnpackBitsRow(packed.data(), count, row.data(), rowBytes);
            }
            // The row has been read by now even though it is not shown, because the next channel
            // starts right behind it.
            if (target < 0)
                continue;
            uint8_t* p = picture.ScanLine(y);
            if (psd.ColorMode == 0) {
                for (int x = 0; x < width; ++x, p += 4) {
                    // The leftmost pixel is the highest bit and a set bit means black: pixel 10 is
                    // bit 5 of byte 1.
                    const uint8_t v = (row[size_t(x) / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
                    p[0] = p[1] = p[2] = v;
                }
            } else if (psd.ColorMode == 1 && target != 3) {
                for (int x = 0; x < width; ++x, p += 4)
                    p[0] = p[1] = p[2] = row[size_t(x)];
            } else {
                for (int x = 0; x < width; ++x, p += 4)
                    p[target] = row[size_t(x)];
            }
        }
    }
    Bitmap.TakeFrom(picture);
    return true;
}

// Builds the whole file in memory and opens it last, so a row that is too wide raises before any
// existing file is replaced. Pixels are expected to start with blue, green and red bytes.
bool SavePSDFile(const std::filesystem::path& FileName, TQVBitmap& Bitmap)
{
    const int width = Bitmap.Width(), height = Bitmap.Height();
    const int bpp = Bitmap.BytesPerPixel();
    std::vector<uint8_t> head;
    head.insert(head.end(), {'8', 'B', 'P', 'S'});
    PutBe16(head, 1);
    // Six reserved bytes put the channel count at offset 12, where ReadPSD looks for it.
    head.insert(head.end(), 6, 0);
    PutBe16(head, 3);
    PutBe32(head, uint32_t(height));
    PutBe32(head, uint32_t(width));
    PutBe16(head, 8);
    PutBe16(head, 3);
    PutBe32(head, 0); // colour mode data
    // The 28 bytes are signature 4, ID 2, empty name 2, size 4 and data 16; a change to the block
    // must change this number too.
    PutBe32(head, 28); // image resources: one resolution block
    head.insert(head.end(), {'8', 'B', 'I', 'M'});
    PutBe16(head, 1005);
    PutBe16(head, 0);
    PutBe32(head, 16);
    for (int axis = 0; axis < 2; ++axis) {
        PutBe32(head, 0x012C0000); // 300.0 in 16.16 fixed point
        PutBe16(head, 1); // pixels per inch
        PutBe16(head, 1); // inches
    }
    PutBe32(head, 0); // layer and mask information
    PutBe16(head, 1); // PackBits

    // Kept apart because the counts of all three planes must precede the first packed row.
    std::vector<uint8_t> counts, data;
    std::vector<uint8_t> channel(static_cast<size_t>(width));
    for (int c : {2, 1, 0}) { // red, green, blue
        for (int y = 0; y < height; ++y) {
            const uint8_t* p = Bitmap.ScanLine(y);
            for (int x = 0; x < width; ++x)
                channel[size_t(x)] = p[size_t(x) * bpp + c];
            // Literals cost one extra byte per 128, so a row without runs fits the 16-bit count up
            // to a width of 65026.
            const std::vector<uint8_t> packed = PackBitsRow(channel.data(), channel.size());
            // The row's byte count has 16 bits; a wider row cannot be stored.
            if (packed.size() > 0xFFFF)
                throw EPSDError("The picture is too wide for a PSD file.");
            PutBe16(counts, uint32_t(packed.size()));
            data.insert(data.end(), packed.begin(), packed.end());
        }
    }
    base::TFileStream out(FileName, base::fmCreate | base::fmShareExclusive);
    out.WriteBuffer(head.data(), int64_t(head.size()));
    out.WriteBuffer(counts.data(), int64_t(counts.size()));
    out.WriteBuffer(data.data(), int64_t(data.size()));
    return true;
}

} // namespace sonimage::imaging
