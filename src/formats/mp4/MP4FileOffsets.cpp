// Finding every absolute file offset of an MP4, and the corrected bytes for a save that
// shifts the data behind the moov.
#include "formats/mp4/MP4FileOffsets.h"

#include "base/FileCopy.h"
#include "formats/mp4/MP4AtomIO.h"
#include "formats/mp4/MP4BoxWalk.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <optional>

namespace sonimage::formats {

using namespace mp4io;

namespace {

bool IsOneOf(const TAtomName& n, std::initializer_list<const char*> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char* s) { return IsBox(n, s); });
}

std::string Quoted(const TAtomName& n) { return "\"" + std::string(n.begin(), n.end()) + "\""; }

// Reads [Start, Start + Count) whole; the header walk has already checked it lies in the file.
std::vector<uint8_t> ReadRange(TStream& S, int64_t Start, uint64_t Count)
{
    // Allocates Count bytes up front, so Count must come from a box that ForEachBox has already
    // checked against its parent's end, or from a kept box that lies in the file.
    std::vector<uint8_t> bytes(static_cast<size_t>(Count));
    S.SetPosition(Start);
    S.ReadBuffer(bytes.data(), static_cast<int64_t>(Count));
    return bytes;
}

// Big-endian fields of a box's content; running past its end is a damaged box.
class TFields {
public:
    TFields(std::vector<uint8_t> Bytes, const TAtomName& Name) : FBytes(std::move(Bytes)), FName(Name) {}
    uint64_t U(int Width)
    {
        // Checks the whole field before reading a byte, so a field that is only partly there
        // throws and leaves the position where it was.
        Need(static_cast<uint64_t>(Width));
        uint64_t v = 0;
        for (int i = 0; i < Width; ++i)
            v = (v << 8) | FBytes[FAt++];
        return v;
    }
    void Skip(uint64_t Count)
    {
        Need(Count);
        FAt += static_cast<size_t>(Count);
    }
    void Need(uint64_t Count) const
    {
        // FAt never passes the end of FBytes, so this subtraction cannot wrap. Writing it as FAt +
        // Count > size could overflow for a huge Count and let a bad box through.
        if (Count > FBytes.size() - FAt)
            throw EMP4CannotMove("its " + Quoted(FName) + " box is cut short");
    }
    size_t At() const { return FAt; }
    size_t Left() const { return FBytes.size() - FAt; }
    const uint8_t* Data() const { return FBytes.data(); }

private:
    std::vector<uint8_t> FBytes;
    TAtomName FName;
    size_t FAt = 0;
};

// Boxes known to hold no absolute file offset, where they are met.
const std::initializer_list<const char*> kPlainTopLevel = {"ftyp", "styp", "mdat", "free", "skip", "wide", "uuid",
                                                          "pdin", "emsg", "prft", "bloc", "pnot", "PICT"};
// A box type found on neither this list nor among the surveyed tables makes SurveyTrak refuse the
// move. Adding a name here asserts that its contents need no correction; stco, co64 and saio are
// left out because SurveyTable reads them.
const std::initializer_list<const char*> kPlainInSampleTable = {
    "stsd", "stts", "ctts", "cslg", "stsc", "stsz", "stz2", "stss", "stsh", "stps", "padb",
    "stdp", "sdtp", "sbgp", "sgpd", "subs", "saiz", "csgp", "free", "skip", "uuid"};
const std::initializer_list<const char*> kPlainInFragment = {"mfhd", "pssh", "uuid", "free", "skip"};
// tfhd, trun and saio are missing on purpose: SurveyMoof parses those three itself and refuses
// whatever else is not named here.
const std::initializer_list<const char*> kPlainInTrackFragment = {"tfdt", "sdtp", "sbgp", "sgpd", "subs", "saiz",
                                                                 "senc", "uuid", "free", "skip", "trik"};

// A meta box is a full box (4 version and flag bytes before its children), except the
// QuickTime form, whose first child, hdlr, follows the header at once.
int64_t MetaChildrenStart(TStream& S, int64_t ContentStart, int64_t End)
{
    // In the QuickTime form the first child's size fills the first 4 content bytes and its type
    // the next 4, so "hdlr" shows up at content + 4. In a full box that place holds the first
    // child's size, and its type comes at content + 8. Content shorter than 8 bytes is taken as a
    // full box, whose walk then finds no children.
    if (End - ContentStart >= 8) {
        S.SetPosition(ContentStart + 4);
        uint8_t type[4];
        S.ReadBuffer(type, 4);
        if (std::memcmp(type, "hdlr", 4) == 0)
            return ContentStart;
    }
    return ContentStart + 4;
}

} // namespace

