/*
 * Puts an encode's texts, and optionally its cover and album items, into an MP4 by loading its
 * tag, changing the items in memory and saving once.
 */
#include "tagging/TagWriteBack.h"

#include "formats/mp4/MP4TagLibrary.h"

#include <system_error>

namespace sonimage::workflow {

int32_t WriteMP4Tags(const std::filesystem::path& MP4FileName, std::u16string_view Title,
                     std::u16string_view Artist, std::u16string_view Comment, std::string* Failure,
                     const std::vector<uint8_t>* CoverJpeg, const Mp4AlbumTexts* Album)
{
    formats::TMP4Tag tag;
    // Items already in the file survive the save; a file that is no MP4 is left alone, or a
    // save would write a movie box without tracks into it.
    const int32_t loaded = tag.LoadFromFile(MP4FileName);
    // An MP4 that has no tag yet is accepted and gets its first one from this save.
    if (loaded != formats::MP4TAGLIBRARY_SUCCESS && loaded != formats::MP4TAGLIBRARY_ERROR_NO_TAG_FOUND) {
        if (Failure) {
            std::error_code ec;
            *Failure = loaded == formats::MP4TAGLIBRARY_ERROR_NOT_SUPPORTED_FORMAT &&
                               std::filesystem::file_size(MP4FileName, ec) == 0 && !ec
                           ? "the file is empty, not an MP4 file"
                           : formats::MP4ResultText(loaded);
        }
        return loaded;
    }
    tag.SetText(u"\u00A9nam", Title);
    tag.SetText(u"\u00A9ART", Artist);
    tag.SetText(u"\u00A9cmt", Comment);
    if (Album) {
        tag.SetText(u"\u00A9alb", Album->Album);
        tag.SetText(u"aART", Album->AlbumArtist);
    }
    // A null pointer leaves a cover already in the file alone, while an empty vector removes it.
    if (CoverJpeg) {
        // Repeats until no covr item is left, so the new picture does not join older ones.
        while (tag.DeleteAtom(u"covr")) {
        }
        if (!CoverJpeg->empty()) {
            formats::TMP4AtomData* data = tag.AddAtom(u"covr")->AddData();
            data->DataType = kMP4CoverTypeJpeg;
            data->Data.Write(CoverJpeg->data(), static_cast<int32_t>(CoverJpeg->size()));
        }
    }
    const int32_t result = tag.SaveToFile(MP4FileName, true, kMP4TempDataInMemoryMaxFileSize);
    // Assigned after each save, so text the caller's string held before is replaced.
    if (Failure)
        *Failure = tag.SaveFailure();
    return result;
}

} // namespace sonimage::workflow
