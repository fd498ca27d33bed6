#pragma once
// ID3v2 tags (versions 2.2 to 2.4) read from MP3 files and from the WAV, RF64, AIFF, DSF
// and DFF containers that carry them in a chunk of their own.
#include "base/MemoryStream.h"
#include "base/Stream.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sonimage::formats {

// Result codes of the unit.
enum : int32_t {
    ID3V2LIBRARY_SUCCESS = 0,
    ID3V2LIBRARY_ERROR_NO_TAG_FOUND = 1,
    ID3V2LIBRARY_ERROR_EMPTY_TAG = 2,
    ID3V2LIBRARY_ERROR_EMPTY_FRAMES = 3,
    ID3V2LIBRARY_ERROR_OPENING_FILE = 4,
    ID3V2LIBRARY_ERROR_READING_FILE = 5,
    ID3V2LIBRARY_ERROR_WRITING_FILE = 6,
    ID3V2LIBRARY_ERROR_DOESNT_FIT = 7,
    ID3V2LIBRARY_ERROR_NOT_SUPPORTED_VERSION = 8,
    ID3V2LIBRARY_ERROR_NEED_EXCLUSIVE_ACCESS = 11,
    ID3V2LIBRARY_ERROR = 0xFFFF,
};

// Text encoding bytes; the last one never comes from a file: it is UTF-8 asked for as
// native text.
enum : uint8_t {
    ID3V2LIBRARY_TEXT_ENCODING_ISO_8859_1 = 0,
    ID3V2LIBRARY_TEXT_ENCODING_UTF_16 = 1,
    ID3V2LIBRARY_TEXT_ENCODING_UTF_16BE = 2,
    ID3V2LIBRARY_TEXT_ENCODING_UTF_8 = 3,
    ID3V2LIBRARY_TEXT_ENCODING_NATIVE_UTF_8 = 4,
};

// Unit-level defaults copied into each new tag.
extern bool ID3v2TagLibraryDefaultParseAudioAttributes;
extern bool ID3v2TagLibraryDefaultTrimText;
extern uint32_t ID3v2TagLibraryDefaultBeginningSearchLength;

// Ceiling on one inflated frame: a compressed frame holds text or, at most, a cover picture.
// Content that would inflate past it stays compressed, so a small zlib bomb stays small.
constexpr uint32_t kMaxInflatedFrameSize = uint32_t(16) << 20;

using TFrameID = std::array<uint8_t, 4>;
using TLanguageID = std::array<uint8_t, 3>;

// Low byte of each of the first four UTF-16 units; missing positions are zero.
TFrameID FrameIDFromString(std::u16string_view Text);
std::string FrameIDToString(const TFrameID& ID); // without trailing zero bytes

enum TSourceFileType { sftUnknown, sftMPEG, sftWAVE, sftRF64, sftAIFF, sftDSF, sftDFF };

// ---- Audio attributes of the first MPEG frame after the tag ----

struct MpegFrameHeader; // the fields as the frame walk decodes them (formats/mpeg)

enum TMPEGVersion { tmpegvUnknown, tmpegv1, tmpegv2, tmpegv25 };
enum TMPEGLayer { tmpeglUnknown, tmpegl1, tmpegl2, tmpegl3 };
enum TMPEGChannelMode { tmpegcmUnknown, tmpegcmMono, tmpegcmDualChannel, tmpegcmJointStereo, tmpegcmStereo };
enum TMPEGModeExtension { tmpegmeUnknown, tmpegmeNone, tmpegmeIntensity, tmpegmeMS, tmpegmeIntensityMS };
enum TMPEGEmphasis { tmpegeUnknown, tmpegeNo, tmpege5015, tmpegeCCITJ17 };

struct TMPEGHeader {
    int64_t Position = 0;
    uint32_t Header = 0;
    uint32_t FrameSize = 0;
    TMPEGVersion Version = tmpegvUnknown;
    TMPEGLayer Layer = tmpeglUnknown;
    bool CRC = false;
    uint32_t BitRate = 0;    // kbit/s
    uint32_t SampleRate = 0; // Hz
    bool Padding = false;
    bool PrivateBit = false;
    TMPEGChannelMode ChannelMode = tmpegcmUnknown;
    TMPEGModeExtension ModeExtension = tmpegmeUnknown;
    bool Copyrighted = false;
    bool Original = false;
    TMPEGEmphasis Emphasis = tmpegeUnknown;
    bool VBR = false;
    int64_t FrameCount = 0;
    int32_t Quality = 0;
    int64_t Bytes = 0;
};

