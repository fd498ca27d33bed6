#pragma once
// The one walk over an MP4's box tree that the writer and the offset survey share, and the
// one test of a box's type.
#include "formats/mp4/MP4AtomIO.h"
#include "formats/mp4/MP4TagLibrary.h"

#include <cstring>
#include <string>
#include <type_traits>

namespace sonimage::formats {

inline bool IsBox(const TAtomName& Name, const char* Type) { return std::memcmp(Name.data(), Type, 4) == 0; }

// One box as its header describes it.
struct TMP4Box {
    TAtomName Name{};
    int64_t Start = 0;
    uint64_t Size = 0;
    int HeaderLength = 8;

    int64_t End() const { return Start + static_cast<int64_t>(Size); }
    int64_t ContentStart() const { return Start + HeaderLength; }
    bool Is(const char* Type) const { return IsBox(Name, Type); }
};

// Calls Visit(box) for each box in [From, End), in order; a Visit that returns bool stops
// the walk by returning false. Headers are validated, and a box larger than what is left of
// [From, End) is corruption (EMP4CorruptAtom). Trailing bytes too short for a header are
// left alone.
template <class TVisit>
void ForEachBox(TStream& S, int64_t From, int64_t End, TVisit&& Visit)
{
    int64_t at = From;
    while (End - at >= 8) {
        S.SetPosition(at);
        TMP4Box box;
        bool large = false;
        if (!ReadAtomHeader(S, box.Name, box.Size, large, true))
            break;
        if (box.Size > static_cast<uint64_t>(End - at))
            throw EMP4CorruptAtom("Corrupted MP4 file. Atom name: " + std::string(box.Name.begin(), box.Name.end()));
        box.Start = at;
        box.HeaderLength = mp4io::HeaderLength(large);
        if constexpr (std::is_same_v<decltype(Visit(box)), bool>) {
            if (!Visit(box))
                break;
        } else {
            Visit(box);
        }
        at = box.End();
    }
}

} // namespace sonimage::formats
