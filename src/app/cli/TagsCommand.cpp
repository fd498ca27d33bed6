#include "app/TagTransfer.h"
#include "app/cli/Commands.h"
#include "app/cli/Json.h"
#include "base/FileStream.h"
#include "base/TextCodecs.h"

#include <cstdio>
#include <cstring>

namespace sonimage::app::cli {
namespace {

// MP4 files are recognised by their first box, not their name.
bool LooksLikeMp4(base::TStream& file)
{
    char head[8] = {};
    file.SetPosition(0);
    return file.Read(head, 8) == 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
}

void PrintText(const ImportedTags& tags, const std::string& file)
{
    std::printf("file:    %s\n", file.c_str());
    std::printf("source:  %s\n", TagSourceName(tags.Source));
    std::printf("title:   %s\n", base::EncodeUtf8(tags.Title).c_str());
    std::printf("artist:  %s\n", base::EncodeUtf8(tags.Artist).c_str());
    std::printf("comment: %s\n", base::EncodeUtf8(tags.Comment).c_str());
}

void PrintJson(const ImportedTags& tags, const std::string& file)
{
    std::printf("{\"file\": %s, \"source\": %s, \"title\": %s, \"artist\": %s, \"comment\": %s}\n",
                JsonString(file).c_str(), JsonString(std::string_view(TagSourceName(tags.Source))).c_str(),
                JsonString(tags.Title).c_str(), JsonString(tags.Artist).c_str(),
                JsonString(tags.Comment).c_str());
}

} // namespace

int RunTagsCommand(const CommandArgs& Args)
{
    const Arguments args = ParseArguments(Args, {}, {"json", "frames"});
    if (args.Positional.size() != 1)
        throw UsageError("expects one FILE (sonimage tags FILE [--json] [--frames])");
    const std::string& file = args.Positional[0];
    const bool json = args.Has("json");

    // Open once up front so a missing or unreadable file gets a clear message, not empty tags.
    bool mp4 = false;
    try {
        base::TFileStream probe(file, base::fmOpenRead | base::fmShareDenyNone);
        mp4 = LooksLikeMp4(probe);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonimage tags: %s\n", e.what());
        return 2;
    }
    if (mp4)
        return RunMp4TagsReport(file, json);
    if (args.Has("frames"))
        throw UsageError("--frames lists ID3v2 frames, which this build cannot read yet");

    const auto tags = ImportTags(file);
    if (!tags) {
        std::fprintf(stderr, "sonimage tags: \"%s\": No such file or directory\n", file.c_str());
        return 2;
    }
    if (json)
        PrintJson(*tags, file);
    else
        PrintText(*tags, file);
    return 0;
}

} // namespace sonimage::app::cli
