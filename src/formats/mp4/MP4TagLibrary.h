#pragma once
// MP4 (ISO base media) metadata: the items under moov/udta/meta/ilst, the facts a load
// gathers about the file, and the writer that rebuilds the moov's metadata.
#include "base/MemoryStream.h"
#include "base/Stream.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sonimage::formats {

using base::TMemoryStream;
using base::TStream;

// Result codes of loads and saves.
enum : int32_t {
    MP4TAGLIBRARY_SUCCESS = 0,
    MP4TAGLIBRARY_ERROR_NO_TAG_FOUND = 1,
    MP4TAGLIBRARY_ERROR_OPENING_FILE = 4,
    MP4TAGLIBRARY_ERROR_READING_FILE = 5,
    MP4TAGLIBRARY_ERROR_WRITING_FILE = 6,
    MP4TAGLIBRARY_ERROR_NOT_SUPPORTED_FORMAT = 9,
    MP4TAGLIBRARY_ERROR_UPDATE_stco = 11,
    MP4TAGLIBRARY_ERROR_UPDATE_co64 = 12,
    // The save would move the media data, and the file addresses them in a way that cannot
    // be corrected or verified (SaveRefusal() says how). Nothing was written.
    MP4TAGLIBRARY_ERROR_CANNOT_MOVE_DATA = 13,
};

// What a load's or save's result code means, in words ("not an MP4 file").
const char* MP4ResultText(int32_t Result);

using TAtomName = std::array<uint8_t, 4>;

TAtomName AtomNameFromString(std::u16string_view Name);
std::u16string AtomNameToString(const TAtomName& Name);
bool AtomNameIs(const TAtomName& Name, std::u16string_view Text);
bool SameAtomName(const TAtomName& A, const TAtomName& B);

enum TMP4AudioFormat { mp4afUnknown = 0, mp4afAAC = 1, mp4afALAC = 2, mpfafAC3 = 3 };

// Raised by header reads that check sizes; loads and saves turn it into a result code.
class EMP4CorruptAtom : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Unit-wide settings, copied into or consulted by every tag.
extern uint32_t DefaultPaddingToWrite;
extern bool StrictAtomSizeCheck;

// Reads one atom header at the stream's position. Returns false (outputs untouched) at or
// beyond the end. With Validate (or StrictAtomSizeCheck) a size below 8 or beyond what is
// left of the stream raises EMP4CorruptAtom.
bool ReadAtomHeader(TStream& Stream, TAtomName& Name, uint64_t& Size, bool& LargeSize, bool Validate);
// 8-byte header up to 0xFFFFFFFF, the 16-byte large form above; false on a write error.
bool WriteAtomHeader(TStream& Stream, const TAtomName& Name, uint64_t Size);
bool WriteAtomHeader(TStream& Stream, std::u16string_view Name, uint64_t Size);
// n zero bytes in one write; 0 on success, MP4TAGLIBRARY_ERROR_WRITING_FILE on failure.
int32_t WriteZeros(TStream& Stream, int64_t Count);
// First top-level "mdat": position −1 and size 0 when none. The stream's position is kept.
void FindMdatAtom(TStream& Stream, int64_t& Position, int64_t& Size);
// Play time in seconds from mvhd; 0 when unknown. The stream's position is kept.
double ReadPlaytime(TStream& Stream);

class TMP4Tag;
class TMP4Atom;

class TMP4AtomData {
public:
    TMP4AtomData() = default;
    virtual ~TMP4AtomData() = default;

    TMemoryStream Data;
    uint32_t DataType = 0;
    uint32_t Reserved = 0; // the locale bytes in file order
    TMP4Atom* Parent = nullptr;
    int32_t Index = 0;

    std::u16string GetAsText();
    std::vector<uint8_t> GetAsBytes() const { return Data.Bytes(); }
    // Big-endian value of a payload of 1 to 8 bytes (signed for type 21); 0 otherwise.
    int64_t GetAsInteger() const;
    void Clear();
    bool Delete();
    void Assign(const TMP4AtomData& Source);
    bool SetAsText(std::u16string_view Text);
    bool Write(TStream& Stream);
};