// Decides whether the bytes [Lo, Hi) shift with the save. With Kept = 1000 and Moved = 5000, [900,
// 1000) stays, [5000, 5100) moves, and [900, 1100) or [2000, 2001) throws, because those bytes
// have no single new place.
bool TMP4FileOffsets::Moves(int64_t Lo, int64_t Hi, const std::string& What) const
{
    if (Hi <= FLayout.Kept)
        return false;
    if (Lo >= FLayout.Moved)
        return true;
    throw EMP4CannotMove(What + " points into the movie box region that the save rewrites");
}

// The range must fit inside one payload. A range that runs from one mdat into the next fails even
// if both are adjacent, since a box header lies between them.
bool TMP4FileOffsets::InsideMdat(int64_t Start, int64_t End) const
{
    return std::any_of(FMdatPayloads.begin(), FMdatPayloads.end(),
                       [&](const auto& p) { return p.first <= Start && End <= p.second; });
}

// Works in passes over one file: collect the top-level boxes, survey the kept movie boxes, then
// survey the rest. The later passes depend on what the earlier ones stored, so their order must
// stay. It throws EMP4CannotMove as soon as something is found whose offsets cannot be corrected
// with certainty.
TMP4FileOffsets TMP4FileOffsets::Survey(TStream& S, const TMP4MoveLayout& Layout)
{
    TMP4FileOffsets r;
    r.FLayout = Layout;
    std::vector<TMP4Box> tops;
    // The media payloads and fragment starts must be complete before any fragment or index is
    // surveyed, because a moof may refer to an mdat that follows it. Walking in file order also
    // leaves FMoofStarts sorted, which the binary search in SurveyMfra needs.
    ForEachBox(S, 0, Layout.StreamSize, [&](const TMP4Box& box) {
        tops.push_back(box);
        if (box.Is("mdat"))
            r.FMdatPayloads.emplace_back(box.ContentStart(), box.End());
        else if (box.Is("moof"))
            r.FMoofStarts.push_back(box.Start);
    });
    // The moov first: its trex boxes give the fragments' default sample sizes.
    for (const TMP4KeptBox& box : Layout.KeptBoxes)
        r.SurveyKept(S, box);
    for (const TMP4Box& t : tops) {
        if (t.Start >= Layout.Kept && t.Start < Layout.Moved)
            continue; // the old moov and its free space, rebuilt from the kept boxes
        const int64_t end = t.Start + static_cast<int64_t>(t.Size);
        if (IsBox(t.Name, "moof")) {
            if (t.Start < Layout.Kept)
                throw EMP4CannotMove("a movie fragment lies in front of the movie box");
            r.SurveyMoof(S, t.Start, t.Size, t.HeaderLength);
        } else if (IsBox(t.Name, "mfra")) {
            r.SurveyMfra(S, t.Start, t.Size, t.HeaderLength);
        } else if (IsBox(t.Name, "sidx") || IsBox(t.Name, "ssix")) {
            // Their references are relative and point forward: only an index in front of
            // the movie box would span the shift.
            if (t.Start < Layout.Kept)
                throw EMP4CannotMove("a segment index lies in front of the movie box");
        } else if (IsBox(t.Name, "meta")) {
            r.SurveyMeta(S, MetaChildrenStart(S, t.Start + t.HeaderLength, end), end);
        } else if (IsBox(t.Name, "moov")) {
            throw EMP4CannotMove("it holds a second movie box (moov)");
        } else if (!IsOneOf(t.Name, kPlainTopLevel)) {
            // An unknown box is refused rather than copied as it is, because an absolute offset
            // inside it would silently point at the wrong bytes after the shift.
            throw EMP4CannotMove("it holds a top-level box " + Quoted(t.Name) +
                                 " whose contents may address the media data");
        }
    }
    return r;
}

void TMP4FileOffsets::SurveyKept(TStream& S, const TMP4KeptBox& Box)
{
    // Reads the header again from the stream instead of relying on the caller's record, since the
    // header length is needed to find the content.
    S.SetPosition(Box.Start);
    TAtomName name{};
    uint64_t size = 0;
    bool large = false;
    if (!ReadAtomHeader(S, name, size, large, true))
        return;
    const int hl = HeaderLength(large);
    const int64_t end = Box.Start + static_cast<int64_t>(size);
    if (IsBox(name, "trak")) {
        // The trak is registered first, so index 0 of the chain is the outermost box. Chains hold
        // indexes into FContainers and not pointers, because later push_back calls may move its
        // elements.
        FContainers.push_back({Box.Start, size, hl, name});
        std::vector<size_t> chain{FContainers.size() - 1};
        SurveyTrak(S, Box.Start + hl, end, chain, 0);
    } else if (IsBox(name, "mvex")) {
        ForEachBox(S, Box.Start + hl, end, [&](const TMP4Box& trex) {
            if (!trex.Is("trex"))
                return;
            // The trex content is version and flags, track ID, description index, duration, then
            // the default sample size, 4 bytes each. A second trex for the same track replaces the
            // first one's value.
            TFields f(ReadRange(S, trex.ContentStart(), trex.Size - static_cast<uint64_t>(trex.HeaderLength)), trex.Name);
            f.Skip(4);
            const auto track = static_cast<uint32_t>(f.U(4));
            f.Skip(8); // description index, duration
            FDefaultSampleSize[track] = static_cast<uint32_t>(f.U(4));
        });
    } else if (IsBox(name, "meta")) {
        SurveyMeta(S, MetaChildrenStart(S, Box.Start + hl, end), end);
    } else if (IsBox(name, "iloc") && Box.InMeta) {
        // An iloc is accepted here only when the kept box is marked as a child of a meta;
        // elsewhere a box of that name is passed over.
        SurveyIloc(S, Box.Start, size, hl);
    }
}

