#pragma once
// The picture an audio file carries: in its ID3v2 tag, its FLAC or Ogg pictures, or its MP4 covr.
#include "imaging/QVBitmap.h"

#include <filesystem>

namespace sonimage::workflow {

// The front cover (picture type 3), else the first picture of the tag ("APIC", and "PIC" of
// version 2.2; a FLAC PICTURE block or an Ogg METADATA_BLOCK_PICTURE), or the first covr image
// of an MP4 that decodes, when it is a JPEG, PNG, WebP or BMP. False when there is none that
// decodes.
bool LoadFrontCover(const std::filesystem::path& AudioFile, imaging::TQVBitmap& Picture);

} // namespace sonimage::workflow
