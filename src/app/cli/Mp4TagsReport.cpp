#include "app/cli/Commands.h"
#include "app/cli/Json.h"
#include "base/TextCodecs.h"
#include "tags/MP4TagLibrary.h"

#include <cstdio>

namespace sonimage::app::cli {
namespace {

const char* AudioFormatName(tags::TMP4AudioFormat f)
{
    switch (f) {
    case tags::mp4afAAC: return "aac";
    case tags::mp4afALAC: return "alac";
    case tags::mpfafAC3: return "ac-3";
    default: return "unknown";
    }
}

std::string ItemName(const tags::TMP4Atom& a) { return base::EncodeUtf8(tags::AtomNameToString(a.ID)); }

} // namespace

int RunMp4TagsReport(const std::string& FileName, bool Json)
{
    tags::TMP4Tag tag;
    const int32_t result = tag.LoadFromFile(FileName); // also undoes an interrupted save
    if (result != tags::MP4TAGLIBRARY_SUCCESS && result != tags::MP4TAGLIBRARY_ERROR_NO_TAG_FOUND) {
        std::fprintf(stderr, "sonimage tags: \"%s\": %s\n", FileName.c_str(), tags::MP4ResultText(result));
        return result == tags::MP4TAGLIBRARY_ERROR_OPENING_FILE ? 2 : 1;
    }
    if (Json) {
        std::printf("{\"file\": %s, \"format\": \"mp4\", \"result\": %d, \"playtime\": %.3f, \"bitrate\": %d, "
                    "\"video\": {\"width\": %d, \"height\": %d}, "
                    "\"audio\": {\"format\": \"%s\", \"channels\": %u, \"bits\": %d, \"sampleRate\": %u}, \"items\": [",
                    JsonString(FileName).c_str(), result, tag.Playtime(), tag.BitRate(), tag.VideoWidth(),
                    tag.VideoHeight(), AudioFormatName(tag.AudioFormat()), tag.AudioChannelCount(),
                    tag.AudioResolution(), tag.AudioSampleRate());
        for (int i = 0; i < tag.Count(); ++i) {
            tags::TMP4Atom& a = *tag.Atoms[static_cast<size_t>(i)];
            const uint32_t type = a.Datas.empty() ? 0 : a.Datas.front()->DataType;
            std::printf("%s{\"name\": %s, \"type\": %u, \"text\": %s", i ? ", " : "", JsonString(ItemName(a)).c_str(),
                        type, JsonString(a.GetAsText()).c_str());
            if (!a.name.Data.Bytes().empty())
                std::printf(", \"mean\": %s, \"freeformName\": %s", JsonString(a.mean.GetAsText()).c_str(),
                            JsonString(a.name.GetAsText()).c_str());
            std::printf("}");
        }
        std::printf("]}\n");
        return 0;
    }
    std::printf("file:     %s\n", FileName.c_str());
    std::printf("format:   mp4 (%s)\n", result == tags::MP4TAGLIBRARY_SUCCESS ? "metadata items read"
                                                                              : tags::MP4ResultText(result));
    std::printf("playtime: %.3f s\n", tag.Playtime());
    std::printf("bitrate:  %d kbit/s\n", tag.BitRate());
    std::printf("video:    %dx%d\n", tag.VideoWidth(), tag.VideoHeight());
    std::printf("audio:    %s, %u channels, %d bits, %u Hz\n", AudioFormatName(tag.AudioFormat()),
                tag.AudioChannelCount(), tag.AudioResolution(), tag.AudioSampleRate());
    std::printf("items:    %d\n", tag.Count());
    for (auto& item : tag.Atoms) {
        const uint32_t type = item->Datas.empty() ? 0 : item->Datas.front()->DataType;
        std::string text = base::EncodeUtf8(item->GetAsText());
        if (!item->name.Data.Bytes().empty())
            text = base::EncodeUtf8(item->mean.GetAsText()) + ":" + base::EncodeUtf8(item->name.GetAsText()) +
                   " = " + text;
        std::printf("  %s  type %u  %s\n", ItemName(*item).c_str(), type, text.c_str());
    }
    return 0;
}

} // namespace sonimage::app::cli
