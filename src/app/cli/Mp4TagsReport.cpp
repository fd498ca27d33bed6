/*
 * Reads the tags and stream facts of one MP4 file and prints them to standard output, as one JSON
 * object or as lines of text. RunMp4TagsReport loads the file once and both forms draw on that
 * same tag object, with AudioCodecName and PictureFormat turning its numeric codes into words. A
 * file without tags is still reported, with its playtime, video and audio data; other load
 * failures go to standard error.
 */
#include "app/cli/Commands.h"
#include "app/cli/Json.h"
#include "base/TextCodecs.h"
#include "formats/mp4/MP4BoxWalk.h"
#include "formats/mp4/MP4TagLibrary.h"

#include <cstdio>

namespace sonimage::app::cli {
namespace {

// The codec by the sample entry and, for "mp4a", by its esds; an mp4a without one is AAC.
std::string AudioCodecName(const formats::TMP4Tag& Tag)
{
    // The sample entry decides first. Only "mp4a" needs a closer look, because it can hold many
    // codecs.
    const formats::TAtomName& entry = Tag.AudioSampleEntry();
    if (formats::IsBox(entry, "alac"))
        return "alac";
    if (formats::IsBox(entry, "ac-3"))
        return "ac-3";
    if (formats::IsBox(entry, "mp4a")) {
        switch (const uint8_t type = Tag.AudioObjectTypeIndication()) {
        // Type 0 is handled like 0x40, and object type 0 like 2, so an entry that gives neither
        // number ends as "aac". With type 0x40, object type 5 gives "he-aac".
        case 0:
        case 0x40:
            switch (Tag.AudioObjectType()) {
            case 0: case 2: return "aac";
            case 1: return "aac main";
            case 3: return "aac ssr";
            case 4: return "aac ltp";
            case 5: return "he-aac";
            case 29: return "he-aac v2";
            case 23: return "aac ld";
            case 39: return "aac eld";
            case 36: return "als";
            default: return "mpeg-4 audio";
            }
        case 0x66: case 0x67: case 0x68: return "mpeg-2 aac";
        case 0x69:
        // Both types leave the layer open, so it is asked for separately: 0x6B with layer 3 gives
        // "mp3".
        case 0x6B:
            switch (Tag.AudioMpegLayer()) {
            case 1: return "mp1";
            case 2: return "mp2";
            case 3: return "mp3";
            default: return "mpeg audio";
            }
        case 0xA5: return "ac-3";
        case 0xA6: return "e-ac-3";
        case 0xA9: case 0xAA: case 0xAB: case 0xAC: return "dts";
        case 0xAD: return "opus";
        case 0xDD: return "vorbis";
        // An unlisted type is shown by its number, so 0x20 reads "object type 0x20".
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "object type 0x%02X", type);
            return text;
        }
        }
    }
    // Entries that name their codec by themselves; several uncompressed ones share the name "pcm".
    static const struct {
        const char* Entry;
        const char* Name;
    } others[] = {{"Opus", "opus"}, {"fLaC", "flac"}, {"ec-3", "e-ac-3"}, {".mp3", "mp3"}, {"alaw", "a-law"},
                  {"ulaw", "u-law"}, {"sowt", "pcm"}, {"twos", "pcm"}, {"lpcm", "pcm"}, {"ipcm", "pcm"}};
    for (const auto& other : others)
        if (formats::IsBox(entry, other.Entry))
            return other.Name;
    return "unknown";
}

// A picture item's format by its data type (13 JPEG, 14 PNG, 27 BMP), else by its first
// bytes; nullptr for other data.
const char* PictureFormat(const formats::TMP4AtomData& Data)
{
    // A declared picture type is believed without looking at the bytes; they are examined only for
    // other types.
    switch (Data.DataType) {
    case 13: return "jpeg";
    case 14: return "png";
    case 27: return "bmp";
    default: break;
    }
    // Each length test comes before the indexing it guards, so empty or very short data falls
    // through to nullptr.
    const auto& bytes = Data.Data.Bytes();
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return "jpeg";
    if (bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
        return "png";
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return "bmp";
    return nullptr;
}

std::string ItemName(const formats::TMP4Atom& a) { return base::EncodeUtf8(formats::AtomNameToString(a.ID)); }

} // namespace