// Descends trak, mdia, minf, stbl, with Depth telling which name is expected next: 0 looks for
// mdia, 1 for minf, 2 for stbl, and 3 means the boxes are the sample table's own children. Chain
// lists the containers around the current box, four of them by the time a table is read.
void TMP4FileOffsets::SurveyTrak(TStream& S, int64_t Start, int64_t End, std::vector<size_t>& Chain, int Depth)
{
    static const char* const kPath[3] = {"mdia", "minf", "stbl"};
    ForEachBox(S, Start, End, [&](const TMP4Box& box) {
        const TAtomName& name = box.Name;
        const int64_t start = box.Start;
        const uint64_t size = box.Size;
        const int hl = box.HeaderLength;
        const int64_t end = start + static_cast<int64_t>(size);
        if (Depth < 3 && IsBox(name, kPath[Depth])) {
            FContainers.push_back({start, size, hl, name});
            // The push and the pop must stay paired around the recursion. Otherwise a later
            // sibling's tables would add their growth to a container that does not hold them.
            Chain.push_back(FContainers.size() - 1);
            SurveyTrak(S, start + hl, end, Chain, Depth + 1);
            Chain.pop_back();
        } else if (Depth < 3 && IsBox(name, "meta")) {
            SurveyMeta(S, MetaChildrenStart(S, start + hl, end), end);
        } else if (Depth == 3) {
            if (IsOneOf(name, {"stco", "co64", "saio"}))
                SurveyTable(S, start, size, hl, name, Chain);
            else if (!IsOneOf(name, kPlainInSampleTable))
                throw EMP4CannotMove("a sample table holds a box " + Quoted(name) +
                                     " whose contents may address the media data");
        }
    });
}

// Records one offset table with a per-entry decision whether it moves. Nothing is written here;
// Growth and Splices later work from the recorded values alone.
void TMP4FileOffsets::SurveyTable(TStream& S, int64_t Start, uint64_t Size, int HeaderLength, const TAtomName& Name,
                                  const std::vector<size_t>& Chain)
{
    TFields f(ReadRange(S, Start + HeaderLength, Size - static_cast<uint64_t>(HeaderLength)), Name);
    TTable t;
    t.Start = Start;
    t.End = Start + static_cast<int64_t>(Size);
    t.Name = Name;
    t.VersionAndFlags = static_cast<uint32_t>(f.U(4));
    t.Chain = Chain;
    uint64_t count = 0;
    if (IsBox(Name, "saio")) {
        if (t.VersionAndFlags & 1)
            f.Skip(8); // aux_info_type and its parameter
        count = f.U(4);
        // The top byte is the version: version 0 of saio stores 32-bit offsets, later ones 64-bit
        // offsets.
        t.Width = (t.VersionAndFlags >> 24) == 0 ? 4 : 8;
        // Must come before the reserve below, so that a false entry count throws instead of asking
        // for gigabytes. A 32-bit count times 8 cannot overflow 64 bits.
        f.Need(count * static_cast<uint64_t>(t.Width));
    } else {
        count = f.U(4);
        t.Width = IsBox(Name, "stco") ? 4 : 8;
        // Only stco has a 64-bit twin of another name that it can be rewritten as. A saio that
        // outgrows 32 bits is refused in Splices.
        t.Widenable = IsBox(Name, "stco");
        // A count that disagrees with the room for entries: the table cannot be trusted.
        if (f.Left() / static_cast<size_t>(t.Width) != count) {
            // Keeps the first error only. The damaged table never reaches FTables, so it produces
            // no splice and no growth, and the survey goes on with the other boxes.
            if (FChunkTableError == 0)
                FChunkTableError = t.Widenable ? MP4TAGLIBRARY_ERROR_UPDATE_stco : MP4TAGLIBRARY_ERROR_UPDATE_co64;
            return;
        }
    }
    // File position of the first entry, since f.At() counts from the end of the box header. An
    // stco at 100 with an 8-byte header has read 8 bytes of fields by now, giving 100 + 8 + 8 =
    // 116.
    t.ValuesAt = Start + HeaderLength + static_cast<int64_t>(f.At());
    t.Values.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t v = f.U(t.Width);
        // The clamp keeps the cast positive and at + 1 from overflowing. It serves the position
        // test only; the unclamped value is what gets stored.
        const auto at = static_cast<int64_t>(std::min<uint64_t>(v, INT64_MAX - 1));
        t.Values.push_back(v);
        // Stays index for index with Values. Chunks of one table may lie on both sides of the
        // movie box, so each entry is decided separately.
        t.Moves.push_back(Moves(at, at + 1, IsBox(Name, "saio") ? "an auxiliary information offset (saio)"
                                                             : "a chunk offset"));
    }
    FTables.push_back(std::move(t));
}

