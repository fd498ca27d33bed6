#pragma once
// The absolute file offsets an MP4 carries, and how a save that moves the bytes behind the
// moov keeps every one of them right.
//
// A save that moves media data keeps the bytes in front of the old moov where they are,
// rebuilds the moov region, and shifts everything behind it by one amount. Offsets relative
// to a box that moves with what they address (trun data offsets, sidx references, saio in a
// fragment) stay right by themselves. Absolute ones are corrected: chunk tables (stco,
// co64), saio in sample tables, tfhd base data offsets, tfra moof offsets and iloc extents.
// A chunk table whose entries no longer fit 32 bits becomes co64. Whatever cannot be
// corrected or verified makes the save refuse before it writes anything.
#include "formats/mp4/MP4TagLibrary.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace sonimage::formats {

// The bytes behind the moov would have to move, and something that addresses them cannot
// be corrected safely. The message says what.
class EMP4CannotMove : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bytes [Start, End) of the old file are written as Bytes in the new one.
struct TMP4Splice {
    int64_t Start = 0;
    int64_t End = 0;
    std::vector<uint8_t> Bytes;
};
// Sorted by Start, never overlapping.
using TMP4Splices = std::vector<TMP4Splice>;

// A box of the old moov that the new moov keeps; boxes inside a meta may hold iloc.
struct TMP4KeptBox {
    int64_t Start = 0;
    uint64_t Size = 0;
    bool InMeta = false;
};

// Bytes before Kept stay where they are; bytes from Moved on shift by the save's delta; the
// region between is the old moov and its free space, rebuilt from the kept boxes.
struct TMP4MoveLayout {
    int64_t Kept = 0;
    int64_t Moved = 0;
    int64_t StreamSize = 0;
    std::vector<TMP4KeptBox> KeptBoxes;
};

class TMP4FileOffsets {
public:
    // Reads every box that can carry an absolute offset (the kept moov boxes and the top
    // level). Raises EMP4CannotMove for what cannot be corrected or verified, and
    // EMP4CorruptAtom for a broken box structure. Reads only.
    static TMP4FileOffsets Survey(TStream& Stream, const TMP4MoveLayout& Layout);

    // 0, or the result code of a chunk table whose entry count disagrees with its size.
    int32_t ChunkTableError() const { return FChunkTableError; }
    // How much the kept moov boxes grow when the moved bytes shift by Delta: the 32-bit
    // chunk tables whose entries would no longer fit become 64-bit ones.
    uint64_t Growth(int64_t Delta) const;
    // The replacements that correct every offset for a shift by Delta. Raises
    // EMP4CannotMove when an offset would no longer fit its field.
    TMP4Splices Splices(int64_t Delta) const;

private:
    struct TContainer {
        int64_t Start = 0;
        uint64_t Size = 0;
        int HeaderLength = 8;
        TAtomName Name{};
    };
    struct TTable {
        int64_t Start = 0, End = 0; // the whole box
        TAtomName Name{};
        uint32_t VersionAndFlags = 0;
        int64_t ValuesAt = 0; // first entry
        int Width = 4;
        bool Widenable = false; // stco: may become co64
        std::vector<uint64_t> Values;
        std::vector<bool> Moves;
        std::vector<size_t> Chain; // containers from trak down to stbl
    };
    struct TField {
        int64_t Position = 0;
        int Width = 8;
        uint64_t Value = 0;
        bool Moves = false;
    };
    struct TFragmentRun {
        int64_t Start = 0, End = 0;
    };

    bool Moves(int64_t Lo, int64_t Hi, const std::string& What) const;
    void SurveyKept(TStream& S, const TMP4KeptBox& Box);
    void SurveyTrak(TStream& S, int64_t Start, int64_t End, std::vector<size_t>& Chain, int Depth);
    void SurveyTable(TStream& S, int64_t Start, uint64_t Size, int HeaderLength, const TAtomName& Name,
                     const std::vector<size_t>& Chain);
    void SurveyMeta(TStream& S, int64_t ContentStart, int64_t End);
    void SurveyIloc(TStream& S, int64_t Start, uint64_t Size, int HeaderLength);
    void SurveyMoof(TStream& S, int64_t Start, uint64_t Size, int HeaderLength);
    void SurveyMfra(TStream& S, int64_t Start, uint64_t Size, int HeaderLength);
    bool InsideMdat(int64_t Start, int64_t End) const;

    TMP4MoveLayout FLayout;
    int32_t FChunkTableError = 0;
    std::vector<TContainer> FContainers;
    std::vector<TTable> FTables;
    std::vector<TField> FFields;
    std::map<uint32_t, uint32_t> FDefaultSampleSize; // trex, by track
    std::vector<std::pair<int64_t, int64_t>> FMdatPayloads;
    std::vector<int64_t> FMoofStarts;
};

// Copies the old file's bytes [OldFrom, OldFrom + Count), which Source holds from
// SourceFrom on, to Target's position, with the splices that fall inside applied. With
// KeepHoles, holes of a sparse Source file stay holes in Target (which must then be a file
// that may be extended by seeking).
void CopyWithSplices(TStream& Source, int64_t SourceFrom, int64_t OldFrom, int64_t Count, TStream& Target,
                     const TMP4Splices& Splices, bool KeepHoles);

} // namespace sonimage::formats