// The common shape of the "mean" and "name" children of a freeform item.
class TMP4AtomTextChild {
public:
    TMP4AtomTextChild() = default;
    virtual ~TMP4AtomTextChild() = default;

    TMemoryStream Data; // 4 version and flag bytes, then UTF-8 text
    TMP4Atom* Parent = nullptr;

    void Clear() { Data.Clear(); }
    std::u16string GetAsText();
    bool SetAsText(std::u16string_view Text);
    void Assign(const TMP4AtomTextChild& Source);
    bool Write(TStream& Stream);

protected:
    virtual const char* AtomTypeName() const = 0;
};

class TMP4Atommean : public TMP4AtomTextChild {
protected:
    const char* AtomTypeName() const override { return "mean"; }
};

class TMP4Atomname : public TMP4AtomTextChild {
protected:
    const char* AtomTypeName() const override { return "name"; }
};

class TMP4Atom {
public:
    TMP4Atom() = default;
    virtual ~TMP4Atom() = default;

    TAtomName ID{};
    uint32_t Size = 0;
    TMP4Atommean mean;
    TMP4Atomname name;
    std::vector<std::unique_ptr<TMP4AtomData>> Datas;
    uint32_t Flags = 0;
    TMP4Tag* Parent = nullptr;
    int32_t Index = 0;

    TMP4AtomData* AddData();
    int32_t Count() const { return static_cast<int32_t>(Datas.size()); }
    void Clear();
    bool Delete();
    bool DeleteData(int32_t AtomIndex);
    bool Deletemean();
    bool Deletename();
    void CompactAtomDataList();
    std::u16string GetAsText();
    void Assign(const TMP4Atom& Source);

    bool SetAsText(std::u16string_view Text);
    uint32_t CalculateAtomSize() const;
    bool Write(TStream& Stream);
};

class TMP4Tag {
public:
    TMP4Tag();
    virtual ~TMP4Tag();
    TMP4Tag(const TMP4Tag&) = delete;
    TMP4Tag& operator=(const TMP4Tag&) = delete;

    bool Loaded() const { return FLoaded; }
    int64_t FileSize() const { return FFileSize; }
    int64_t mdatAtomPosition() const { return FAtommdatPosition; }
    int64_t mdatAtomSize() const { return FAtommdatSize; }
    double Playtime() const { return FPlaytime; }
    uint16_t AudioChannelCount() const { return FAudioChannelCount; }
    int32_t AudioResolution() const { return FAudioResolution; }
    uint32_t AudioSampleRate() const { return FAudioSampleRate; }
    int32_t BitRate() const { return FBitRate; }
    int32_t VideoWidth() const { return FVideoWidth; }
    int32_t VideoHeight() const { return FVideoHeight; }
    TMP4AudioFormat AudioFormat() const { return FAudioFormat; }
    // Which codec the audio sample entry holds, beyond AudioFormat's four values: the entry's
    // type ("mp4a", "ac-3", "Opus"...; zeros when none); for "mp4a" the object type
    // indication of its esds (0x40 MPEG-4 audio, 0x66 to 0x68 MPEG-2 AAC, 0x69 and 0x6B MPEG
    // audio...; 0 when none), the MPEG-4 audio object type (2 AAC LC, 5 HE-AAC...) and, for
    // MPEG audio, the layer of the first frame (1 to 3; 0 unknown).
    const TAtomName& AudioSampleEntry() const { return FAudioSampleEntry; }
    uint8_t AudioObjectTypeIndication() const { return FAudioObjectTypeIndication; }
    uint8_t AudioObjectType() const { return FAudioObjectType; }
    uint8_t AudioMpegLayer() const { return FAudioMpegLayer; }
    int64_t AtommoovPosition() const { return FAtommoovPosition; }
    int64_t AtommoovSize() const { return FAtommoovSize; }
    int64_t AtomudtaPosition() const { return FAtomudtaPosition; }
    int64_t AtomudtaSize() const { return FAtomudtaSize; }
    int64_t AtommetaPosition() const { return FAtommetaPosition; }
    int64_t AtommetaSize() const { return FAtommetaSize; }
    int64_t AtomilstPosition() const { return FAtomilstPosition; }
    int64_t AtomilstSize() const { return FAtomilstSize; }