// ---- Container attributes ----

struct TWaveFmt {
    uint32_t fmtSize = 0;
    uint16_t FormatTag = 0;
    uint16_t Channels = 0;
    uint32_t SamplesPerSec = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    uint16_t cbSize = 0;
    uint16_t ValidBitsPerSample = 0;
    uint32_t ChannelMask = 0;
    std::array<uint8_t, 16> SubFormat{};
};

struct TAIFFInformation {
    uint16_t Channels = 0;
    uint32_t SampleFrames = 0;
    uint16_t SampleSize = 0;
    double SampleRate = 0;
    std::u16string CompressionID;
    std::u16string Compression;
};

enum TDSFChannelType {
    dsfctUnknown, dsfctMono, dsfctStereo, dsfct3Channels, dsfctQuad, dsfct4Channels, dsfct5Channels, dsfct51Channels
};

class TDSFInfo {
public:
    virtual ~TDSFInfo() = default;
    void Clear();
    void Assign(const TDSFInfo& Source);
    uint32_t GetBitRate() const;
    uint32_t BitRate() const { return GetBitRate(); }

    uint32_t FormatVersion = 0;
    uint32_t FormatID = 0;
    TDSFChannelType ChannelType = dsfctUnknown;
    uint32_t ChannelNumber = 0;
    uint32_t SamplingFrequency = 0;
    uint32_t BitsPerSample = 0;
    uint64_t SampleCount = 0;
    uint32_t BlockSizePerChannel = 0;
    double PlayTime = 0;
};

class TDFFInfo {
public:
    virtual ~TDFFInfo() = default;
    void ResetData();
    bool LoadFromFile(const std::filesystem::path& FileName);
    bool LoadFromStream(base::TStream& Stream);

    std::u16string FormatVersion;
    uint32_t SampleRate = 0;
    uint16_t ChannelNumber = 0;
    std::u16string CompressionName;
    uint64_t SampleCount = 0;
    double PlayTime = 0;
    uint32_t BitRate = 0;
    uint64_t SoundDataLength = 0;
    uint32_t DSTFramesCount = 0;
    uint16_t DSTFramesRate = 0;
    double Ratio = 0;
};

// ---- Frames and extended headers ----

class TID3v2Frame {
public:
    TID3v2Frame();
    virtual ~TID3v2Frame() = default;
    TID3v2Frame(const TID3v2Frame&) = delete;
    TID3v2Frame& operator=(const TID3v2Frame&) = delete;

    void DecodeFlags3();
    void DecodeFlags4();
    // Inflates zlib content in place; false (content untouched) for short or corrupt data,
    // and for content that inflates, or declares it inflates, past kMaxInflatedFrameSize.
    bool DeCompress();
    // Drops the 00 that unsynchronisation put after every FF, giving back the frame's content.
    bool RemoveUnsynchronisation();
    void Clear();

    TFrameID ID{};
    uint32_t Size = 0;
    uint32_t CodedSize = 0;
    std::unique_ptr<base::TMemoryStream> Stream;
    uint16_t Flags = 0;
    bool TagAlterPreservation = false;
    bool FileAlterPreservation = false;
    bool ReadOnly = false;
    bool Compressed = false;
    bool Encrypted = false;
    bool GroupingIdentity = false;
    bool Unsynchronised = false;
    bool DataLengthIndicator = false;
    uint8_t GroupIdentifier = 0;
    uint8_t EncryptionMethod = 0;
    uint32_t DataLengthIndicatorValue = 0;
};

class TID3v2ExtendedHeader3 {
public:
    TID3v2ExtendedHeader3();
    virtual ~TID3v2ExtendedHeader3() = default;
    void DecodeExtendedHeaderSize();
    void DecodeExtendedHeaderFlags();

    uint32_t Size = 0;
    uint32_t CodedSize = 0;
    std::unique_ptr<base::TMemoryStream> Data;
    uint16_t Flags = 0;
    bool CRCPresent = false;
};

enum TID3v2ExtendedHeader4TagSizeRestriction { ID3v2ExtendedHeader4TagSizeRestrictionUnknown };
enum TID3v2ExtendedHeader4TextEncodingRestriction { ID3v2ExtendedHeader4TextEncodingRestrictionUnknown };
enum TID3v2ExtendedHeader4TextFieldsSizeRestriction { ID3v2ExtendedHeader4TextFieldsSizeRestrictionUnknown };
enum TID3v2ExtendedHeader4ImageEncodingRestriction { ID3v2ExtendedHeader4ImageEncodingRestrictionUnknown };
enum TID3v2ExtendedHeader4ImageSizeRestriction { ID3v2ExtendedHeader4ImageSizeRestrictionUnknown };

