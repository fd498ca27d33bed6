#pragma once
// Which tag a song's texts and cover are read from, decided in one place: FLAC, Ogg Vorbis and
// Opus (by their first bytes) give their Vorbis comment, an MP4 its ilst items, anything else
// its ID3v2 tag.
#include "formats/id3v2/ID3v2Library.h"
#include "formats/mp4/MP4TagLibrary.h"
#include "formats/xiph/XiphTags.h"

#include <filesystem>
#include <span>
#include <variant>

namespace sonimage::workflow {

enum class SongTagFamily { Id3v2, Xiph, Mp4 };

struct SongTagWants {
    // The Xiph pictures. An MP4's covr comes with its other items.
    bool Pictures = false;
    // Only the first frame of each of these ID3v2 identifiers is kept, and the contents of the
    // others are passed over unread; empty: every frame.
    std::span<const formats::TFrameID> Id3v2Frames;
};

// The song's tag, loaded once from the family its container belongs to. An ID3v2 tag comes
// with its frames already resynchronised and decompressed.
class SongTag {
public:
    SongTag(const std::filesystem::path& AudioFile, const SongTagWants& Wants);

    // An MP3, a WAV, a file that cannot be read: Id3v2.
    SongTagFamily Family() const { return static_cast<SongTagFamily>(FTag.index()); }
    // The tag of that family when it loaded; nullptr for the other families and when it did
    // not (no such tag, or not a valid one).
    formats::TID3v2Tag* Id3v2() { return Get<formats::TID3v2Tag>(); }
    formats::TXiphTags* Xiph() { return Get<formats::TXiphTags>(); }
    formats::TMP4Tag* Mp4() { return Get<formats::TMP4Tag>(); }

private:
    // In the order of SongTagFamily.
    std::variant<formats::TID3v2Tag, formats::TXiphTags, formats::TMP4Tag> FTag;
    bool FLoaded = false;

    template <typename T>
    T* Get()
    {
        return FLoaded ? std::get_if<T>(&FTag) : nullptr;
    }
};

} // namespace sonimage::workflow