// Returns 0 when a report was printed, 2 when the file cannot be opened and 1 for other load
// errors.
int RunMp4TagsReport(const std::string& FileName, bool Json)
{
    formats::TMP4Tag tag;
    const int32_t result = tag.LoadFromFile(FileName); // also undoes an interrupted save
    // A missing tag is no failure here: the report goes on, and the result code or the format line
    // tells that none was found.
    if (result != formats::MP4TAGLIBRARY_SUCCESS && result != formats::MP4TAGLIBRARY_ERROR_NO_TAG_FOUND) {
        std::fprintf(stderr, "sonimage tags: \"%s\": %s\n", FileName.c_str(), formats::MP4ResultText(result));
        return result == formats::MP4TAGLIBRARY_ERROR_OPENING_FILE ? 2 : 1;
    }
    if (Json) {
        // The codec name goes between quotes without JsonString because AudioCodecName returns
        // only plain ASCII with nothing to escape. A new name there must keep to that.
        std::printf("{\"file\": %s, \"format\": \"mp4\", \"source\": \"mp4\", \"result\": %d, \"playtime\": %.3f, \"bitrate\": %d, "
                    "\"video\": {\"width\": %d, \"height\": %d}, "
                    "\"audio\": {\"format\": \"%s\", \"channels\": %u, \"bits\": %d, \"sampleRate\": %u}, \"items\": [",
                    JsonString(FileName).c_str(), result, tag.Playtime(), tag.BitRate(), tag.VideoWidth(),
                    tag.VideoHeight(), AudioCodecName(tag).c_str(), tag.AudioChannelCount(),
                    tag.AudioResolution(), tag.AudioSampleRate());
        for (int i = 0; i < tag.Count(); ++i) {
            formats::TMP4Atom& a = *tag.Atoms[static_cast<size_t>(i)];
            // An item may have no data at all; it is then listed with type 0. Otherwise the first
            // data entry speaks for the item.
            const uint32_t type = a.Datas.empty() ? 0 : a.Datas.front()->DataType;
            std::printf("%s{\"name\": %s, \"type\": %u", i ? ", " : "", JsonString(ItemName(a)).c_str(), type);
            // A cover's bytes are no text: each picture's format and size stand in for it.
            if (formats::IsBox(a.ID, "covr")) {
                std::printf(", \"pictures\": [");
                // One item can hold several pictures, and each gets its own object. Data that
                // PictureFormat does not recognise has the format null, without quotes.
                for (size_t d = 0; d < a.Datas.size(); ++d) {
                    const char* format = PictureFormat(*a.Datas[d]);
                    std::printf("%s{\"format\": %s, \"bytes\": %zu}", d ? ", " : "",
                                format ? JsonString(format).c_str() : "null", a.Datas[d]->Data.Bytes().size());
                }
                std::printf("]");
            } else {
                std::printf(", \"text\": %s", JsonString(a.GetAsText()).c_str());
            }
            // Only items with a name atom of their own get these two keys, so a reader of the JSON
            // must treat them as optional.
            if (!a.name.Data.Bytes().empty())
                std::printf(", \"mean\": %s, \"freeformName\": %s", JsonString(a.mean.GetAsText()).c_str(),
                            JsonString(a.name.GetAsText()).c_str());
            std::printf("}");
        }
        std::printf("]}\n");
        return 0;
    }
    std::printf("file:     %s\n", FileName.c_str());
    std::printf("format:   mp4 (%s)\n", result == formats::MP4TAGLIBRARY_SUCCESS ? "metadata items read"
                                                                              : formats::MP4ResultText(result));
    // Where the window's import takes the texts and the cover from: ©nam, ©ART, ©cmt, covr.
    std::printf("source:   mp4\n");
    std::printf("playtime: %.3f s\n", tag.Playtime());
    std::printf("bitrate:  %d kbit/s\n", tag.BitRate());
    std::printf("video:    %dx%d\n", tag.VideoWidth(), tag.VideoHeight());
    std::printf("audio:    %s, %u channels, %d bits, %u Hz\n", AudioCodecName(tag).c_str(),
                tag.AudioChannelCount(), tag.AudioResolution(), tag.AudioSampleRate());
    std::printf("items:    %d\n", tag.Count());
    for (auto& item : tag.Atoms) {
        const uint32_t type = item->Datas.empty() ? 0 : item->Datas.front()->DataType;
        std::string text = base::EncodeUtf8(item->GetAsText());
        // A freeform item is shown as mean:name = text, since its ID alone would not tell it from
        // others of its kind.
        if (!item->name.Data.Bytes().empty())
            text = base::EncodeUtf8(item->mean.GetAsText()) + ":" + base::EncodeUtf8(item->name.GetAsText()) +
                   " = " + text;
        // A picture (JPEG 13, PNG 14, BMP 27): its size, not its bytes.
        if (!item->Datas.empty() && (formats::IsBox(item->ID, "covr") || type == 13 || type == 14 || type == 27) &&
            PictureFormat(*item->Datas.front())) {
            // The size replaces the whole text, including a mean:name prefix, and counts the first
            // picture only, whereas the JSON form lists each one of a cover. A cover in no known
            // format keeps its text.
            char size[48];
            std::snprintf(size, sizeof size, "(%zu bytes)", item->Datas.front()->Data.Bytes().size());
            text = size;
        }
        std::printf("  %s  type %u  %s\n", ItemName(*item).c_str(), type, text.c_str());
    }
    return 0;
}

} // namespace sonimage::app::cli
