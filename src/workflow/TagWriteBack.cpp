/*
 * Sets the title, artist and comment of an MP4 file, and optionally its JPEG cover, by loading the
 * tag, changing it and saving it back.
 */
#include "workflow/TagWriteBack.h"

#include "tags/MP4TagLibrary.h"

namespace sonimage::workflow {

int32_t WriteMP4Tags(const std::filesystem::path& MP4FileName, std::u16string_view Title,
                     std::u16string_view Artist, std::u16string_view Comment, std::string* Refusal,
                     const std::vector<uint8_t>* CoverJpeg)
{
    tags::TMP4Tag tag;
    tag.LoadFromFile(MP4FileName); // items already in the file survive the save
    tag.SetText(u"\u00A9nam", Title);
    tag.SetText(u"\u00A9ART", Artist);
    tag.SetText(u"\u00A9cmt", Comment);
    // A null CoverJpeg leaves existing covers alone, an empty one removes them, and a filled one
    // replaces them.
    if (CoverJpeg) {
        while (tag.DeleteAtom(u"covr")) {
        }
        if (!CoverJpeg->empty()) {
            tags::TMP4AtomData* data = tag.AddAtom(u"covr")->AddData();
            data->DataType = kMP4CoverTypeJpeg;
            data->Data.Write(CoverJpeg->data(), static_cast<int32_t>(CoverJpeg->size()));
        }
    }
    const int32_t result = tag.SaveToFile(MP4FileName, true, kMP4TempDataInMemoryMaxFileSize);
    // Refusal is overwritten after every save, whatever the result.
    if (Refusal)
        *Refusal = tag.SaveRefusal();
    return result;
}

} // namespace sonimage::workflow