void TMP4FileOffsets::SurveyMeta(TStream& S, int64_t ChildrenStart, int64_t End)
{
    ForEachBox(S, ChildrenStart, End, [&](const TMP4Box& box) {
        const TAtomName& name = box.Name;
        const int64_t start = box.Start;
        const uint64_t size = box.Size;
        const int hl = box.HeaderLength;
        if (IsBox(name, "iloc"))
            SurveyIloc(S, start, size, hl);
    });
}

// Records the file positions of the offset fields that must change. Every item has to be read
// through to its last extent, even one that is then ignored, because the items have no stored
// length and the next one starts where this one ends.
void TMP4FileOffsets::SurveyIloc(TStream& S, int64_t Start, uint64_t Size, int HeaderLength)
{
    const TAtomName name{'i', 'l', 'o', 'c'};
    const int64_t content = Start + HeaderLength;
    TFields f(ReadRange(S, content, Size - static_cast<uint64_t>(HeaderLength)), name);
    const auto version = static_cast<uint32_t>(f.U(4) >> 24);
    if (version > 2)
        throw EMP4CannotMove("its item location box (iloc) has an unknown version");
    // Four 4-bit field widths in bytes: 0x4480 means 4-byte offsets, 4-byte lengths, 8-byte bases
    // and no index. In version 0 the lowest four bits are not an index width and are ignored.
    const auto sizes = static_cast<uint32_t>(f.U(2));
    const int offsetSize = static_cast<int>(sizes >> 12), lengthSize = static_cast<int>((sizes >> 8) & 15);
    const int baseSize = static_cast<int>((sizes >> 4) & 15), indexSize = version >= 1 ? static_cast<int>(sizes & 15) : 0;
    // A width of 0 means the field is absent, and its value then counts as 0 below.
    for (int s : {offsetSize, lengthSize, baseSize, indexSize})
        if (s != 0 && s != 4 && s != 8)
            throw EMP4CannotMove("its item location box (iloc) uses a field size it does not define");
    // Version 2 widens both the item count and the item IDs from 16 to 32 bits.
    const uint64_t items = f.U(version < 2 ? 2 : 4);
    for (uint64_t i = 0; i < items; ++i) {
        f.Skip(version < 2 ? 2 : 4); // item ID
        const uint64_t method = version >= 1 ? f.U(2) & 15 : 0;
        const uint64_t dataReference = f.U(2);
        // Taken before the base is read, so it is the position of the field itself, which a splice
        // will overwrite.
        const int64_t basePos = content + static_cast<int64_t>(f.At());
        const uint64_t base = baseSize ? f.U(baseSize) : 0;
        const uint64_t extents = f.U(2);
        struct TExtent {
            int64_t Position;
            uint64_t Offset, Length;
        };
        std::vector<TExtent> ex;
        for (uint64_t e = 0; e < extents; ++e) {
            if (indexSize)
                f.Skip(static_cast<uint64_t>(indexSize));
            const int64_t pos = content + static_cast<int64_t>(f.At());
            const uint64_t offset = offsetSize ? f.U(offsetSize) : 0;
            const uint64_t length = lengthSize ? f.U(lengthSize) : 0;
            ex.push_back({pos, offset, length});
        }
        // Only file offsets into this same file are absolute; idat and item references are not.
        if (method != 0 || dataReference != 0)
            continue;
        // A length of 0 is tested as one byte, so that the range is never empty. Start and length
        // are each held to half of INT64_MAX, so their sum cannot overflow.
        auto moves = [&](uint64_t at, uint64_t length) {
            const auto lo = static_cast<int64_t>(std::min<uint64_t>(at, INT64_MAX / 2));
            return Moves(lo, lo + static_cast<int64_t>(std::clamp<uint64_t>(length, 1, INT64_MAX / 2)),
                         "an item location (iloc)");
        };
        // The extents are relative to the base, so only the base is corrected and the extents
        // follow it. That works only if all of them lie on one side. With a base of 0 and an
        // extent at 5000, a shift of 300 makes the base 300 and the extent lands on 5300.
        if (baseSize) {
            std::optional<bool> side;
            for (const auto& e : ex) {
                const bool m = moves(base + e.Offset, e.Length);
                if (side && *side != m)
                    throw EMP4CannotMove("an item's extents (iloc) lie on both sides of the movie box");
                side = m;
            }
            // An item without extents has no data to decide by, so the place its base points at
            // decides.
            FFields.push_back({basePos, baseSize, base, side ? *side : moves(base, 1)});
        } else if (offsetSize) {
            // Without a base field each extent offset is absolute and is judged alone, so extents
            // of one item may go different ways.
            for (const auto& e : ex)
                FFields.push_back({e.Position, offsetSize, e.Offset, moves(e.Offset, e.Length)});
        }
    }
}