    std::filesystem::path FileName;
    std::vector<std::unique_ptr<TMP4Atom>> Atoms;
    uint8_t Version = 0;
    uint32_t Flags = 0;
    uint32_t PaddingToWrite = 4096;

    int32_t LoadFromFile(const std::filesystem::path& MP4FileName);
    int32_t LoadFromStream(TStream& MP4Stream, bool Buffered = true);
    bool ReadAtom(TStream& MP4Stream, TMP4Atom& MP4Atom);
    bool ReadAtomData(TStream& MP4Stream, TMP4AtomData& MP4AtomData);

    TMP4Atom* AddAtom(const TAtomName& AtomName);
    TMP4Atom* AddAtom(std::u16string_view AtomName);
    TMP4Atom* FindAtom(const TAtomName& AtomName);
    TMP4Atom* FindAtom(std::u16string_view AtomName);
    int32_t Count() const { return static_cast<int32_t>(Atoms.size()); }
    bool DeleteAtom(int32_t Index);
    bool DeleteAtom(const TAtomName& AtomName);
    bool DeleteAtom(std::u16string_view AtomName);
    void CompactAtomList();
    void Clear();

    bool SetText(const TAtomName& AtomName, std::u16string_view Text);
    bool SetText(std::u16string_view AtomName, std::u16string_view Text);
    std::u16string GetText(std::u16string_view AtomName);
    int64_t CalculateSize() const;
    // The file-level save is crash-safe: see MP4SaveJournal.h.
    int32_t SaveToFile(const std::filesystem::path& MP4FileName, bool KeepPadding,
                       int64_t UseMemoryForTempDataMaxFileSize);
    int32_t SaveToStream(TStream& MP4Stream, bool Buffered, bool KeepPadding,
                         const std::filesystem::path& MP4FileName);
    // Why the last save returned MP4TAGLIBRARY_ERROR_CANNOT_MOVE_DATA; empty otherwise.
    const std::string& SaveRefusal() const { return FSaveRefusal; }
    // Why the last SaveToFile failed, in words, and what became of the file ("no space left
    // on the device: the MP4 is unchanged"); empty after a success.
    const std::string& SaveFailure() const { return FSaveFailure; }

private:
    friend class TMP4SaveWriter;
    void ReadTrackProperties(TStream& Stream);
    void ReadItems(TStream& Stream);

    bool FLoaded = false;
    std::string FSaveRefusal;
    std::string FSaveFailure;
    // How far a failed save got: the undo journal could not be applied, or the new file
    // had already replaced the old one.
    bool FSaveLeftJournal = false;
    bool FSaveReplacedFile = false;
    int64_t FFileSize = 0;
    int64_t FAtommdatPosition = 0;
    int64_t FAtommdatSize = 0;
    double FPlaytime = 0;
    uint16_t FAudioChannelCount = 0;
    int32_t FAudioResolution = 0;
    uint32_t FAudioSampleRate = 0;
    int32_t FBitRate = 0;
    int32_t FVideoWidth = 0;
    int32_t FVideoHeight = 0;
    TMP4AudioFormat FAudioFormat = mp4afUnknown;
    TAtomName FAudioSampleEntry{};
    uint8_t FAudioObjectTypeIndication = 0;
    uint8_t FAudioObjectType = 0;
    uint8_t FAudioMpegLayer = 0;
    int64_t FAtommoovPosition = 0, FAtommoovSize = 0;
    int64_t FAtomudtaPosition = 0, FAtomudtaSize = 0;
    int64_t FAtommetaPosition = 0, FAtommetaSize = 0;
    int64_t FAtomilstPosition = 0, FAtomilstSize = 0;
};

} // namespace sonimage::formats
