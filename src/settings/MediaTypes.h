#pragma once
// What a file the user gives means, by its extension: the one list of audio and picture types
// that drops, the Files dialog and the command line all use. A new type is one line here.
#include <filesystem>
#include <string>
#include <vector>

namespace sonimage::workflow {

enum class MediaKind { None, Audio, Picture };

struct MediaType {
    const char* Name;                     // as a file dialog lists it
    std::vector<const char*> Extensions;  // lower case, without the dot
};

// Audio whose duration ffmpeg probes and whose tags (ID3, Vorbis comment, MP4 items) the tag
// import reads.
const std::vector<MediaType>& AudioTypes();
// Pictures the bitmap loader decodes.
const std::vector<MediaType>& PictureTypes();

// By the last extension, in any case; None for anything else (a drop ignores it).
MediaKind MediaKindOf(const std::filesystem::path& File);

// File dialog filters: every type of the kind together first, then each type.
std::vector<std::string> DialogFilters(MediaKind Kind);
// The extensions of a kind for a message: "mp3, wav, ...".
std::string ExtensionList(MediaKind Kind);

} // namespace sonimage::workflow