// Rebuilds where each track fragment's samples lie and checks them against the mdat payloads,
// because only a verified position tells whether the fragment's base has to move. The state kept
// across trafs matters: a later traf's base can be the end of the previous one's data.
void TMP4FileOffsets::SurveyMoof(TStream& S, int64_t Start, uint64_t Size, int HeaderLength)
{
    int trafIndex = 0;
    int64_t previousDataEnd = -1;
    ForEachBox(S, Start + HeaderLength, Start + static_cast<int64_t>(Size), [&](const TMP4Box& box) {
        const TAtomName& name = box.Name;
        const int64_t start = box.Start;
        const uint64_t size = box.Size;
        const int hl = box.HeaderLength;
        const int64_t end = start + static_cast<int64_t>(size);
        if (IsBox(name, "meta")) {
            SurveyMeta(S, MetaChildrenStart(S, start + hl, end), end);
            return;
        }
        if (!IsBox(name, "traf")) {
            if (!IsOneOf(name, kPlainInFragment))
                throw EMP4CannotMove("a movie fragment holds a box " + Quoted(name) +
                                     " whose contents may address the media data");
            return;
        }
        // Collected before reading, since the tfhd in front supplies the base and the default size
        // that all the following runs use.
        std::vector<TMP4Box> children;
        ForEachBox(S, start + hl, end, [&](const TMP4Box& child) { children.push_back(child); });
        if (children.empty() || !IsBox(children[0].Name, "tfhd"))
            throw EMP4CannotMove("a track fragment does not begin with its header (tfhd)");

        const TMP4Box& h = children[0];
        TFields tfhd(ReadRange(S, h.Start + h.HeaderLength, h.Size - static_cast<uint64_t>(h.HeaderLength)), h.Name);
        const auto flags = static_cast<uint32_t>(tfhd.U(4) & 0xFFFFFF);
        const auto track = static_cast<uint32_t>(tfhd.U(4));
        // The base data offset, when present, comes right after 4 bytes of version and flags and 4
        // bytes of track ID.
        const int64_t basePos = h.Start + h.HeaderLength + 8;
        const bool explicitBase = flags & 0x000001;
        const uint64_t explicitValue = explicitBase ? tfhd.U(8) : 0;
        // The optional tfhd fields come in the order of their flag bits, so the description index
        // and the default duration must be stepped over to reach the default size.
        if (flags & 0x000002)
            tfhd.Skip(4);
        if (flags & 0x000008)
            tfhd.Skip(4);
        std::optional<uint64_t> defaultSize;
        if (flags & 0x000010)
            defaultSize = tfhd.U(4);
        else if (auto it = FDefaultSampleSize.find(track); it != FDefaultSampleSize.end())
            defaultSize = it->second;

        int64_t base = 0;
        if (explicitBase)
            base = static_cast<int64_t>(std::min<uint64_t>(explicitValue, INT64_MAX / 4));
        else if ((flags & 0x020000) || trafIndex == 0)
            base = Start;
        else if (previousDataEnd >= 0)
            base = previousDataEnd;
        else
            throw EMP4CannotMove("a track fragment's data position cannot be verified");

        std::vector<TFragmentRun> anchors;
        int64_t next = base;
        bool firstRun = true;
        for (const TMP4Box& c : children) {
            const uint64_t content = c.Size - static_cast<uint64_t>(c.HeaderLength);
            if (IsBox(c.Name, "trun")) {
                TFields f(ReadRange(S, c.Start + c.HeaderLength, content), c.Name);
                const auto trunFlags = static_cast<uint32_t>(f.U(4) & 0xFFFFFF);
                const uint64_t count = f.U(4);
                std::optional<int64_t> dataOffset;
                // The data offset is signed, so a run may start in front of its base. The detour
                // through uint32_t and int32_t turns 0xFFFFFFF8 into -8.
                if (trunFlags & 0x001)
                    dataOffset = static_cast<int32_t>(static_cast<uint32_t>(f.U(4)));
                if (trunFlags & 0x004)
                    f.Skip(4);
                // Each of the four flag bits 0x100 to 0x800 adds one 4-byte field to every sample
                // record. Flags 0x301 give duration and size, so a stride of 8 with the size at
                // byte 4 of the record.
                const auto stride = static_cast<uint64_t>(4 * std::popcount(trunFlags & 0xF00u));
                // The loop below reads through a raw pointer without further checks, so this one
                // call is what keeps it inside the box.
                f.Need(count * stride);
                uint64_t bytes = 0;
                if (trunFlags & 0x200) {
                    const size_t sizeAt = (trunFlags & 0x100) ? 4 : 0;
                    for (uint64_t i = 0; i < count; ++i) {
                        const uint8_t* p = f.Data() + f.At() + i * stride + sizeAt;
                        bytes += (uint64_t{p[0]} << 24) | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 8) | p[3];
                    }
                } else if (count > 0) {
                    if (!defaultSize)
                        throw EMP4CannotMove("a track fragment's sample sizes are unknown, so its data cannot be verified");
                    bytes = count * *defaultSize;
                }
                // A run without an offset of its own starts where the previous run ended, or at
                // the base if it is the first.
                const int64_t runStart = dataOffset ? base + *dataOffset : (firstRun ? base : next);
                const int64_t runEnd = runStart + static_cast<int64_t>(std::min<uint64_t>(bytes, INT64_MAX / 4));
                // A run without bytes has no position to verify and gives no anchor, but it still
                // sets where the next run starts.
                if (bytes > 0) {
                    if (!InsideMdat(runStart, runEnd))
                        throw EMP4CannotMove("a track fragment's samples lie outside every media data box, so its "
                                             "offsets cannot be verified");
                    anchors.push_back({runStart, runEnd});
                }
                next = runEnd;
                firstRun = false;
            } else if (IsBox(c.Name, "saio")) {
                // Relative to the fragment's base, as the run's data offsets are.
                TFields f(ReadRange(S, c.Start + c.HeaderLength, content), c.Name);
                const auto vf = static_cast<uint32_t>(f.U(4));
                if (vf & 1)
                    f.Skip(8);
                const uint64_t count = f.U(4);
                const int width = (vf >> 24) == 0 ? 4 : 8;
                for (uint64_t i = 0; i < count; ++i) {
                    const int64_t at = base + static_cast<int64_t>(std::min<uint64_t>(f.U(width), INT64_MAX / 4));
                    // Auxiliary data may lie outside an mdat, so it is only required to start
                    // within the file.
                    if (at < 0 || at >= FLayout.StreamSize)
                        throw EMP4CannotMove("a track fragment's auxiliary information lies outside the file");
                    anchors.push_back({at, at + 1});
                }
            } else if (!IsBox(c.Name, "tfhd") && !IsOneOf(c.Name, kPlainInTrackFragment)) {
                throw EMP4CannotMove("a track fragment holds a box " + Quoted(c.Name) +
                                     " whose contents may address the media data");
            }
        }
        previousDataEnd = next;
        ++trafIndex;

        // The base moves with the data it addresses; one that is implied moves with the fragment.
        std::optional<bool> side;
        // One base serves every anchor of the fragment, so all of them must agree on whether they
        // move.
        for (const auto& a : anchors) {
            const bool m = Moves(a.Start, a.End, "a track fragment");
            if (side && *side != m)
                throw EMP4CannotMove("a track fragment addresses data on both sides of the movie box");
            side = m;
        }
        // An explicit base is a stored field and is corrected like any other. An implied one has
        // no field: Survey accepts only fragments behind the movie box, which shift themselves, so
        // data that shifts too keeps its distance, while data that stays in front would be lost.
        if (explicitBase)
            FFields.push_back({basePos, 8, explicitValue, side ? *side : Moves(base, base + 1, "a track fragment")});
        else if (side && !*side)
            throw EMP4CannotMove("a track fragment addresses data in front of the movie box relative to itself");
    });
}

