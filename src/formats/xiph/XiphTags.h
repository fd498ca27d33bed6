#pragma once
// Texts and pictures of the Xiph formats (FLAC, Ogg Vorbis, Ogg Opus), read through TagLib.
// A library of its own (sonimage_xiph_tags): the `sonimage` command links no TagLib.
#include "formats/AudioContainer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sonimage::formats {

// A picture's bytes stay in TagLib's shared buffer (a cover is often hundreds of KB, and a
// copy costs more than the read): Owner keeps them alive.
struct TXiphPicture {
    uint32_t Type = 0; // 3: front cover
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    std::shared_ptr<const void> Owner;
};

struct TXiphTags {
    std::u16string Title;   // the first TITLE
    std::u16string Artist;  // the first ARTIST
    std::u16string Comment; // the first COMMENT, else the first DESCRIPTION
    std::u16string Album;       // the first ALBUM
    std::u16string AlbumArtist; // the first ALBUMARTIST
    std::vector<TXiphPicture> Pictures; // in file order, only when asked for
};

// Pictures whose data exceed this are passed over: no cover needs it, and the decoders would
// refuse them anyway.
constexpr size_t kMaxXiphPictureBytes = size_t(64) << 20;

// Reads the Vorbis comment (and, with WantPictures, the FLAC PICTURE blocks or the
// METADATA_BLOCK_PICTURE fields) of a file of that container. False when it is not such a
// file or TagLib finds it invalid. Audio properties are not computed.
bool ReadXiphTags(const std::filesystem::path& File, TAudioContainer Container, bool WantPictures, TXiphTags& Tags);

// The front cover (type 3), else the first picture; nullptr when there is none.
const TXiphPicture* FrontPicture(const std::vector<TXiphPicture>& Pictures);

} // namespace sonimage::formats
