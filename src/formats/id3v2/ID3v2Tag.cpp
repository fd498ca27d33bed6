/*
 * Loads ID3v2 tags of versions 2.2 to 2.4 from files, streams or memory into a list of frames. The
 * file and memory entry points end in LoadFromStream, which resets the object, finds the "ID3"
 * mark and hands over to LoadTagFromStream; that decodes the header and calls ReadFrame until the
 * list ends. Version 2.2 frames with a later name are renamed as they are read, so lookups can use
 * four-character names. A filtered load takes the same path and differs by the FWanted state set
 * around it. Removing unsynchronisation and decompressing are separate calls made after loading.
 */
#include "base/BufferedStream.h"
#include "formats/id3v2/ID3v2Library.h"

#include "base/FileStream.h"
#include "base/TextCodecs.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>

namespace sonimage::formats {

// The constructor copies these three defaults into each tag, so a change affects tags built
// afterwards and not existing ones.
bool ID3v2TagLibraryDefaultParseAudioAttributes = true;
bool ID3v2TagLibraryDefaultTrimText = true;
// Zero switches off the forward search for "ID3" in LoadFromStream.
uint32_t ID3v2TagLibraryDefaultBeginningSearchLength = 0;

using namespace id3v2;

namespace {

// Lower case, blanks and zero bytes fail this test, which is how ReadFrame recognises zero padding
// as the end of the frame list.
bool IsIdentifierChar(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Version 2.2 three-character identifiers and their later four-character names.
struct IdPair {
    // Both arrays have room for the terminating zero, but lookups compare three bytes of From and
    // copy four bytes of To.
    char From[4];
    char To[5];
};
constexpr IdPair kFrameIDs22To23[] = {
    {"PIC", "APIC"}, {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
    {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"GP1", "GRP1"}, {"IPL", "TIPL"}, {"LNK", "LINK"}, {"MCI", "MCDI"},
    {"MLL", "MLLT"}, {"MVI", "MVIN"}, {"MVN", "MVNM"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"},
    {"SLT", "SYLT"}, {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"},
    {"TCP", "TCMP"}, {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"},
    {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"},
    {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"}, {"TP2", "TPE2"},
    {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"},
    {"TRK", "TRCK"}, {"TRN", "TRSN"}, {"TRO", "TRSO"}, {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"},
    {"TSI", "TSIZ"}, {"TSP", "TSOP"}, {"TSS", "TSSE"}, {"TST", "TSOT"}, {"TT1", "TIT1"}, {"TT2", "TIT2"},
    {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"},
    {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"},
    {"WXX", "WXXX"},
};
// Adding or removing a row means changing this count too, otherwise the build stops here.
static_assert(std::size(kFrameIDs22To23) == 73);

// The later name of a version 2.2 identifier, or nothing for one without it.
const IdPair* LaterNameOf22(const TFrameID& ID)
{
    // The fourth byte of ID is ignored, so callers must first make sure the tag is version 2.2. A
    // later "TCOM" would match the row "TCO" and wrongly come out as "TCON".
    for (const IdPair& pair : kFrameIDs22To23)
        if (std::memcmp(ID.data(), pair.From, 3) == 0)
            return &pair;
    return nullptr;
}

// Rebuilds a version 2.2 picture frame in the later layout, so picture readers need only one.
void RebuildPictureFrame(TID3v2Frame& frame)
{
    // The old layout is encoding byte, three-character format, picture type, description, picture
    // data. The reads below depend on that order, each one starting where the previous one
    // stopped.
    base::TMemoryStream& s = *frame.Stream;
    s.SetPosition(0);
    uint8_t encoding = 0;
    ReadZeroFilled(s, &encoding, 1);
    // A value above 3 is no encoding, so the byte is put back and read again as the first format
    // character. An empty stream gives zero here and so never causes the step back.
    if (encoding > 3) {
        encoding = 0;
        s.Seek(-1, base::soCurrent);
    }
    uint8_t format[3];
    ReadZeroFilled(s, format, 3);
    std::string formatText;
    // Zero bytes are dropped and ASCII letters raised to upper case, so "jpg" (0x6A is 0x4A + 32)
    // matches "JPG" below. A format that matches none of the four is kept as the MIME text itself.
    for (uint8_t c : format)
        if (c != 0)
            formatText.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
    uint8_t pictureType = 0;
    ReadZeroFilled(s, &pictureType, 1);
    const std::u16string description = ReadEncodedString(s, encoding);
    std::u16string mime;
    if (formatText == "JPG")
        mime = u"image/jpeg";
    else if (formatText == "PNG")
        mime = u"image/png";
    else if (formatText == "GIF")
        mime = u"image/gif";
    else if (formatText == "BMP")
        mime = u"image/bmp";
    else
        mime = base::DecodeLatin1(formatText);
    // Reading an unterminated description can move the position past the end. Without this clamp
    // the copy of the picture data would start behind its own end.
    const int64_t pictureStart = std::min(s.Position(), s.Size());

    std::vector<uint8_t> out;
    // Encoding 1 is UTF-16 with a byte order mark. The description is written that way whatever
    // its old encoding was, so no character is lost.
    out.push_back(1);
    const std::string mimeBytes = base::EncodeAnsi(mime);
    out.insert(out.end(), mimeBytes.begin(), mimeBytes.end());
    out.push_back(0);
    out.push_back(pictureType);
    // FF FE marks the description as little-endian, matching EncodeUtf16LE below.
    out.push_back(0xFF);
    out.push_back(0xFE);
    const std::string desc = base::EncodeUtf16LE(description);
    out.insert(out.end(), desc.begin(), desc.end());
    // A UTF-16 string ends with two zero bytes; with one, readers would take the first picture
    // byte as part of the terminator.
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), s.Bytes().begin() + pictureStart, s.Bytes().end());
    // This destroys the stream that s refers to, so s must not be used after it. Being the last
    // step, it also means that an exception further up leaves the old content in place.
    frame.Stream = std::make_unique<base::TMemoryStream>(std::move(out));
}

} // namespace

// Keeps the low byte of up to four characters and fills the rest with zeros: "TT2" becomes 54 54
// 32 00, the same form ReadFrame gives a version 2.2 identifier.
TFrameID FrameIDFromString(std::u16string_view Text)
{
    TFrameID id{};
    for (size_t i = 0; i < 4 && i < Text.size(); ++i)
        id[i] = static_cast<uint8_t>(Text[i] & 0xFF);
    return id;
}

// Strips the zero fill again, so a three-character identifier comes back as three characters.
std::string FrameIDToString(const TFrameID& ID)
{
    std::string s(ID.begin(), ID.end());
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

// ---- Construction and state ----

TID3v2Tag::TID3v2Tag()
    : ExtendedHeader3(std::make_unique<TID3v2ExtendedHeader3>()),
      ExtendedHeader4(std::make_unique<TID3v2ExtendedHeader4>()),
      DSFInfo(std::make_unique<TDSFInfo>()),
      DFFInfo(std::make_unique<TDFFInfo>())
{
    // Clear dereferences DSFInfo and DFFInfo, so both have to exist by now. It does not touch the
    // three settings assigned next, which therefore survive every later load.
    Clear();
    ParseAudioAttributes = ID3v2TagLibraryDefaultParseAudioAttributes;
    TrimText = ID3v2TagLibraryDefaultTrimText;
    BeginningSearchLength = ID3v2TagLibraryDefaultBeginningSearchLength;
}

TID3v2Tag::~TID3v2Tag() { Clear(); }

// FrameCount mirrors Frames.size(), and index checks elsewhere rely on it, so the two must change
// together.
void TID3v2Tag::DeleteAllFrames()
{
    Frames.clear();
    FrameCount = 0;
}

// Puts the object back to an empty version 2.3 tag. The load functions call it first, so frames
// and a file name from an earlier load are gone even when the new load fails. The filter fields
// used by LoadFramesFromFile are left alone.
void TID3v2Tag::Clear()
{
    DeleteAllFrames();
    SourceFileName.clear();
    Loaded = false;
    MajorVersion = 3;
    MinorVersion = 0;
    Flags = 0;
    Unsynchronised = false;
    Compressed = false;
    ExtendedHeader = false;
    Experimental = false;
    Size = 0;
    CodedSize = 0;
    PaddingSize = 0;
    FPosition = 0;
    PaddingToWrite = 4096;
    ExtendedHeader3 = std::make_unique<TID3v2ExtendedHeader3>();
    ExtendedHeader4 = std::make_unique<TID3v2ExtendedHeader4>();
    MPEGInfo = TMPEGHeader{};
    WAVInfo = TWaveFmt{};
    AIFFInfo = TAIFFInformation{};
    DSFInfo->Clear();
    DFFInfo->ResetData();
    FSourceFileType = sftUnknown;
    FPlayTime = 0;
    SampleCount = 0;
    BitRate = 0;
    FError = false;
}

// Returns the index of the new frame, or -1 when memory runs out. The count is updated after the
// insertion, so a failure leaves list and count in agreement. Duplicate identifiers are accepted
// and get separate entries.
int32_t TID3v2Tag::AddFrame(const TFrameID& FrameID)
{
    try {
        auto frame = std::make_unique<TID3v2Frame>();
        frame->ID = FrameID;
        Frames.push_back(std::move(frame));
        FrameCount = static_cast<int32_t>(Frames.size());
        return FrameCount - 1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int32_t TID3v2Tag::AddFrame(std::u16string_view FrameID) { return AddFrame(FrameIDFromString(FrameID)); }

// ---- Loading ----

int32_t TID3v2Tag::LoadFromFile(const std::filesystem::path& FileName, bool Buffered)
{
    Clear();
    Loaded = false;
    std::error_code ec;
    // The overload taking an error code reports trouble as "does not exist" instead of throwing.
    if (!std::filesystem::exists(FileName, ec))
        return ID3V2LIBRARY_ERROR_OPENING_FILE;
    std::optional<base::TFileStream> file;
    try {
        file.emplace(FileName, base::fmOpenRead | base::fmShareDenyWrite);
    } catch (...) {
        return ID3V2LIBRARY_ERROR_OPENING_FILE;
    }
    const int32_t result = LoadFromStream(*file, Buffered);
    // Stored after the load because LoadFromStream calls Clear, which would erase the name again.
    if (result < ID3V2LIBRARY_ERROR_OPENING_FILE)
        SourceFileName = FileName;
    return result;
}

// The tag may start at the current position, at a place ProbeContainers finds, or within the first
// BeginningSearchLength bytes, tried in that order. Exceptions are turned into result codes.
int32_t TID3v2Tag::LoadFromStream(base::TStream& Stream, bool Buffered)
{
    Loaded = false;
    int32_t result = ID3V2LIBRARY_ERROR_NO_TAG_FOUND;
    std::optional<base::TBufferedStream> buffered;
    base::TStream* work = &Stream;
    try {
        if (Buffered) {
            buffered.emplace(Stream);
            work = &*buffered;
            // ReadFrame passes the unbuffered stream on to CopyBounded beside the buffered one.
            // The pointer is reset before returning, because the caller's stream may not outlive
            // this call.
            FDirectStream = &Stream;
        }
    } catch (...) {
        return ID3V2LIBRARY_ERROR;
    }
    try {
        Clear();
        FFileSize = work->Size();
        const int64_t start = work->Position();
        char magic[3];
        bool found = ReadZeroFilled(*work, magic, 3) == 3 && std::memcmp(magic, "ID3", 3) == 0;
        if (!found) {
            bool located = ProbeContainers(*work, start);
            // The search runs when the probe neither located a tag nor recognised the kind of
            // file.
            if (FSourceFileType == sftUnknown && !located && BeginningSearchLength > 0) {
                work->SetPosition(start);
                const int64_t left = std::max<int64_t>(work->Size() - start, 0);
                const int64_t n = std::min<int64_t>(BeginningSearchLength, left);
                std::vector<uint8_t> window(static_cast<size_t>(n));
                const int32_t got = n > 0 ? ReadZeroFilled(*work, window.data(), static_cast<int32_t>(n)) : 0;
                static constexpr uint8_t kMagic[3] = {'I', 'D', '3'};
                // The whole mark has to lie inside the window: with a search length of 10, offsets
                // 0 to 7 from the start can match. The search covers the bytes really read, not
                // the zero-filled remainder.
                auto hit = std::search(window.begin(), window.begin() + std::max(got, 0), kMagic, kMagic + 3);
                if (hit != window.begin() + std::max(got, 0)) {
                    work->SetPosition(start + (hit - window.begin()));
                    located = true;
                } else {
                    work->SetPosition(start);
                }
            }
            // After a probe or search hit, the mark is read again from the new position, so a
            // wrong location ends as "no tag found".
            if (located)
                found = ReadZeroFilled(*work, magic, 3) == 3 && std::memcmp(magic, "ID3", 3) == 0;
        }
        if (found) {
            // LoadTagFromStream reads the mark itself, so the stream goes back to its first byte.
            work->Seek(-3, base::soCurrent);
            result = LoadTagFromStream(*work);
        }
    } catch (...) {
        result = ID3V2LIBRARY_ERROR;
    }
    // The audio after the tag is probed whatever happened to the tag; a load of a few
    // frames has no use for it.
    if (!FFiltering) {
        try {
            // Clear left Size at zero, so if no tag header was decoded the probe starts at the
            // beginning of the stream. Exceptions in this block do not alter the result of the tag
            // load.
            work->SetPosition(Size);
            AudioAttributesAfterTag(*work);
        } catch (...) {
        }
    }
    FDirectStream = nullptr;
    return result;
}

// Expects the stream to stand on the "ID3" mark. A frame list that breaks off early still counts
// as success, and the frames read up to there are kept.
int32_t TID3v2Tag::LoadTagFromStream(base::TStream& Stream)
{
    try {
        uint8_t header[4];
        if (ReadZeroFilled(Stream, header, 3) != 3 || std::memcmp(header, "ID3", 3) != 0)
            return ID3V2LIBRARY_ERROR_NO_TAG_FOUND;
        ReadZeroFilled(Stream, &MajorVersion, 1);
        ReadZeroFilled(Stream, &MinorVersion, 1);
        // Checked before the size is decoded, so a refused version leaves Size at zero.
        if (MajorVersion < 2 || MajorVersion > 4)
            return ID3V2LIBRARY_ERROR_NOT_SUPPORTED_VERSION;
        ReadZeroFilled(Stream, &Flags, 1);
        Unsynchronised = Flags & 0x80;
        if (MajorVersion == 2) {
            // Bit 0x40 means compression in version 2.2 but an extended header from 2.3 on, so the
            // version has to be known first.
            Compressed = Flags & 0x40;
        } else {
            ExtendedHeader = Flags & 0x40;
            Experimental = Flags & 0x20;
            FooterPresent = Flags & 0x10;
        }
        ReadZeroFilled(Stream, header, 4);
        CodedSize = DecodeBigEndian32(header);
        // The size is stored with seven bits per byte and leaves out the ten header bytes: 00 00
        // 02 01 is 2 * 128 + 1 = 257, which gives a Size of 267.
        Size = DecodeSynchsafe(header) + 10;
        // Ten header bytes have been read by now, so this is the offset of the mark, which need
        // not be zero.
        FPosition = Stream.Position() - 10;
    } catch (...) {
        return ID3V2LIBRARY_ERROR;
    }
    if (ExtendedHeader)
        ReadExtendedHeader(Stream);
    const int64_t end = FPosition + Size;
    // The end is tested after each frame, so at least one read is attempted. A filtered load can
    // also stop early here, once AllWantedFound reports true.
    while (ReadFrame(Stream)) {
        if (Stream.Position() >= end || AllWantedFound())
            break;
    }
    Loaded = true;
    return ID3V2LIBRARY_SUCCESS;
}

// Loads the frames whose identifiers are in Wanted, given by their later four-character names.
// More than 32 of them is refused before the file is opened.
int32_t TID3v2Tag::LoadFramesFromFile(const std::filesystem::path& FileName, std::span<const TFrameID> Wanted)
{
    Clear();
    Loaded = false;
    if (Wanted.size() > 32)
        return ID3V2LIBRARY_ERROR;
    // No separate existence test: a path that cannot be opened gives the same result code.
    std::optional<base::TFileStream> file;
    try {
        file.emplace(FileName, base::fmOpenRead | base::fmShareDenyWrite);
    } catch (...) {
        return ID3V2LIBRARY_ERROR_OPENING_FILE;
    }
    // FWanted is a view of the caller's array, so it is set for the duration of the load and
    // emptied afterwards. The Clear inside LoadFromStream leaves these fields as they are.
    FWanted = Wanted;
    FWantedFound = 0;
    FFiltering = true;
    const int32_t result = LoadFromStream(*file, true);
    FFiltering = false;
    FWanted = {};
    if (result < ID3V2LIBRARY_ERROR_OPENING_FILE)
        SourceFileName = FileName;
    return result;
}

// Decides whether a filtered load keeps a frame, and records the hit. Bit i of FWantedFound
// belongs to entry i of FWanted.
bool TID3v2Tag::TakeWanted(const TFrameID& ID)
{
    TFrameID name = ID;
    // Version 2.2 names are translated before comparing, so a request for "TIT2" also finds "TT2".
    // One without a later name is compared as it stands, with its zero fourth byte.
    if (MajorVersion == 2)
        if (const IdPair* pair = LaterNameOf22(ID))
            std::memcpy(name.data(), pair->To, 4);
    for (size_t i = 0; i < FWanted.size(); ++i) {
        if (FWanted[i] != name)
            continue;
        const uint64_t bit = uint64_t(1) << i;
        if (FWantedFound & bit)
            return false; // only the first frame of an identifier is ever looked at
        FWantedFound |= bit;
        return true;
    }
    return false;
}

// No length is passed in, so the memory must hold the complete tag, and its size is taken from the
// tag header.
int32_t TID3v2Tag::LoadFromMemory(const void* MemoryAddress)
{
    if (MemoryAddress == nullptr)
        return ID3V2LIBRARY_ERROR_NO_TAG_FOUND;
    const auto* p = static_cast<const uint8_t*>(MemoryAddress);
    if (std::memcmp(p, "ID3", 3) != 0)
        return ID3V2LIBRARY_ERROR_NO_TAG_FOUND;
    // The coded size sits in bytes 6 to 9, after the mark, two version bytes and the flags. The
    // ten header bytes are added because it does not count them.
    const uint32_t total = DecodeSynchsafe(p + 6) + 10;
    base::TMemoryStream stream(std::vector<uint8_t>(p, p + total));
    return LoadFromStream(stream, false);
}

// Runs with the stream just behind the ten-byte header and should leave it at the first frame.
void TID3v2Tag::ReadExtendedHeader(base::TStream& Stream)
{
    try {
        uint8_t b[4];
        const int32_t got = ReadZeroFilled(Stream, b, 4);
        // Goes back by the number of bytes really read, since a stream ending here may give fewer
        // than four.
        Stream.Seek(-got, base::soCurrent);
        // A real size field starts with small byte values such as 00 00 00 06, whereas a frame
        // starts with four capitals or digits such as "TIT2".
        if (std::all_of(b, b + 4, IsIdentifierChar)) {
            ExtendedHeader = false; // a frame follows at once: the flag was wrong
            return;
        }
        if (MajorVersion == 3) {
            TID3v2ExtendedHeader3& h = *ExtendedHeader3;
            ReadZeroFilled(Stream, b, 4);
            h.CodedSize = DecodeBigEndian32(b);
            h.DecodeExtendedHeaderSize();
            ReadZeroFilled(Stream, b, 2);
            h.Flags = static_cast<uint16_t>((b[0] << 8) | b[1]);
            h.DecodeExtendedHeaderFlags();
            // The decoded size includes the two flag bytes just read, so a size of 6 leaves 4
            // bytes to copy.
            CopyBounded(*h.Data, Stream, int64_t(h.Size) - 2);
            if (Unsynchronised)
                h.Data = std::make_unique<base::TMemoryStream>(RemoveUnsynchronisationBytes(h.Data->Bytes()));
            h.Data->SetPosition(0);
        } else if (MajorVersion == 4) {
            TID3v2ExtendedHeader4& h = *ExtendedHeader4;
            ReadZeroFilled(Stream, b, 4);
            h.CodedSize = DecodeBigEndian32(b);
            h.DecodeExtendedHeaderSize();
            ReadZeroFilled(Stream, &h.FlagBytes, 1);
            ReadZeroFilled(Stream, &h.Flags, 1);
            h.DecodeExtendedHeaderFlags();
            h.CalculateExtendedFlagsDataSize();
            // Filled with zeros first, and sized from the flags decoded just above, so those two
            // calls must come before it.
            h.ExtendedFlagsData.assign(h.ExtendedFlagsDataSize, 0);
            if (h.ExtendedFlagsDataSize > 0)
                ReadZeroFilled(Stream, h.ExtendedFlagsData.data(), static_cast<int32_t>(h.ExtendedFlagsDataSize));
            h.DecodeExtendedHeaderFlagData();
        }
    } catch (...) {
        // A damaged extended header is skipped; the frames are read from where we stand.
    }
}

// Reads one frame and returns true if another may follow. It returns false on an invalid
// identifier, when memory runs out, or once a frame claims to be larger than the tag.
bool TID3v2Tag::ReadFrame(base::TStream& Stream)
{
    TFrameID id{};
    try {
        // Version 2.2 identifiers have three characters; the fourth byte then stays zero from the
        // initialisation.
        ReadZeroFilled(Stream, id.data(), MajorVersion == 2 ? 3 : 4);
    } catch (...) {
        return false;
    }
    if (!IsIdentifierChar(id[0]) || !IsIdentifierChar(id[1]) || !IsIdentifierChar(id[2]))
        return false; // padding or garbage
    // A frame a narrower load was not asked for has its header read all the same, so the
    // reading goes on exactly where it would, but its content is passed over.
    std::optional<TID3v2Frame> passed;
    TID3v2Frame* kept = nullptr;
    if (FFiltering && !TakeWanted(id)) {
        passed.emplace();
        passed->ID = id;
        kept = &*passed;
    } else {
        const int32_t index = AddFrame(id);
        if (index < 0)
            return false;
        kept = Frames[static_cast<size_t>(index)].get();
    }
    TID3v2Frame& frame = *kept;
    auto content = [&](uint32_t n) {
        if (passed)
            SkipBounded(Stream, n);
        else
            CopyBounded(*frame.Stream, Stream, n, FDirectStream);
    };
    try {
        uint8_t b[4] = {};
        if (MajorVersion == 2) {
            ReadZeroFilled(Stream, b, 3);
            // Version 2.2 has a three-byte big-endian size and no frame flags: 00 01 02 is 258.
            frame.Size = (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
            // No content is read for such a size, and FError makes the return value below end the
            // loop.
            if (frame.Size > Size) {
                FError = true;
            } else if (frame.Size != 0) {
                frame.Unsynchronised = Unsynchronised;
                content(frame.Size);
            }
            // The content of a passed frame was skipped, so there is nothing to convert.
            if (!passed)
                ConvertFrameID2To3(frame);
        } else {
            ReadZeroFilled(Stream, b, 4);
            // The same four bytes differ by version: 00 00 02 01 is 513 in version 2.3 but 257 in
            // 2.4, where each byte carries seven bits.
            frame.Size = MajorVersion == 3 ? DecodeBigEndian32(b) : DecodeSynchsafe(b);
            uint8_t f[2];
            ReadZeroFilled(Stream, f, 2);
            frame.Flags = static_cast<uint16_t>((f[0] << 8) | f[1]);
            if (frame.Size > Size) {
                FError = true;
            } else if (frame.Size != 0) {
                // The additional bytes are part of the declared size; a size too small for
                // them leaves an empty frame instead of wrapping below zero.
                auto consume = [&frame](uint32_t n) { frame.Size = frame.Size > n ? frame.Size - n : 0; };
                if (MajorVersion == 3) {
                    frame.DecodeFlags3();
                    frame.Unsynchronised = Unsynchronised;
                    // Version 2.3 puts the additional bytes in the order decompressed size,
                    // encryption method, group. Version 2.4 below starts with the group and ends
                    // with the data length, so the branches cannot be merged.
                    if (frame.Compressed) {
                        ReadZeroFilled(Stream, b, 4);
                        frame.DataLengthIndicatorValue = DecodeBigEndian32(b);
                        frame.DataLengthIndicator = true;
                        consume(4);
                    }
                    if (frame.Encrypted) {
                        ReadZeroFilled(Stream, &frame.EncryptionMethod, 1);
                        consume(1);
                    }
                    if (frame.GroupingIdentity) {
                        ReadZeroFilled(Stream, &frame.GroupIdentifier, 1);
                        consume(1);
                    }
                } else {
                    frame.DecodeFlags4();
                    if (frame.GroupingIdentity) {
                        ReadZeroFilled(Stream, &frame.GroupIdentifier, 1);
                        consume(1);
                    }
                    if (frame.Encrypted) {
                        ReadZeroFilled(Stream, &frame.EncryptionMethod, 1);
                        consume(1);
                    }
                    if (frame.DataLengthIndicator) {
                        ReadZeroFilled(Stream, b, 4);
                        frame.DataLengthIndicatorValue = DecodeSynchsafe(b);
                        consume(4);
                    }
                }
                content(frame.Size);
            }
        }
        // Rewound so that the next reader starts at the first content byte.
        frame.Stream->SetPosition(0);
    } catch (...) {
        // The frame keeps what it got; the position test or the next identifier ends reading.
        frame.Stream->SetPosition(0);
    }
    return !FError;
}

// Gives a version 2.2 frame its later name and, for pictures, the later layout. A frame with no
// later name keeps its three characters and its content.
void TID3v2Tag::ConvertFrameID2To3(TID3v2Frame& Frame)
{
    const IdPair* pair = LaterNameOf22(Frame.ID);
    if (!pair)
        return;
    std::memcpy(Frame.ID.data(), pair->To, 4);
    if (std::memcmp(pair->From, "PIC", 3) == 0) {
        try {
            RebuildPictureFrame(Frame);
        } catch (...) {
        }
    }
}

// ---- Post-processing ----

bool TID3v2Tag::RemoveUnsynchronisationOnAllFrames()
{
    try {
        // In version 2.3 the flag covers the whole tag, so every frame is processed. Resetting it
        // stops a second call from removing too much: FF 00 00 rightly becomes FF 00, but another
        // pass would make it FF.
        if (MajorVersion == 3 && Unsynchronised) {
            for (auto& frame : Frames)
                frame->RemoveUnsynchronisation();
            Unsynchronised = false;
        } else if (MajorVersion == 4) {
            // Version 2.4 marks unsynchronisation per frame, so the frame's own flag decides here
            // and not the one in the tag header.
            for (auto& frame : Frames)
                if (frame->Unsynchronised)
                    frame->RemoveUnsynchronisation();
            Unsynchronised = false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// In ID3v2, unsynchronisation is applied after compression. Undoing them goes the other way round:
// RemoveUnsynchronisationOnAllFrames first, then this.
bool TID3v2Tag::DeCompressAllFrames()
{
    for (auto& frame : Frames)
        if (frame->Compressed)
            frame->DeCompress();
    return true;
}

} // namespace sonimage::formats
