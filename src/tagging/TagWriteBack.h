#pragma once
// Writing the three texts of a finished encode into the MP4's metadata.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sonimage::workflow {

// Memory for the save's scratch data is used only up to this file size (250 MiB).
constexpr int64_t kMP4TempDataInMemoryMaxFileSize = 262144000;

// The covr item's data type for a JPEG.
constexpr uint32_t kMP4CoverTypeJpeg = 13;

// The album's items, "©alb" and "aART".
struct Mp4AlbumTexts {
    std::u16string_view Album;
    std::u16string_view AlbumArtist;
};

// Loads the MP4, sets "©nam", "©ART" and "©cmt" (an empty text removes the item) and, when
// CoverJpeg is given, the "covr" item (one JPEG; empty removes it), all in one save with
// padding kept; when Album is given, its two items too (an empty text removes the item). A file that does not load as an MP4 (an empty file, a JPEG, a damaged one)
// is not saved: the load's result code is returned and the file stays as it is. Otherwise
// returns the save's result code. On a failure, Failure (if given) receives it in words
// ("not an MP4 file", "no space left on the device: the MP4 is unchanged").
int32_t WriteMP4Tags(const std::filesystem::path& MP4FileName, std::u16string_view Title,
                     std::u16string_view Artist, std::u16string_view Comment, std::string* Failure = nullptr,
                     const std::vector<uint8_t>* CoverJpeg = nullptr, const Mp4AlbumTexts* Album = nullptr);

} // namespace sonimage::workflow
