// Loading: the walk to ilst, the items, and the facts about the file (mdat, play time,
// track properties).
#include "base/BufferedStream.h"
#include "base/FileStream.h"
#include "formats/mp4/MP4AtomIO.h"
#include "formats/mp4/MP4BoxWalk.h"
#include "formats/mp4/MP4SaveJournal.h"
#include "formats/mp4/MP4TagLibrary.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

namespace sonimage::formats {

using namespace mp4io;

namespace {

// Loads an MP4's metadata items into a TMP4Tag and gathers facts about the file: the media data's
// place, play time, bit rate, picture size and audio codec. LoadFromFile first undoes a save that
// was cut short, then hands the open file to LoadFromStream. That method needs an ftyp box in
// front, collects the facts, and walks moov, udta and meta down to ilst, where ReadItems, ReadAtom
// and ReadAtomData fill the atom list. The steps share one stream, so each scan's position has to
// be put back before the walk goes on. Box sizes come from the file, so the loops check them or
// check that the stream advanced.
bool IsZeroName(const TAtomName& n) { return n == TAtomName{}; }

// A box inside a sample entry held in memory: its type and contents, within the buffer.
struct TBufferBox {
    const uint8_t* Type;
    const uint8_t* Content;
    size_t Size;
};

// The boxes from At to End, stopping at the first that does not fit.
template <typename Visit> void ForEachBufferBox(const uint8_t* At, const uint8_t* End, Visit visit)
{
    while (End - At >= 8) {
        const uint64_t size = GetBE(At, 4);
        // The special sizes 0 (to the end) and 1 (64-bit size follows) are below 8 and end the
        // scan too. Any size that passes moves At by at least 8, so the loop ends.
        if (size < 8 || size > static_cast<uint64_t>(End - At))
            return;
        // The visitor returns false to stop the scan early.
        if (!visit(TBufferBox{At + 4, At + 8, static_cast<size_t>(size - 8)}))
            return;
        At += size;
    }
}

// An MPEG-4 descriptor at At: its tag and its length (one to four bytes of seven bits); At
// moves to its contents. False when it runs past End.
bool ReadDescriptor(const uint8_t* Data, size_t& At, size_t End, uint8_t& Tag, size_t& Length)
{
    if (At >= End)
        return false;
    Tag = Data[At++];
    Length = 0;
    for (int i = 0; i < 4; ++i) {
        if (At >= End)
            return false;
        const uint8_t b = Data[At++];
        // Seven bits per byte, highest first: 0x81 0x05 gives (1 << 7) | 5 = 133.
        Length = (Length << 7) | (b & 0x7F);
        // A clear top bit marks the last length byte; after four bytes the length ends whatever
        // that bit says.
        if (!(b & 0x80))
            break;
    }
    // At cannot have passed End here, so the subtraction does not wrap.
    return Length <= End - At;
}

// The esds box's decoder configuration: the object type indication and, for MPEG-4 audio,
// the audio object type at the start of its AudioSpecificConfig.
void ReadEsds(const uint8_t* Data, size_t Size, uint8_t& ObjectType, uint8_t& AudioObjectType)
{
    size_t at = 4, end = Size; // after the version and flags
    uint8_t tag = 0;
    size_t length = 0;
    // A box shorter than four bytes fails the first test. The minimum length of 3 covers the ES_ID
    // and flags read next.
    if (at > end || !ReadDescriptor(Data, at, end, tag, length) || tag != 0x03 || length < 3)
        return;
    // From here on the descriptor's own end is the limit, not the box's.
    end = at + length;
    const uint8_t flags = Data[at + 2];
    at += 3; // ES_ID, flags
    // The optional fields may carry at beyond end; the check in front of the next descriptor
    // catches that, so no byte is read there.
    if (flags & 0x80) // depends on another stream
        at += 2;
    if ((flags & 0x40) && at < end) // a URL
        at += 1 + Data[at];
    if (flags & 0x20) // an OCR stream
        at += 2;
    // The 13 bytes asked for are the fixed fields skipped below, which keeps Data[at] and the skip
    // inside the descriptor.
    if (at > end || !ReadDescriptor(Data, at, end, tag, length) || tag != 0x04 || length < 13)
        return;
    const size_t configEnd = at + length;
    // Stored before the AudioSpecificConfig is looked for, so the caller learns the object type
    // even when that part is absent.
    ObjectType = Data[at];
    at += 13; // object type, stream type, buffer size, maximum and average bit rates
    if (ObjectType != 0x40 || !ReadDescriptor(Data, at, configEnd, tag, length) || tag != 0x05 || length < 1)
        return;
    // The type is the top five bits: 0x12 >> 3 = 2.
    AudioObjectType = Data[at] >> 3;
    // The escaped type is six bits, the low three of the first byte and the top three of the
    // second: 0xF8 0x80 gives 32 + 4 = 36.
    if (AudioObjectType == 31 && length >= 2) // the escape to types above 31
        AudioObjectType = static_cast<uint8_t>(32 + (((Data[at] & 7) << 3) | (Data[at + 1] >> 5)));
}

} // namespace

// Clear does not touch PaddingToWrite, so a value set by the caller survives later loads.
TMP4Tag::TMP4Tag() : PaddingToWrite(DefaultPaddingToWrite) { Clear(); }

TMP4Tag::~TMP4Tag() { Clear(); }

// ---- model -------------------------------------------------------------------------

TMP4Atom* TMP4Tag::AddAtom(const TAtomName& AtomName)
{
    auto a = std::make_unique<TMP4Atom>();
    a->ID = AtomName;
    a->Parent = this;
    // Taken before the push, so it is the slot the new atom is about to fill. DeleteAtom by name
    // relies on Index matching the slot.
    a->Index = Count();
    Atoms.push_back(std::move(a));
    // The list owns the atom; the pointer stays good while the list grows and dies when the atom
    // is deleted or the tag cleared.
    return Atoms.back().get();
}

TMP4Atom* TMP4Tag::AddAtom(std::u16string_view AtomName) { return AddAtom(AtomNameFromString(AtomName)); }

TMP4Atom* TMP4Tag::FindAtom(const TAtomName& AtomName)
{
    // With several atoms of one name the first wins.
    for (auto& a : Atoms)
        if (a && SameAtomName(a->ID, AtomName))
            return a.get();
    return nullptr;
}

TMP4Atom* TMP4Tag::FindAtom(std::u16string_view AtomName) { return FindAtom(AtomNameFromString(AtomName)); }

bool TMP4Tag::DeleteAtom(int32_t Index)
{
    if (Index < 0 || Index >= Count())
        return false;
    // The slot is emptied first and CompactAtomList then closes the gap, so later atoms get a new
    // Index: after deleting 1 of 0, 1, 2, the old 2 becomes 1. A loop that deletes by index must
    // allow for this.
    Atoms[static_cast<size_t>(Index)].reset();
    CompactAtomList();
    return true;
}

// Removes the first atom of that name; further ones with the same name stay.
bool TMP4Tag::DeleteAtom(const TAtomName& AtomName)
{
    TMP4Atom* a = FindAtom(AtomName);
    return a ? DeleteAtom(a->Index) : false;
}

bool TMP4Tag::DeleteAtom(std::u16string_view AtomName) { return DeleteAtom(AtomNameFromString(AtomName)); }

void TMP4Tag::CompactAtomList()
{
    Atoms.erase(std::remove(Atoms.begin(), Atoms.end(), nullptr), Atoms.end());
    for (size_t i = 0; i < Atoms.size(); ++i)
        Atoms[i]->Index = static_cast<int32_t>(i);
}

void TMP4Tag::Clear()
{
    for (auto& a : Atoms)
        if (a)
            a->Clear();
    Atoms.clear();
    Version = 0;
    Flags = 0;
    FLoaded = false;
    FFileSize = 0;
    // 0 stands for nothing loaded yet; after a load that found no mdat the position is -1.
    FAtommdatPosition = 0;
    FAtommdatSize = 0;
    FAtommoovPosition = FAtommoovSize = 0;
    FAtomudtaPosition = FAtomudtaSize = 0;
    FAtommetaPosition = FAtommetaSize = 0;
    FAtomilstPosition = FAtomilstSize = 0;
    FAudioChannelCount = 0;
    FAudioResolution = 0;
    FAudioSampleRate = 0;
    FAudioFormat = mp4afUnknown;
    FAudioSampleEntry = {};
    FAudioObjectTypeIndication = FAudioObjectType = FAudioMpegLayer = 0;
    FBitRate = 0;
    FPlaytime = 0;
    FVideoWidth = 0;
    FVideoHeight = 0;
}

// Returns an empty string when the atom is missing, so the caller cannot tell that from an atom
// whose text is empty.
std::u16string TMP4Tag::GetText(std::u16string_view AtomName)
{
    TMP4Atom* a = FindAtom(AtomName);
    return a ? a->GetAsText() : std::u16string();
}

// ---- file facts --------------------------------------------------------------------

void FindMdatAtom(TStream& Stream, int64_t& Position, int64_t& Size)
{
    // -1 and 0 are the answer when no mdat is found or reading fails.
    Position = -1;
    Size = 0;
    const int64_t remembered = Stream.Position();
    try {
        Stream.SetPosition(0);
        const int64_t end = Stream.Size();
        TAtomName name{};
        uint64_t size = 0;
        bool large = false;
        while (Stream.Position() < end) {
            const int64_t start = Stream.Position();
            if (!ReadAtomHeader(Stream, name, size, large, false))
                break;
            if (IsBox(name, "mdat")) {
                Position = start;
                // The size counts the box's header as well.
                Size = static_cast<int64_t>(size);
                break;
            }
            // A size of 0 means the box runs to the end of the file, so nothing can follow it; an
            // all-zero name is no box.
            if (size == 0 || IsZeroName(name))
                break;
            SkipAtom(Stream, size, large);
            if (Stream.Position() <= start) // a size below its header would walk back forever
                break;
        }
    } catch (const std::exception&) {
        Position = -1;
        Size = 0;
    }
    Stream.SetPosition(remembered);
}

// Gives the play time in seconds from the movie header (ftyp, then moov, then mvhd), or 0 when it
// is missing, zero or unreadable. The stream is put back where it was.
double ReadPlaytime(TStream& Stream)
{
    const int64_t remembered = Stream.Position();
    double result = 0;
    try {
        Stream.SetPosition(0);
        const int64_t end = Stream.Size();
        TAtomName name{};
        uint64_t size = 0;
        bool large = false;
        bool ftyp = false;
        // A failure on the very first header counts as "no ftyp" and leaves the result at 0.
        try {
            ftyp = ReadAtomHeader(Stream, name, size, large, false) && IsBox(name, "ftyp");
        } catch (const std::exception&) {
        }
        if (ftyp) {
            SkipAtom(Stream, size, false); // an 8-byte ftyp header is assumed
            bool moov = false;
            while (Stream.Position() < end) {
                if (!ReadAtomHeader(Stream, name, size, large, true))
                    break;
                if (IsBox(name, "moov")) {
                    moov = true;
                    break;
                }
                SkipAtom(Stream, size, large);
                if (size == 0)
                    break;
            }
            // The stream is now at moov's content, so the headers read here are those of its
            // children.
            while (moov && Stream.Position() < end) {
                if (!ReadAtomHeader(Stream, name, size, large, true))
                    break;
                if (!IsBox(name, "mvhd")) {
                    SkipAtom(Stream, size, large);
                    continue;
                }
                uint8_t version = 0;
                ReadZeroFilled(Stream, &version, 1);
                Stream.Seek(3, base::soCurrent);
                uint32_t scale = 0;
                uint64_t duration = 0;
                // Version 1 has 64-bit creation and modification times and a 64-bit duration, so
                // 16 bytes lie before the time scale; in the other layout the times take 8 bytes
                // and the duration 4.
                if (version == 1) {
                    Stream.Seek(16, base::soCurrent);
                    scale = ReadU32(Stream);
                    duration = ReadBE(Stream, 8);
                } else {
                    Stream.Seek(8, base::soCurrent);
                    scale = ReadU32(Stream);
                    duration = ReadU32(Stream);
                }
                // The duration counts units of 1/scale seconds: 441000 at a scale of 44100 is 10
                // seconds. The test also keeps a zero scale out of the division.
                if (scale != 0 && duration != 0)
                    result = static_cast<double>(duration) / scale;
                break;
            }
        }
    } catch (const std::exception&) {
        result = 0;
    }
    Stream.SetPosition(remembered);
    return result;
}

// Starts at the stream's current position and does not restore it; the caller does. The picture
// size is reset here, while the audio fields rely on the Clear at the start of a load. When
// several tracks have a known audio entry, the last one read stays.
void TMP4Tag::ReadTrackProperties(TStream& Stream)
{
    FVideoWidth = 0;
    FVideoHeight = 0;
    const int64_t end = Stream.Size();
    TAtomName name{};
    uint64_t size = 0;
    bool large = false;

    // One nested search: atoms other than Wanted are skipped; false when it is not found.
    auto search = [&](const char* wanted, bool first) {
        uint64_t skipped = 0;
        while (Stream.Position() < end &&
               (first || Stream.Position() + static_cast<int64_t>(std::min<uint64_t>(skipped, end)) < end)) {
            if (!ReadAtomHeader(Stream, name, size, large, true))
                return false;
            // On success name, size and large describe the wanted box and the stream stands at its
            // content, so the next search looks among its children.
            if (IsBox(name, wanted))
                return true;
            SkipAtom(Stream, size, large);
            skipped = size;
        }
        return false;
    };

    // An mp4a entry holds many codecs: its esds names which, and for MPEG audio the first
    // frame's header tells the layer. What cannot be read leaves the codec unnamed.
    auto audioCodec = [&](int64_t EntryStart, uint64_t EntrySize, int64_t StblContent, int64_t StblEnd) {
        // A failure here must not end the scan of the remaining tracks, so it is swallowed and
        // what was already set stays.
        try {
            // The cap of 64 KiB keeps a false entry size from asking for a huge buffer.
            std::vector<uint8_t> entry(static_cast<size_t>(std::min<uint64_t>(EntrySize, 64 * 1024)));
            Stream.SetPosition(EntryStart);
            ReadZeroFilled(Stream, entry.data(), static_cast<int32_t>(entry.size()));
            // An entry's 8-byte header and 28 fixed bytes come before its child boxes; the version
            // field at offset 16 lies within them.
            if (entry.size() < 36)
                return;
            // Sound sample entry versions 1 and 2 (QuickTime) have 16 and 36 more bytes.
            const uint64_t version = GetBE(&entry[16], 2);
            // The children start at offset 36, 52 for version 1, or 72 for version 2.
            const size_t children = 36 + (version == 1 ? 16 : version == 2 ? 36 : 0);
            const uint8_t* end = entry.data() + entry.size();
            // The lambda is handed itself as self, since it has to recurse into a wave box and
            // cannot name itself.
            const auto findEsds = [&](const uint8_t* At, const uint8_t* To, auto& self) -> void {
                ForEachBufferBox(At, To, [&](const TBufferBox& Box) {
                    if (std::memcmp(Box.Type, "esds", 4) == 0)
                        ReadEsds(Box.Content, Box.Size, FAudioObjectTypeIndication, FAudioObjectType);
                    else if (std::memcmp(Box.Type, "wave", 4) == 0) // QuickTime wraps it
                        self(Box.Content, Box.Content + Box.Size, self);
                    // Scanning goes on until an object type is known; this stops the outer level
                    // too after a hit inside wave.
                    return FAudioObjectTypeIndication == 0;
                });
            };
            if (children < entry.size())
                findEsds(entry.data() + children, end, findEsds);
            // Other object types need no look at the media data, and their layer stays 0.
            if (FAudioObjectTypeIndication != 0x69 && FAudioObjectTypeIndication != 0x6B)
                return;
            // The first chunk's first bytes are a frame header of MPEG audio.
            Stream.SetPosition(StblContent);
            TAtomName box{};
            uint64_t boxSize = 0;
            bool boxLarge = false;
            while (Stream.Position() < StblEnd && ReadAtomHeader(Stream, box, boxSize, boxLarge, true)) {
                const int64_t boxStart = Stream.Position() - HeaderLength(boxLarge);
                if (IsBox(box, "stco") || IsBox(box, "co64")) {
                    Stream.Seek(4, base::soCurrent);
                    // The first four bytes were version and flags; this is the number of chunks,
                    // and without one there is no frame to look at.
                    if (ReadU32(Stream) == 0)
                        return;
                    // Chunk offsets count from the start of the file, 8 bytes wide in co64 and 4
                    // in stco.
                    Stream.SetPosition(static_cast<int64_t>(ReadBE(Stream, IsBox(box, "co64") ? 8 : 4)));
                    uint8_t header[2] = {};
                    ReadZeroFilled(Stream, header, 2);
                    // The two layer bits count downwards: 0xFF 0xFB gives 1, hence layer 4 - 1 =
                    // 3. The value 0 is reserved and is refused below, where it would have given
                    // 4.
                    const int layer = (header[1] >> 1) & 3;
                    if (header[0] == 0xFF && (header[1] & 0xE0) == 0xE0 && layer != 0)
                        FAudioMpegLayer = static_cast<uint8_t>(4 - layer);
                    return;
                }
                SkipAtom(Stream, boxSize, boxLarge);
                if (Stream.Position() <= boxStart)
                    return;
            }
        } catch (const std::exception&) {
        }
    };

    auto audioSampleEntry = [&]() {
        // Each search starts where the last one stopped, so the order must follow the nesting, and
        // the stream must stand at the trak's content when this is called.
        if (!search("mdia", true) || !search("minf", false) || !search("stbl", false))
            return;
        const int64_t stblContent = Stream.Position();
        // Has to be worked out before the next search overwrites size and large, which still
        // describe stbl. Limiting the size to the stream's length keeps the sum from overflowing.
        const int64_t stblEnd = stblContent - HeaderLength(large) + static_cast<int64_t>(std::min<uint64_t>(size, end));
        if (!search("stsd", false))
            return;
        Stream.Seek(4, base::soCurrent);
        // A sample description with any number of entries other than one is left unread.
        if (ReadU32(Stream) != 1)
            return;
        uint64_t skipped = 0;
        bool firstEntry = true;
        while (Stream.Position() < end &&
               (firstEntry || Stream.Position() + static_cast<int64_t>(std::min<uint64_t>(skipped, end)) < end)) {
            firstEntry = false;
            if (!ReadAtomHeader(Stream, name, size, large, true))
                return;
            const bool mp4a = IsBox(name, "mp4a"), alac = IsBox(name, "alac"), ac3 = IsBox(name, "ac-3");
            if (mp4a || alac || ac3) {
                // audioCodec counts its offsets from the entry's header, so step back over it.
                const int64_t entryStart = Stream.Position() - HeaderLength(large);
                const uint64_t entrySize = size;
                FAudioSampleEntry = name;
                // Clears what an earlier track left, so its codec details are not paired with this
                // entry.
                FAudioObjectTypeIndication = FAudioObjectType = FAudioMpegLayer = 0;
                // Skips the reserved bytes, the data reference index, and the version, revision
                // and vendor fields.
                Stream.Seek(16, base::soCurrent);
                FAudioChannelCount = ReadU16(Stream);
                FAudioResolution = ReadU16(Stream);
                if (alac) {
                    // Leads to offset 60 of the entry's content, the sample rate at the end of the
                    // ALAC configuration, a full 32-bit number.
                    Stream.Seek(40, base::soCurrent);
                    FAudioSampleRate = ReadU32(Stream);
                    FAudioFormat = mp4afALAC;
                } else {
                    // The read starts two bytes ahead of the 16.16 rate: the packet size, normally
                    // 0, becomes the upper half and the rate's whole part the lower, so 00 00 AC
                    // 44 gives 44100. The fraction is not read.
                    Stream.Seek(2, base::soCurrent);
                    FAudioSampleRate = ReadU32(Stream);
                    FAudioFormat = mp4a ? mp4afAAC : mpfafAC3;
                }
                // Comes last because audioCodec moves the stream away from the entry's fields.
                if (mp4a)
                    audioCodec(entryStart, entrySize, stblContent, stblEnd);
                return;
            }
            // Other audio entries are only named; their fields are not read.
            for (const char* other : {"Opus", "fLaC", "ec-3", ".mp3", "alaw", "ulaw", "sowt", "twos", "lpcm", "ipcm"})
                if (IsBox(name, other)) {
                    FAudioSampleEntry = name;
                    FAudioObjectTypeIndication = FAudioObjectType = FAudioMpegLayer = 0;
                }
            SkipAtom(Stream, size, large);
            skipped = size;
        }
    };

    try {
        // Top level, without validation.
        while (true) {
            const int64_t start = Stream.Position();
            if (!ReadAtomHeader(Stream, name, size, large, false))
                break;
            if (IsBox(name, "moov")) {
                // moov's content, bounded by the end of the stream only.
                while (true) {
                    const int64_t childStart = Stream.Position();
                    if (!ReadAtomHeader(Stream, name, size, large, false))
                        break;
                    if (IsBox(name, "trak")) {
                        // The searches below overwrite name, size and large and move the stream,
                        // so the trak's own values are kept to skip it afterwards.
                        const int64_t content = Stream.Position();
                        const uint64_t trakSize = size;
                        const bool trakLarge = large;
                        if (search("tkhd", true)) {
                            // In the version 0 layout, 76 bytes of times, identifiers and matrix
                            // precede the width. Width and height are 16.16 numbers; the whole
                            // parts are read and the fraction between them is skipped.
                            Stream.Seek(76, base::soCurrent);
                            const int32_t width = ReadU16(Stream);
                            Stream.Seek(2, base::soCurrent);
                            const int32_t height = ReadU16(Stream);
                            // A track replaces the size only if neither side is smaller, so after
                            // 1920 x 1080 an audio track's 0 x 0 changes nothing.
                            if (FVideoWidth <= width && FVideoHeight <= height) {
                                FVideoWidth = width;
                                FVideoHeight = height;
                            }
                        }
                        Stream.SetPosition(content);
                        audioSampleEntry();
                        // Back to the content with the trak's header values, so that SkipAtom
                        // lands on the next child of moov.
                        Stream.SetPosition(content);
                        size = trakSize;
                        large = trakLarge;
                        name = AtomNameFromString(u"trak");
                    }
                    SkipAtom(Stream, size, large);
                    // Stops at the end, at a box that runs to the end, at an all-zero name, or
                    // when the skip made no headway.
                    if (!(Stream.Position() < end && size != 0 && !IsZeroName(name)) || Stream.Position() <= childStart)
                        break;
                }
            } else {
                SkipAtom(Stream, size, large);
            }
            if (!(Stream.Position() < end && size > 0) || Stream.Position() <= start)
                break;
        }
    } catch (const std::exception&) {
        // values found so far stay
    }
}

// ---- items -------------------------------------------------------------------------

bool TMP4Tag::ReadAtomData(TStream& MP4Stream, TMP4AtomData& MP4AtomData)
{
    try {
        const uint32_t size = ReadU32(MP4Stream);
        TAtomName name{};
        ReadZeroFilled(MP4Stream, name.data(), 4);
        if (!IsBox(name, "data")) {
            SkipForward(MP4Stream, static_cast<uint32_t>(size - 8));
            return false;
        }
        MP4AtomData.DataType = ReadU32(MP4Stream);
        ReadZeroFilled(MP4Stream, &MP4AtomData.Reserved, 4);
        // The 16 bytes are the header, the data type and the reserved field: a size of 21 holds 5
        // bytes of value, and a size of 16 leaves Data empty.
        if (size > 16) {
            AppendFromStream(MP4Stream, MP4AtomData.Data, size - 16);
            // Rewound so that the next reader of the value starts at its first byte.
            MP4AtomData.Data.SetPosition(0);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Fills one item from its header and children. The result is true once a child's header has been
// read, of whatever type; a failure part way keeps what was read before it.
bool TMP4Tag::ReadAtom(TStream& MP4Stream, TMP4Atom& MP4Atom)
{
    bool result = false;
    try {
        MP4Atom.Size = ReadU32(MP4Stream);
        ReadZeroFilled(MP4Stream, MP4Atom.ID.data(), 4);
        const int64_t start = MP4Stream.Position() - 8;
        const int64_t itemEnd = start + MP4Atom.Size;
        // The second test ends the loop when the item claims more bytes than the stream has.
        while (MP4Stream.Position() < itemEnd && MP4Stream.Position() < MP4Stream.Size()) {
            const int64_t childStart = MP4Stream.Position();
            const uint32_t size = ReadU32(MP4Stream);
            TAtomName name{};
            ReadZeroFilled(MP4Stream, name.data(), 4);
            if (IsBox(name, "mean")) {
                if (size > 8)
                    AppendFromStream(MP4Stream, MP4Atom.mean.Data, size - 8);
            } else if (IsBox(name, "name")) {
                if (size > 8)
                    AppendFromStream(MP4Stream, MP4Atom.name.Data, size - 8);
            } else if (IsBox(name, "data")) {
                // ReadAtomData reads the header itself, so step back over it.
                MP4Stream.Seek(-8, base::soCurrent);
                // Each data child gets an entry of its own, so an item with several values keeps
                // them all in file order. The entry remains even when reading it fails.
                ReadAtomData(MP4Stream, *MP4Atom.AddData());
            } else {
                SkipForward(MP4Stream, static_cast<uint32_t>(size - 8));
            }
            result = true;
            // No headway means the same header would be read again without end.
            if (MP4Stream.Position() <= childStart)
                break;
        }
    } catch (const std::exception&) {
    }
    return result;
}

void TMP4Tag::ReadItems(TStream& Stream)
{
    // Needs the ilst position and size to be set already, and the stream at the first item.
    const int64_t end = FAtomilstPosition + FAtomilstSize;
    while (Stream.Position() < end) {
        const int64_t start = Stream.Position();
        // Added with a blank name; ReadAtom puts in the real one. Its result is not looked at, so
        // an item without children stays in the list.
        TMP4Atom* item = AddAtom(TAtomName{});
        ReadAtom(Stream, *item);
        // Set once an item has been taken up; an empty ilst leaves it false, and the load then
        // reports that no tag was found.
        FLoaded = true;
        if (Stream.Position() <= start)
            break; // nothing left to read (the end of a short stream)
    }
}

// ---- loading -----------------------------------------------------------------------

int32_t TMP4Tag::LoadFromFile(const std::filesystem::path& MP4FileName)
{
    // LoadFromStream clears as well, but when the file cannot be opened this is what keeps the
    // previous file's items from lingering.
    Clear();
    FLoaded = false;
    // A save that was cut short is undone before anyone reads the file.
    RecoverInterruptedMP4Save(MP4FileName);
    std::unique_ptr<base::TFileStream> file;
    try {
        file = std::make_unique<base::TFileStream>(MP4FileName, base::fmOpenRead | base::fmShareDenyWrite);
    } catch (const std::exception&) {
        return MP4TAGLIBRARY_ERROR_OPENING_FILE;
    }
    return LoadFromStream(*file, true);
}

int32_t TMP4Tag::LoadFromStream(TStream& MP4Stream, bool Buffered)
{
    Clear();
    FLoaded = false;
    FileName.clear();
    // The answer for each walk that ends without an item and without an error.
    int32_t result = MP4TAGLIBRARY_ERROR_NO_TAG_FOUND;
    std::optional<base::TBufferedStream> buffer;
    try {
        if (Buffered)
            buffer.emplace(MP4Stream);
    } catch (const std::exception&) {
        return MP4TAGLIBRARY_ERROR_READING_FILE;
    }
    TStream& s = Buffered ? static_cast<TStream&>(*buffer) : MP4Stream;

    TAtomName name{};
    uint64_t size = 0;
    bool large = false;
    // Reads from the stream's current position, which should be the start of the file. A failure
    // is not reported as such: without the ftyp name the next test calls the format unsupported.
    try {
        ReadAtomHeader(s, name, size, large, false);
    } catch (const std::exception&) {
    }
    if (!IsBox(name, "ftyp"))
        return MP4TAGLIBRARY_ERROR_NOT_SUPPORTED_FORMAT;

    try {
        FFileSize = s.Size();
        // This and ReadPlaytime return the stream to just behind the ftyp header, and the skip of
        // ftyp further down counts on it.
        FindMdatAtom(s, FAtommdatPosition, FAtommdatSize);
        FPlaytime = ReadPlaytime(s);
        // Without a play time the bit rate stays 0. It is in kilobits per second, rounded: 4000000
        // bytes in 200 seconds are 20000 bytes per second, and 20000 / 125 = 160.
        if (FPlaytime != 0) {
            // A lying mdat size or play time must not overflow the field.
            const double rate = std::trunc(static_cast<double>(FAtommdatSize) / FPlaytime / 125 + 0.5);
            // Converting a double that is out of range to an integer is undefined, so the limits
            // are tested before the cast.
            FBitRate = rate >= 2147483647.0 ? INT32_MAX : rate <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(rate);
        }
        SkipAtom(s, size, false); // an 8-byte ftyp header is assumed
        // ReadTrackProperties leaves the stream wherever its scan ended; the walk to ilst must
        // start right behind ftyp.
        const int64_t remembered = s.Position();
        ReadTrackProperties(s);
        s.SetPosition(remembered);

        const int64_t end = s.Size();
        bool done = false;
        // Each level runs to the end of the stream, not of its parent: the first ilst met
        // along moov, udta, meta is the one read.
        do {
            const int64_t start = s.Position();
            if (!ReadAtomHeader(s, name, size, large, true))
                break;
            if (!IsBox(name, "moov")) {
                SkipAtom(s, size, large);
                // In a do loop this jumps to the condition at the bottom, so the end of the stream
                // and a size of 0 are still tested.
                continue;
            }
            // Positions point at the box's header and sizes include it, here and for udta, meta
            // and ilst.
            FAtommoovPosition = start;
            FAtommoovSize = static_cast<int64_t>(size);
            while (!done && s.Position() < end) {
                const int64_t uStart = s.Position();
                if (!ReadAtomHeader(s, name, size, large, true))
                    break;
                if (!IsBox(name, "udta")) {
                    SkipAtom(s, size, large);
                    continue;
                }
                FAtomudtaPosition = uStart;
                FAtomudtaSize = static_cast<int64_t>(size);
                while (!done && s.Position() < end) {
                    const int64_t mStart = s.Position();
                    if (!ReadAtomHeader(s, name, size, large, true))
                        break;
                    if (!IsBox(name, "meta")) {
                        SkipAtom(s, size, large);
                        continue;
                    }
                    FAtommetaPosition = mStart;
                    FAtommetaSize = static_cast<int64_t>(size);
                    // meta has a version byte and three flag bytes in front of its children; they
                    // must be consumed before the next header is read.
                    ReadZeroFilled(s, &Version, 1);
                    uint8_t flags[3];
                    ReadZeroFilled(s, flags, 3);
                    std::memcpy(&Flags, flags, 3);
                    while (s.Position() < end) {
                        const int64_t iStart = s.Position();
                        if (!ReadAtomHeader(s, name, size, large, true))
                            break;
                        if (IsBox(name, "ilst")) {
                            // Set before ReadItems, which takes its end from these two fields.
                            FAtomilstPosition = iStart;
                            FAtomilstSize = static_cast<int64_t>(size);
                            ReadItems(s);
                            if (FLoaded)
                                result = MP4TAGLIBRARY_SUCCESS;
                            // Ends the outer loops too, even when the ilst was empty, so a later
                            // one is not looked for.
                            done = true;
                            break;
                        }
                        SkipAtom(s, size, large);
                        if (!(s.Position() + static_cast<int64_t>(size) < end))
                            break;
                    }
                }
            }
        } while (!done && s.Position() < end && size != 0);
    } catch (const std::exception&) {
        // Items and facts read before the failure stay in the tag, though the result reports an
        // error.
        result = MP4TAGLIBRARY_ERROR_READING_FILE;
    }
    return result;
}

} // namespace sonimage::formats
