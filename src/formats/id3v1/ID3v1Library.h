/*
 * Declares the tag object and its result codes. A load fills public fields that callers read and
 * change directly, while the two sizes it measured are reachable only through getters. Each tag
 * copies its text options from the globals when it is constructed, so changing a global later does
 * not affect it.
 */
#pragma once
// ID3v1 / ID3v1.1 tag at the end of an MP3, with the Lyrics3 v2 block in front of it.
#include "base/Stream.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sonimage::formats {

// Result codes shared by the ID3v1 operations.
enum : int32_t {
    ID3V1LIBRARY_SUCCESS = 0,
    ID3V1LIBRARY_ERROR_OPENING_FILE = 3,
    ID3V1LIBRARY_ERROR_READING_FILE = 4,
    ID3V1LIBRARY_ERROR_WRITING_FILE = 5,
    ID3V1LIBRARY_ERROR = 0xFFFF,
};

// Unit-level defaults copied into each new tag.
extern bool ID3v1TagLibraryDefaultTrimText;
extern bool ID3v1TagLibraryDefaultTreatUnknownGenresAsOther;
extern bool ID3v1TagLibraryDefaultReturnANSIText;
extern bool ID3v1TagLibraryDefaultSetANSIText;

// Genre bytes from this value up have no entry in the table.
constexpr int ID3V1_GENRE_COUNT = 192;
extern const std::array<const char*, ID3V1_GENRE_COUNT> ID3v1Genres;

// One field of the Lyrics3 block: its three-letter ID, such as "LYR", and its text.
class TID3LyricsFrame {
public:
    std::u16string ID;
    std::u16string Data;
};

class TID3v1Tag {
public:
    TID3v1Tag();
    virtual ~TID3v1Tag() = default;

    uint32_t LyricsSize() const { return FLyricsTagSize; }
    int64_t FileSize() const { return FFileSize; }
    std::u16string Lyrics() const;

    int32_t LoadFromFile(const std::filesystem::path& FileName);
    int32_t LoadFromStream(base::TStream& TagStream);
    int32_t LoadLyricsTag(base::TStream& TagStream);
    int32_t LoadFromMemory(const void* MemoryAddress);
    void Clear();

    TID3LyricsFrame* AddLyricsFrame(const std::u16string& ID);
    TID3LyricsFrame* FindLyricsFrame(const std::u16string& ID);
    bool DeleteLyricsFrame(int Index);

private:
    // Zero until a load finds the end marker of a Lyrics3 block.
    uint32_t FLyricsTagSize = 0;
    int64_t FFileSize = 0;

public:
    // Set by a successful LoadFromFile only; Clear does not touch it.
    std::filesystem::path SourceFileName;
    bool Loaded = false;
    bool Revision1 = false;
    std::u16string Title;
    std::u16string Artist;
    std::u16string Album;
    std::u16string Year;
    std::u16string Comment;
    uint8_t Track = 0;
    std::u16string TrackString;
    std::u16string Genre;
    std::vector<std::unique_ptr<TID3LyricsFrame>> LyricsFrames;
    bool LyricsHasTimeStamp = false;
    bool InhibitTracksForRandomSelection = false;
    // The options have no initialiser here because the constructor sets them from the globals.
    bool TrimText;
    bool TreatUnknownGenresAsOther;
    // Chooses DecodeAnsi over DecodeLatin1 for the ID3v1 fields; Lyrics3 text is decoded as
    // Latin-1 either way.
    bool ReturnANSIText;
    bool SetANSIText;
};

} // namespace sonimage::formats