class TID3v2ExtendedHeader4 {
public:
    virtual ~TID3v2ExtendedHeader4() = default;
    void DecodeExtendedHeaderSize();
    void DecodeExtendedHeaderFlags();
    void CalculateExtendedFlagsDataSize();
    void DecodeExtendedHeaderFlagData() {} // the restriction byte is kept undecoded

    uint32_t Size = 0;
    uint32_t CodedSize = 0;
    uint8_t FlagBytes = 0;
    uint8_t Flags = 0;
    uint32_t ExtendedFlagsDataSize = 0;
    std::vector<uint8_t> ExtendedFlagsData;
    bool TagIsAnUpdate = false;
    bool CRCPresent = false;
    bool TagRestrictions = false;
    TID3v2ExtendedHeader4TagSizeRestriction TagRestrictionsData{};
    TID3v2ExtendedHeader4TextEncodingRestriction TextEncodingRestrictions{};
    TID3v2ExtendedHeader4TextFieldsSizeRestriction TextFieldsSizeRestriction{};
    TID3v2ExtendedHeader4ImageEncodingRestriction ImageEncodingRestriction{};
    TID3v2ExtendedHeader4ImageSizeRestriction ImageSizeRestriction{};
};

// ---- The tag ----

class TID3v2Tag {
public:
    TID3v2Tag();
    virtual ~TID3v2Tag();
    TID3v2Tag(const TID3v2Tag&) = delete;
    TID3v2Tag& operator=(const TID3v2Tag&) = delete;

    int64_t Position() const { return FPosition; }
    TSourceFileType SourceFileType() const { return FSourceFileType; }
    double PlayTime() const { return FPlayTime; }
    int64_t FileSize() const { return FFileSize; }
    bool Error() const { return FError; }

    // Loading never throws; it returns the result codes above.
    int32_t LoadFromFile(const std::filesystem::path& FileName, bool Buffered = true);
    int32_t LoadFromStream(base::TStream& Stream, bool Buffered = true);
    int32_t LoadTagFromStream(base::TStream& Stream);
    // A tag held in memory: "ID3" and its header at the address, the whole tag behind it.
    int32_t LoadFromMemory(const void* MemoryAddress);
    // The narrower load of an import that needs a few frames and not, say, a picture's bytes.
    // The same search, result codes and frame reading as a buffered LoadFromFile, but only
    // the first frame of each identifier in Wanted is kept (2.2 frames under their later
    // names): other contents are passed over with a seek, reading ends once every wanted
    // frame is found, and the audio behind the tag is not examined. Error() covers only the
    // frames read. Wanted must not hold more than 32 identifiers.
    int32_t LoadFramesFromFile(const std::filesystem::path& FileName, std::span<const TFrameID> Wanted);
    void Clear();
    void DeleteAllFrames();
    int32_t AddFrame(const TFrameID& FrameID);
    int32_t AddFrame(std::u16string_view FrameID);

    bool RemoveUnsynchronisationOnAllFrames();
    bool DeCompressAllFrames();

    // Text and comment access.
    int32_t FrameExists(const TFrameID& FrameID) const;
    int32_t FrameExists(std::u16string_view FrameID) const;
    std::u16string GetUnicodeText(std::u16string_view FrameID, bool ReturnNativeText = false);
    std::u16string GetUnicodeText(int32_t FrameIndex, bool ReturnNativeText = false);
    std::u16string GetUnicodeComment(std::u16string_view FrameID, TLanguageID& LanguageID, std::u16string& Description);
    std::u16string GetUnicodeComment(int32_t FrameIndex, TLanguageID& LanguageID, std::u16string& Description);
    std::u16string GetUnicodeContent(std::u16string_view FrameID, TLanguageID& LanguageID, std::u16string& Description);
    std::u16string GetUnicodeContent(int32_t FrameIndex, TLanguageID& LanguageID, std::u16string& Description);
    std::u16string GetUnicodeLyrics(int32_t FrameIndex, TLanguageID& LanguageID, std::u16string& Description);
    int32_t FindUnicodeCommentByDescription(std::u16string_view Description, TLanguageID& LanguageID,
                                            std::u16string& Comment);

private:
    uint32_t CodedSize = 0;
    int64_t FPosition = 0;
    TSourceFileType FSourceFileType = sftUnknown;
    double FPlayTime = 0;
    int64_t FFileSize = 0;
    bool FError = false;
    base::TStream* FDirectStream = nullptr; // the caller's stream while a buffered load runs
    // While LoadFramesFromFile runs: the identifiers asked for and which of them were found.
    std::span<const TFrameID> FWanted;
    bool FFiltering = false;
    uint64_t FWantedFound = 0;

