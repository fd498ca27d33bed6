#pragma once
// How a finished MP4 takes the target's place: the target is replaced only by a complete MP4
// with its tags.
#include "base/Failure.h"
#include "imaging/QVBitmap.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace sonimage::workflow {

struct Mp4Texts {
    std::u16string Title; // written with CR LF as spaces
    std::u16string Artist;
    std::u16string Comment;
    std::u16string Album; // "©alb" and "aART"; empty: no such item
    std::u16string AlbumArtist;
};

// Writes the texts and the cover (Cover as a JPEG that fits the video size Size) into
// Partial in one save, makes it durable and renames it over Target. On a failure Partial is
// left for the caller to remove.
base::MaybeFailure FinishMp4(const std::filesystem::path& Partial, const std::filesystem::path& Target, const Mp4Texts& Texts,
                  const imaging::TQVBitmap& Cover, int32_t Size);

} // namespace sonimage::workflow