// Each index entry holds the absolute position of a moof. Such a value is corrected only after it
// has matched a moof that the survey really found.
void TMP4FileOffsets::SurveyMfra(TStream& S, int64_t Start, uint64_t Size, int HeaderLength)
{
    ForEachBox(S, Start + HeaderLength, Start + static_cast<int64_t>(Size), [&](const TMP4Box& box) {
        const TAtomName& name = box.Name;
        const int64_t start = box.Start;
        const uint64_t size = box.Size;
        const int hl = box.HeaderLength;
        if (IsOneOf(name, {"mfro", "free", "skip", "uuid"}))
            return; // mfro holds the mfra's size, which the save does not change
        if (!IsBox(name, "tfra"))
            throw EMP4CannotMove("a random access index (mfra) holds a box " + Quoted(name) +
                                 " whose contents may address the media data");
        const int64_t content = start + hl;
        TFields f(ReadRange(S, content, size - static_cast<uint64_t>(hl)), name);
        const int width = (f.U(4) >> 24) == 1 ? 8 : 4;
        f.Skip(4); // track
        const auto lengths = static_cast<uint32_t>(f.U(4));
        // Three 2-bit values each give a field width minus one, hence the + 3. A value of 0 means
        // three 1-byte fields, 3 bytes in all, and 0x3F means 12. With 32-bit times and offsets an
        // entry then takes 11 to 20 bytes.
        const uint64_t tail = ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
        const uint64_t entries = f.U(4);
        f.Need(entries * (2 * static_cast<uint64_t>(width) + tail));
        for (uint64_t i = 0; i < entries; ++i) {
            f.Skip(static_cast<uint64_t>(width)); // time
            const int64_t pos = content + static_cast<int64_t>(f.At());
            const uint64_t moof = f.U(width);
            f.Skip(tail);
            // Relies on FMoofStarts being in ascending order, as Survey's walk leaves it.
            if (!std::binary_search(FMoofStarts.begin(), FMoofStarts.end(), static_cast<int64_t>(moof)))
                throw EMP4CannotMove("a random access index entry (tfra) does not point at a movie fragment, so its "
                                     "offsets cannot be verified");
            const auto at = static_cast<int64_t>(moof);
            FFields.push_back({pos, width, moof, Moves(at, at + 1, "a random access index entry (tfra)")});
        }
    });
}