    bool AllWantedFound() const { return FFiltering && FWantedFound == (uint64_t(1) << FWanted.size()) - 1; }

    bool ReadFrame(base::TStream& Stream);
    // Whether a frame of a filtered load is kept: the first one of a wanted identifier.
    bool TakeWanted(const TFrameID& ID);
    void ReadExtendedHeader(base::TStream& Stream);
    void ConvertFrameID2To3(TID3v2Frame& Frame);
    void AudioAttributesAfterTag(base::TStream& Stream);
    // Fills MPEGInfo from the frame header at the stream's position, which stays where it is;
    // returns the header's fields.
    MpegFrameHeader ParseMPEGHeader(base::TStream& Stream);
    void ParseVBRHeader(base::TStream& Stream, const MpegFrameHeader& Header);
    // Container steps: test, attributes, tag-chunk search.
    bool ProbeContainers(base::TStream& Stream, int64_t Start);
    void ReadWAVAttributes(base::TStream& Stream);
    void ReadAIFFAttributes(base::TStream& Stream);
    void ReadDSFAttributes(base::TStream& Stream);
    bool SeekRIFFTagChunk(base::TStream& Stream, bool RF64);
    bool SeekAIFFTagChunk(base::TStream& Stream);
    bool SeekDSFTagChunk(base::TStream& Stream);
    bool SeekDFFTagChunk(base::TStream& Stream);

public:
    std::filesystem::path SourceFileName;
    bool Loaded = false;
    uint8_t MajorVersion = 3;
    uint8_t MinorVersion = 0;
    uint8_t Flags = 0;
    bool Unsynchronised = false;
    bool Compressed = false;
    bool ExtendedHeader = false;
    bool Experimental = false;
    bool FooterPresent = false;
    uint32_t Size = 0;
    std::vector<std::unique_ptr<TID3v2Frame>> Frames;
    int32_t FrameCount = 0;
    std::unique_ptr<TID3v2ExtendedHeader3> ExtendedHeader3;
    std::unique_ptr<TID3v2ExtendedHeader4> ExtendedHeader4;
    uint32_t PaddingSize = 0;
    uint32_t PaddingToWrite = 4096;
    TMPEGHeader MPEGInfo;
    TWaveFmt WAVInfo;
    TAIFFInformation AIFFInfo;
    std::unique_ptr<TDSFInfo> DSFInfo;
    std::unique_ptr<TDFFInfo> DFFInfo;
    int64_t SampleCount = 0;
    int32_t BitRate = 0;
    bool ParseAudioAttributes;
    bool TrimText;
    uint32_t BeginningSearchLength;
};

// ---- Helpers shared by the unit's files ----
namespace id3v2 {

// Fills Buffer with zeros, then reads up to Count bytes: a read at the end yields zeros,
// never stale data. Returns the number of bytes obtained.
int32_t ReadZeroFilled(base::TStream& Stream, void* Buffer, int32_t Count);
uint32_t DecodeSynchsafe(const uint8_t* Bytes);
uint32_t DecodeBigEndian32(const uint8_t* Bytes);
// Moves Source's position on by up to Count bytes, never past its end: CopyBounded without
// the copy. Returns the bytes passed over.
int64_t SkipBounded(base::TStream& Source, int64_t Count);
// Copies up to Count bytes from Source's position to Target, never more than Source holds:
// a declared size beyond the data must not allocate beyond it. Returns the bytes copied.
// Direct, when given, is the stream under a buffered Source: large contents are read from
// it in one call instead of through the buffer a kilobyte at a time.
int64_t CopyBounded(base::TMemoryStream& Target, base::TStream& Source, int64_t Count,
                    base::TStream* Direct = nullptr);
// Drops every 00 directly following an FF of the input, working in blocks with the state
// carried across them.
std::vector<uint8_t> RemoveUnsynchronisationBytes(const std::vector<uint8_t>& Input);
// One string of a frame's content at its stream position; BigEndian is the byte order mark
// state (nullptr: each string starts little-endian).
std::u16string ReadEncodedString(base::TStream& Stream, uint8_t Encoding, bool* BigEndian = nullptr,
                                 bool* Terminated = nullptr);

} // namespace id3v2

} // namespace sonimage::formats
