#pragma once
// The picture stored as an MP4's cover (its covr item): a JPEG no larger than the video.
#include "imaging/Bitmap.h"

#include <cstdint>
#include <vector>

namespace sonimage::imaging {

// A box for files without a video track: covers larger than Full HD only cost space.
inline constexpr int kCoverMaxWidthWithoutVideo = 1920;
inline constexpr int kCoverMaxHeightWithoutVideo = 1080;

// Picture shrunk to fit inside MaxWidth × MaxHeight (aspect kept, never enlarged), as a
// baseline JPEG. Empty for an empty picture.
std::vector<uint8_t> CoverJpeg(const TBitmap& Picture, int MaxWidth, int MaxHeight);

} // namespace sonimage::imaging