// ---- applying a shift --------------------------------------------------------------

namespace {

// One moving entry past 32 bits is enough, because all entries of a table share one width. With a
// shift of 1000 an entry of 4294967000 becomes 4294968000, above the limit of 4294967295. Entries
// that stay put do not count.
bool ShouldWiden(const std::vector<uint64_t>& Values, const std::vector<bool>& Moves, int64_t Delta)
{
    if (Delta <= 0)
        return false;
    for (size_t i = 0; i < Values.size(); ++i)
        if (Moves[i] && Values[i] + static_cast<uint64_t>(Delta) > 0xFFFFFFFFull)
            return true;
    return false;
}

// Unsigned addition wraps, so a negative Delta subtracts as intended: 5000 with a Delta of -200
// gives 4800.
uint64_t Shifted(uint64_t Value, bool Moves, int64_t Delta) { return Moves ? Value + static_cast<uint64_t>(Delta) : Value; }

void CheckFits(uint64_t Value, int Width, const char* What)
{
    if (Width < 8 && Value > 0xFFFFFFFFull)
        throw EMP4CannotMove(std::string(What) + " would no longer fit its 32-bit field");
}

} // namespace

// Bytes that widening adds for this Delta. It applies the same test as Splices, and the two must
// stay in step or the space set aside will not match the bytes written. An stco with 1000 entries
// and an 8-byte header grows from 4016 to 8016 bytes, so it adds 4000. Container headers keep
// their length and add nothing.
uint64_t TMP4FileOffsets::Growth(int64_t Delta) const
{
    uint64_t growth = 0;
    for (const TTable& t : FTables)
        if (t.Widenable && ShouldWiden(t.Values, t.Moves, Delta))
            growth += 16 + 8 * t.Values.size() - static_cast<uint64_t>(t.End - t.Start);
    return growth;
}

