// Atom names, atom headers and the item model with its serialisation.
#include "base/TextCodecs.h"
#include "formats/mp4/MP4AtomIO.h"
#include "formats/mp4/MP4TagLibrary.h"

#include <algorithm>

namespace sonimage::formats {

using namespace mp4io;

uint32_t DefaultPaddingToWrite = 4096;
// When true, ReadAtomHeader checks sizes even for callers that pass Validate as false.
bool StrictAtomSizeCheck = false;

// Takes the low byte of up to four characters and pads with zeros, so a name character such as
// U+00A9 becomes the single byte A9.
TAtomName AtomNameFromString(std::u16string_view Name)
{
    TAtomName n{};
    for (size_t i = 0; i < 4 && i < Name.size(); ++i)
        n[i] = static_cast<uint8_t>(Name[i] & 0xFF);
    return n;
}

std::u16string AtomNameToString(const TAtomName& Name)
{
    return std::u16string(Name.begin(), Name.end());
}

// Compares four positions, treating missing characters of Text as zero and ignoring any beyond the
// fourth. Characters above 0xFF never match here, whereas AtomNameFromString would cut them down
// to a byte.
bool AtomNameIs(const TAtomName& Name, std::u16string_view Text)
{
    for (size_t i = 0; i < 4; ++i) {
        const char16_t c = i < Text.size() ? Text[i] : u'\0';
        if (static_cast<char16_t>(Name[i]) != c)
            return false;
    }
    return true;
}

bool SameAtomName(const TAtomName& A, const TAtomName& B) { return A == B; }

namespace mp4io {

// Copies from the current position of Stream to the end of Target, whatever the position of Target
// was.
void AppendFromStream(TStream& Stream, TMemoryStream& Target, uint64_t Count)
{
    // Count may come from a damaged size field, so it is limited to what is left: a count of 5000
    // with 100 bytes remaining copies 100.
    const int64_t left = std::max<int64_t>(0, Stream.Size() - Stream.Position());
    uint64_t n = std::min<uint64_t>(Count, static_cast<uint64_t>(left));
    Target.Seek(0, base::soEnd);
    uint8_t block[65536];
    while (n > 0) {
        const int32_t want = static_cast<int32_t>(std::min<uint64_t>(n, sizeof block));
        const int32_t got = Stream.Read(block, want);
        // Without this exit, a stream that delivers less than its size promises would loop here
        // forever.
        if (got <= 0)
            break;
        Target.WriteBuffer(block, got);
        n -= static_cast<uint64_t>(got);
    }
}

} // namespace mp4io

// Returns false at the end of the stream, which lets callers loop over atoms. With checking on, a
// bad size throws EMP4CorruptAtom; without it, Size is handed back as read.
bool ReadAtomHeader(TStream& Stream, TAtomName& Name, uint64_t& Size, bool& LargeSize, bool Validate)
{
    const int64_t streamSize = Stream.Size();
    if (Stream.Position() >= streamSize)
        return false;
    LargeSize = false;
    Name = TAtomName{};
    Size = ReadU32(Stream);
    ReadZeroFilled(Stream, Name.data(), 4);
    // A 32-bit size of 1 announces a 64-bit size, which follows the name; that is why the name is
    // read first.
    if (Size == 1) {
        Size = ReadBE(Stream, 8);
        LargeSize = true;
    }
    if (Validate || StrictAtomSizeCheck) {
        // Measured from the header's start, so a 64-bit sized atom may end the file too.
        const int64_t left = streamSize - Stream.Position() + HeaderLength(LargeSize);
        // Both the size and left include the header. With 8 header bytes read and 92 bytes
        // remaining, left is 100, so 100 is accepted and 101 is not. Sizes below 8, zero included,
        // are refused too.
        if (Size < 8 || Size > static_cast<uint64_t>(std::max<int64_t>(left, 0))) {
            throw EMP4CorruptAtom("Corrupted MP4 file. Atom name: " +
                                  base::EncodeUtf8(AtomNameToString(Name)));
        }
    }
    return true;
}

// Size is the total including the header and is written as given. Above 0xFFFFFFFF the header
// grows from 8 to 16 bytes, and the caller must have counted those extra 8. A write failure gives
// false.
bool WriteAtomHeader(TStream& Stream, const TAtomName& Name, uint64_t Size)
{
    try {
        uint8_t h[16];
        if (Size <= 0xFFFFFFFFull) {
            PutBE(h, Size, 4);
            std::copy(Name.begin(), Name.end(), h + 4);
            Stream.WriteBuffer(h, 8);
        } else {
            PutBE(h, 1, 4);
            std::copy(Name.begin(), Name.end(), h + 4);
            PutBE(h + 8, Size, 8);
            Stream.WriteBuffer(h, 16);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool WriteAtomHeader(TStream& Stream, std::u16string_view Name, uint64_t Size)
{
    return WriteAtomHeader(Stream, AtomNameFromString(Name), Size);
}

// A zero or negative count succeeds without writing. The block is allocated in one piece, and
// running out of memory is reported as a write error.
int32_t WriteZeros(TStream& Stream, int64_t Count)
{
    if (Count <= 0)
        return MP4TAGLIBRARY_SUCCESS;
    try {
        std::vector<uint8_t> zeros(static_cast<size_t>(Count), 0);
        Stream.WriteBuffer(zeros.data(), Count);
        return MP4TAGLIBRARY_SUCCESS;
    } catch (const std::exception&) {
        return MP4TAGLIBRARY_ERROR_WRITING_FILE;
    }
}

// ---- TMP4AtomData -------------------------------------------------------------------

std::u16string TMP4AtomData::GetAsText()
{
    if (DataType != 1)
        return {};
    const auto& b = Data.Bytes();
    return base::DecodeUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// Reads 1 to 8 bytes as a big-endian number; empty or longer data gives 0.
int64_t TMP4AtomData::GetAsInteger() const
{
    const auto& b = Data.Bytes();
    if (b.empty() || b.size() > 8)
        return 0;
    uint64_t v = 0;
    for (uint8_t c : b)
        v = (v << 8) | c;
    // Type 21 is a signed integer, so the sign bit is extended: FF FE gives 65534, and filling the
    // upper 48 bits makes it -2. Eight bytes need no filling, and a shift by 64 would be
    // undefined.
    if (DataType == 21 && b.size() < 8 && (b[0] & 0x80))
        v |= ~0ull << (8 * b.size());
    return static_cast<int64_t>(v);
}

void TMP4AtomData::Clear()
{
    DataType = 0;
    Data.Clear();
}

// The parent owns this object and destroys it here, so it must not be used after a true result.
bool TMP4AtomData::Delete() { return Parent ? Parent->DeleteData(Index) : false; }

// Copies content and type but not Parent or Index, which describe the place in the target's own
// list.
void TMP4AtomData::Assign(const TMP4AtomData& Source)
{
    // Without this test, clearing Data would wipe the source as well.
    if (&Source == this)
        return;
    Data.Clear();
    Data.WriteBuffer(Source.Data.Bytes().data(), static_cast<int64_t>(Source.Data.Bytes().size()));
    Data.SetPosition(0);
    DataType = Source.DataType;
    Reserved = Source.Reserved;
}

// Type 1 means UTF-8 text, so the type has to be set along with the bytes for GetAsText to return
// them.
bool TMP4AtomData::SetAsText(std::u16string_view Text)
{
    Data.Clear();
    const std::string utf8 = base::EncodeUtf8(Text);
    Data.WriteBuffer(utf8.data(), static_cast<int64_t>(utf8.size()));
    Data.SetPosition(0);
    DataType = 1;
    return true;
}

bool TMP4AtomData::Write(TStream& Stream)
{
    try {
        const auto& b = Data.Bytes();
        uint8_t h[16];
        // The 16 bytes are size, name, type and the reserved field, so a 5-byte value is written
        // with size 21.
        PutBE(h, b.size() + 16, 4);
        std::memcpy(h + 4, "data", 4);
        PutBE(h + 8, DataType, 4);
        std::memcpy(h + 12, &Reserved, 4); // as read, in file byte order
        Stream.WriteBuffer(h, 16);
        Stream.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- mean / name -------------------------------------------------------------------

std::u16string TMP4AtomTextChild::GetAsText()
{
    const auto& b = Data.Bytes();
    // Four bytes precede the text. Shorter data has no text, and subtracting 4 from its size would
    // wrap around.
    if (b.size() <= 3)
        return {};
    return base::DecodeUtf8(std::string_view(reinterpret_cast<const char*>(b.data()) + 4, b.size() - 4));
}

// Stores four zero bytes before the text, so "abc" takes 7 bytes. Empty text leaves no data at
// all, which makes TMP4Atom skip this child when writing.
bool TMP4AtomTextChild::SetAsText(std::u16string_view Text)
{
    Data.Clear();
    if (!Text.empty()) {
        const std::string utf8 = std::string(4, '\0') + base::EncodeUtf8(Text);
        Data.WriteBuffer(utf8.data(), static_cast<int64_t>(utf8.size()));
    }
    return true;
}

void TMP4AtomTextChild::Assign(const TMP4AtomTextChild& Source)
{
    if (&Source == this)
        return;
    Data.Clear();
    Data.WriteBuffer(Source.Data.Bytes().data(), static_cast<int64_t>(Source.Data.Bytes().size()));
}

bool TMP4AtomTextChild::Write(TStream& Stream)
{
    try {
        const auto& b = Data.Bytes();
        uint8_t h[8];
        PutBE(h, b.size() + 8, 4);
        // AtomTypeName supplies the name, and four characters are copied from it without a length
        // check.
        std::memcpy(h + 4, AtomTypeName(), 4);
        Stream.WriteBuffer(h, 8);
        Stream.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- TMP4Atom ----------------------------------------------------------------------

TMP4AtomData* TMP4Atom::AddData()
{
    auto d = std::make_unique<TMP4AtomData>();
    d->Parent = this;
    // Taken before the insertion, so it equals the position the new entry gets. The list holds
    // owning pointers, so the returned pointer stays valid while the list grows.
    d->Index = Count();
    Datas.push_back(std::move(d));
    return Datas.back().get();
}

void TMP4Atom::Clear()
{
    Datas.clear();
    mean.Clear();
    name.Clear();
}

bool TMP4Atom::Delete() { return Parent ? Parent->DeleteAtom(Index) : false; }

// Returns false for an index out of range. Otherwise the entry is destroyed and the ones behind it
// move up.
bool TMP4Atom::DeleteData(int32_t AtomIndex)
{
    if (AtomIndex < 0 || AtomIndex >= Count())
        return false;
    Datas.erase(Datas.begin() + AtomIndex);
    CompactAtomDataList();
    return true;
}

bool TMP4Atom::Deletemean()
{
    mean.Clear();
    return true;
}

bool TMP4Atom::Deletename()
{
    name.Clear();
    return true;
}

// TMP4AtomData::Delete finds its entry through Index, so the numbers must follow the positions:
// after entry 1 of three is removed, the former entry 2 becomes 1.
void TMP4Atom::CompactAtomDataList()
{
    Datas.erase(std::remove(Datas.begin(), Datas.end(), nullptr), Datas.end());
    for (size_t i = 0; i < Datas.size(); ++i)
        Datas[i]->Index = static_cast<int32_t>(i);
}

// Shows the first entry: type 1 as text, other types as a decimal number. An atom without entries
// gives empty text, and a value longer than 8 bytes gives "0".
std::u16string TMP4Atom::GetAsText()
{
    if (Datas.empty())
        return {};
    TMP4AtomData& first = *Datas.front();
    if (first.DataType == 1)
        return first.GetAsText();
    return base::FromAscii(std::to_string(first.GetAsInteger()));
}

// Makes a deep copy. AddData sets Parent and Index of each new entry for this atom, and this
// atom's own Parent and Index stay unchanged.
void TMP4Atom::Assign(const TMP4Atom& Source)
{
    if (&Source == this)
        return;
    ID = Source.ID;
    Size = Source.Size;
    Flags = Source.Flags;
    mean.Assign(Source.mean);
    name.Assign(Source.name);
    Datas.clear();
    for (const auto& d : Source.Datas)
        AddData()->Assign(*d);
}

// Replaces the first entry, creating it if needed; further entries keep their content.
bool TMP4Atom::SetAsText(std::u16string_view Text)
{
    if (Datas.empty())
        AddData();
    return Datas.front()->SetAsText(Text);
}

// Must count exactly what Write puts out. With 20 bytes in mean, 8 in name and one 5-byte value,
// that is 8 + 28 + 16 + 21 = 73.
uint32_t TMP4Atom::CalculateAtomSize() const
{
    uint32_t size = 8;
    if (!mean.Data.Bytes().empty())
        size += static_cast<uint32_t>(mean.Data.Bytes().size()) + 8;
    if (!name.Data.Bytes().empty())
        size += static_cast<uint32_t>(name.Data.Bytes().size()) + 8;
    for (const auto& d : Datas)
        size += static_cast<uint32_t>(d->Data.Bytes().size()) + 16;
    return size;
}

// Writes mean and name ahead of the values and leaves out either one if empty, using the same test
// as CalculateAtomSize. A failure stops at once, and what was already written stays in the stream.
bool TMP4Atom::Write(TStream& Stream)
{
    if (!WriteAtomHeader(Stream, ID, CalculateAtomSize()))
        return false;
    if (!mean.Data.Bytes().empty() && !mean.Write(Stream))
        return false;
    if (!name.Data.Bytes().empty() && !name.Write(Stream))
        return false;
    for (const auto& d : Datas)
        if (!d->Write(Stream))
            return false;
    return true;
}

} // namespace sonimage::formats
