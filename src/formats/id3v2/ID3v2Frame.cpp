/*
 * Turns raw ID3v2 bytes into usable values: bounded stream copies, size decoding, removal of
 * unsynchronisation, and flag decoding for frames and extended headers. The decoders work on
 * fields already filled in, while the frame transformations replace the frame's Stream and lower
 * the flag they have dealt with. Flags are therefore decoded before the content is transformed, as
 * decoding again would raise those flags anew.
 */
#include "formats/id3v2/ID3v2Library.h"

#include "base/Inflate.h"

#include <algorithm>
#include <cstring>

namespace sonimage::formats {

namespace id3v2 {

// Count must not be negative, as the cast would turn it into a huge fill. A failed read is
// reported as 0 bytes.
int32_t ReadZeroFilled(base::TStream& Stream, void* Buffer, int32_t Count)
{
    std::memset(Buffer, 0, static_cast<size_t>(Count));
    const int32_t got = Stream.Read(Buffer, Count);
    return got < 0 ? 0 : got;
}

// Seven bits count per byte and the top bit is ignored: 00 00 02 01 gives 2 * 128 + 1 = 257, where
// DecodeBigEndian32 gives 513.
uint32_t DecodeSynchsafe(const uint8_t* Bytes)
{
    return (uint32_t(Bytes[0] & 0x7F) << 21) | (uint32_t(Bytes[1] & 0x7F) << 14) |
           (uint32_t(Bytes[2] & 0x7F) << 7) | uint32_t(Bytes[3] & 0x7F);
}

uint32_t DecodeBigEndian32(const uint8_t* Bytes)
{
    return (uint32_t(Bytes[0]) << 24) | (uint32_t(Bytes[1]) << 16) | (uint32_t(Bytes[2]) << 8) |
           uint32_t(Bytes[3]);
}

int64_t CopyBounded(base::TMemoryStream& Target, base::TStream& Source, int64_t Count, base::TStream* Direct)
{
    if (Count <= 0)
        return 0;
    const int64_t position = Source.Position();
    const int64_t left = Source.Size() - position;
    // Read takes a 32-bit count, hence the INT32_MAX limit; a position past the end counts as
    // nothing left.
    const int64_t n = std::min({Count, std::max<int64_t>(left, 0), int64_t(INT32_MAX)});
    if (n <= 0)
        return 0;
    const int64_t start = Target.Position();
    // Target grows first so that Read can write straight into its memory. Whatever it held beyond
    // its position is lost.
    Target.SetSize(start + n);
    int32_t got;
    if (Direct != nullptr && n > 4096) {
        // Direct has a position of its own, so it is moved to Source's offset; both streams must
        // count from the same origin.
        Direct->SetPosition(position);
        got = Direct->Read(Target.Memory() + start, static_cast<int32_t>(n));
        Source.SetPosition(position + std::max<int32_t>(got, 0)); // leaves the buffered window
    } else {
        got = Source.Read(Target.Memory() + start, static_cast<int32_t>(n));
    }
    const int64_t kept = std::max<int32_t>(got, 0);
    // A short read leaves an unfilled tail, cut off here: 6000 bytes obtained of 10000 leave start
    // + 6000.
    Target.SetSize(start + kept);
    Target.SetPosition(start + kept);
    return kept;
}

int64_t SkipBounded(base::TStream& Source, int64_t Count)
{
    if (Count <= 0)
        return 0;
    const int64_t position = Source.Position();
    const int64_t n = std::min({Count, std::max<int64_t>(Source.Size() - position, 0), int64_t(INT32_MAX)});
    if (n <= 0)
        return 0;
    Source.SetPosition(position + n);
    return n;
}

std::vector<uint8_t> RemoveUnsynchronisationBytes(const std::vector<uint8_t>& Input)
{
    constexpr size_t kBlock = 61440;
    std::vector<uint8_t> out;
    out.reserve(Input.size());
    // Declared outside the block loop so that an FF ending one block still pairs with a 00 opening
    // the next.
    bool previousFF = false;
    for (size_t blockStart = 0; blockStart < Input.size(); blockStart += kBlock) {
        const size_t blockEnd = std::min(Input.size(), blockStart + kBlock);
        for (size_t i = blockStart; i < blockEnd; ++i) {
            const uint8_t b = Input[i];
            // Only one 00 goes per FF: FF 00 00 becomes FF 00, because the dropped 00 resets
            // previousFF.
            if (!(previousFF && b == 0))
                out.push_back(b);
            previousFF = b == 0xFF; // judged on the bytes as they were
        }
    }
    return out;
}

} // namespace id3v2

// ---- TID3v2Frame ----

TID3v2Frame::TID3v2Frame() : Stream(std::make_unique<base::TMemoryStream>()) {}

void TID3v2Frame::DecodeFlags3()
{
    TagAlterPreservation = Flags & 0x8000;
    FileAlterPreservation = Flags & 0x4000;
    ReadOnly = Flags & 0x2000;
    Compressed = Flags & 0x0080;
    Encrypted = Flags & 0x0040;
    GroupingIdentity = Flags & 0x0020;
    // A compressed 2.3 frame carries its inflated size without a separate flag bit for it.
    if (Compressed)
        DataLengthIndicator = true;
}

// Version 2.4 moved the bits: 0x0040 means grouping here but encryption in DecodeFlags3.
void TID3v2Frame::DecodeFlags4()
{
    TagAlterPreservation = Flags & 0x4000;
    FileAlterPreservation = Flags & 0x2000;
    ReadOnly = Flags & 0x1000;
    GroupingIdentity = Flags & 0x0040;
    Compressed = Flags & 0x0008;
    Encrypted = Flags & 0x0004;
    // A value set before the call survives a zero bit.
    Unsynchronised = Unsynchronised || (Flags & 0x0002);
    DataLengthIndicator = Flags & 0x0001;
}

bool TID3v2Frame::DeCompress()
{
    const auto& content = Stream->Bytes();
    if (content.size() <= 4)
        return false;
    // A declared size over the ceiling is refused unread; a smaller one is not trusted either.
    if (DataLengthIndicator && DataLengthIndicatorValue > kMaxInflatedFrameSize)
        return false;
    std::vector<uint8_t> out;
    // Inflating into a separate buffer keeps Stream and the flags unchanged on failure. content
    // refers to Stream's bytes, so Stream is replaced only afterwards.
    if (base::InflateZlib(content.data(), content.size(), kMaxInflatedFrameSize, out) != base::TInflateResult::Done)
        return false;
    Stream = std::make_unique<base::TMemoryStream>(std::move(out));
    Stream->SetPosition(0);
    Compressed = false;
    DataLengthIndicator = false;
    return true;
}

// Not repeatable: a second run would turn a restored FF 00 into FF. The method does not test
// Unsynchronised itself, so the caller must.
bool TID3v2Frame::RemoveUnsynchronisation()
{
    try {
        std::vector<uint8_t> plain = id3v2::RemoveUnsynchronisationBytes(Stream->Bytes());
        Stream = std::make_unique<base::TMemoryStream>(std::move(plain));
        Stream->SetPosition(0);
        Unsynchronised = false;
        return true;
    } catch (...) {
        return false;
    }
}

void TID3v2Frame::Clear()
{
    ID = {};
    Size = 0;
    Flags = 0;
    TagAlterPreservation = FileAlterPreservation = ReadOnly = false;
    Compressed = Encrypted = GroupingIdentity = Unsynchronised = DataLengthIndicator = false;
    GroupIdentifier = 0;
    EncryptionMethod = 0;
    Stream->Clear();
}

// ---- Extended headers ----

TID3v2ExtendedHeader3::TID3v2ExtendedHeader3() : Data(std::make_unique<base::TMemoryStream>()) {}

// CodedSize holds the first byte in its top bits; plain big-endian decoding gives the same number
// back.
void TID3v2ExtendedHeader3::DecodeExtendedHeaderSize()
{
    uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(CodedSize >> (24 - 8 * i));
    Size = id3v2::DecodeBigEndian32(b);
}

void TID3v2ExtendedHeader3::DecodeExtendedHeaderFlags() { CRCPresent = Flags & 0x8000; }

// Same byte order as in version 3, but synchsafe: a CodedSize of 0x0201 gives 257.
void TID3v2ExtendedHeader4::DecodeExtendedHeaderSize()
{
    uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<uint8_t>(CodedSize >> (24 - 8 * i));
    Size = id3v2::DecodeSynchsafe(b);
}

void TID3v2ExtendedHeader4::DecodeExtendedHeaderFlags()
{
    TagIsAnUpdate = Flags & 0x40;
    CRCPresent = Flags & 0x20;
    TagRestrictions = Flags & 0x10;
}

// Relies on DecodeExtendedHeaderFlags having run. Each flag present adds a length byte plus its
// data: 1 + 0, 1 + 5 and 1 + 1, so all three give 9.
void TID3v2ExtendedHeader4::CalculateExtendedFlagsDataSize()
{
    ExtendedFlagsDataSize = 0;
    if (TagIsAnUpdate)
        ExtendedFlagsDataSize += 1;
    if (CRCPresent)
        ExtendedFlagsDataSize += 6;
    if (TagRestrictions)
        ExtendedFlagsDataSize += 2;
}

} // namespace sonimage::formats