// Turns the survey into replacements given in old file positions, sorted and free of overlap. The
// survey itself is not changed, so it can be called again with another Delta.
TMP4Splices TMP4FileOffsets::Splices(int64_t Delta) const
{
    TMP4Splices out;
    // Sums the growth by container first, so that a box holding several widened tables gets one
    // new header with the total.
    std::map<size_t, uint64_t> containerGrowth;
    for (const TTable& t : FTables) {
        const bool anyMoves = std::find(t.Moves.begin(), t.Moves.end(), true) != t.Moves.end();
        if (!anyMoves || Delta == 0)
            continue;
        if (t.Widenable && ShouldWiden(t.Values, t.Moves, Delta)) {
            // The 32-bit chunk table becomes a 64-bit one; its containers grow with it.
            TMP4Splice s{t.Start, t.End, {}};
            // 8 bytes of header, 4 of version and flags and 4 of entry count, then 8 per entry.
            // The new box always gets a short header, even if the old one was long.
            const uint64_t size = 16 + 8 * t.Values.size();
            s.Bytes.resize(static_cast<size_t>(size));
            PutBE(s.Bytes.data(), size, 4);
            std::memcpy(s.Bytes.data() + 4, "co64", 4);
            PutBE(s.Bytes.data() + 8, t.VersionAndFlags, 4);
            PutBE(s.Bytes.data() + 12, t.Values.size(), 4);
            for (size_t i = 0; i < t.Values.size(); ++i)
                PutBE(s.Bytes.data() + 16 + 8 * i, Shifted(t.Values[i], t.Moves[i], Delta), 8);
            out.push_back(std::move(s));
            // Every enclosing box, from trak down to stbl, grows by the same amount, because each
            // one's size includes its contents.
            for (size_t c : t.Chain)
                containerGrowth[c] += size - static_cast<uint64_t>(t.End - t.Start);
            continue;
        }
        // Same length in as out, covering the entries only; the box header and the count in front
        // of them stay as they are.
        TMP4Splice s{t.ValuesAt, t.ValuesAt + static_cast<int64_t>(t.Values.size()) * t.Width, {}};
        s.Bytes.resize(t.Values.size() * static_cast<size_t>(t.Width));
        for (size_t i = 0; i < t.Values.size(); ++i) {
            const uint64_t v = Shifted(t.Values[i], t.Moves[i], Delta);
            // An stco that a positive shift would push past 32 bits has been widened above, and
            // 8-byte entries always pass, so for such a shift only a 32-bit saio can fail here.
            CheckFits(v, t.Width, "an auxiliary information offset (saio)");
            PutBE(s.Bytes.data() + i * static_cast<size_t>(t.Width), v, t.Width);
        }
        out.push_back(std::move(s));
    }
    for (const auto& [index, growth] : containerGrowth) {
        const TContainer& c = FContainers[index];
        const uint64_t size = c.Size + growth;
        // The header's length is fixed, since a longer one would shift everything behind it again.
        // A short header therefore cannot take a size above 32 bits, while a 16-byte one can.
        if (size > 0xFFFFFFFFull && c.HeaderLength == 8)
            throw EMP4CannotMove("a track's boxes would pass 4 GiB");
        TMP4Splice s{c.Start, c.Start + c.HeaderLength, std::vector<uint8_t>(static_cast<size_t>(c.HeaderLength))};
        if (c.HeaderLength == 8) {
            PutBE(s.Bytes.data(), size, 4);
            std::memcpy(s.Bytes.data() + 4, c.Name.data(), 4);
        } else {
            // A 32-bit size of 1 says that the real size follows the name as a 64-bit number.
            PutBE(s.Bytes.data(), 1, 4);
            std::memcpy(s.Bytes.data() + 4, c.Name.data(), 4);
            PutBE(s.Bytes.data() + 8, size, 8);
        }
        out.push_back(std::move(s));
    }
    if (Delta != 0) {
        for (const TField& f : FFields) {
            if (!f.Moves)
                continue;
            const uint64_t v = f.Value + static_cast<uint64_t>(Delta);
            CheckFits(v, f.Width, "a fragment or item offset");
            TMP4Splice s{f.Position, f.Position + f.Width, std::vector<uint8_t>(static_cast<size_t>(f.Width))};
            PutBE(s.Bytes.data(), v, f.Width);
            out.push_back(std::move(s));
        }
    }
    // CopyWithSplices searches and walks the list in order, so it has to be sorted by position.
    std::sort(out.begin(), out.end(), [](const TMP4Splice& a, const TMP4Splice& b) { return a.Start < b.Start; });
    // Also catches a field recorded twice: both splices then have the same start, which lies
    // before the first one's end.
    for (size_t i = 1; i < out.size(); ++i)
        if (out[i].Start < out[i - 1].End)
            throw EMP4CannotMove("two of its offset fields overlap");
    return out;
}

// ---- copying -------------------------------------------------------------------------

void CopyWithSplices(TStream& Source, int64_t SourceFrom, int64_t OldFrom, int64_t Count, TStream& Target,
                     const TMP4Splices& Splices, bool KeepHoles)
{
    // Two sets of positions are in use here. Splices and OldFrom count in the original file, while
    // SourceFrom says where the byte OldFrom sits in Source. The difference old - OldFrom carries
    // over from one to the other.
    const int64_t oldEnd = OldFrom + Count;
    // Finds the first splice that ends after OldFrom, passing over those that belong to earlier
    // ranges.
    auto it = std::lower_bound(Splices.begin(), Splices.end(), OldFrom,
                               [](const TMP4Splice& s, int64_t at) { return s.End <= at; });
    int64_t old = OldFrom;
    for (; it != Splices.end() && it->Start < oldEnd; ++it) {
        // A splice has to be applied whole within one call. Split between two ranges, its
        // replacement bytes would be written twice or in part, so the caller must choose ranges
        // that do not cut through one.
        if (it->Start < OldFrom || it->End > oldEnd)
            throw std::logic_error("an offset correction crosses the edge of a copied range");
        // With OldFrom = 1000, SourceFrom = 0 and a splice over [1200, 1204), this copies 200
        // bytes from Source position 0, the new bytes follow, and copying goes on at Source
        // position 204.
        base::CopyRange(Source, SourceFrom + (old - OldFrom), Target, it->Start - old, KeepHoles);
        // The replacement may be longer than what it replaces, as with a widened chunk table, so
        // Target can receive more than Count bytes.
        Target.WriteBuffer(it->Bytes.data(), static_cast<int64_t>(it->Bytes.size()));
        old = it->End;
    }
    // Copies what follows the last splice, or the whole range when no splice falls into it.
    base::CopyRange(Source, SourceFrom + (old - OldFrom), Target, oldEnd - old, KeepHoles);
}

} // namespace sonimage::formats
