#include "workflow/TagTransfer.h"
#include "workflow/TagWriteBack.h"
#include "app/cli/Commands.h"
#include "app/cli/Usage.h"
#include "base/TextCodecs.h"
#include "tags/MP4SaveJournal.h"
#include "tags/MP4TagLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace sonimage::app::cli {
using namespace sonimage::workflow;

int RunSetMp4TagsCommand(const CommandArgs& Args)
{
    const Arguments args = ParseArguments(Args, {"title", "artist", "comment"}, {});
    if (args.Positional.size() != 1)
        throw UsageError("expects one MP4; " + UsageLine("set-mp4-tags"));
    const std::string& file = args.Positional[0];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::fprintf(stderr, "sonimage set-mp4-tags: \"%s\": No such file\n", file.c_str());
        return 2;
    }
    // As after an encode: an option left out writes an empty text, which removes the item,
    // and the title's line breaks become spaces.
    const std::u16string title = CrLfToSpace(base::DecodeUtf8(args.Value("title").value_or("")));
    const std::u16string artist = base::DecodeUtf8(args.Value("artist").value_or(""));
    const std::u16string comment = base::DecodeUtf8(args.Value("comment").value_or(""));

    // Crash-safety tests kill the save after this many write steps.
    if (const char* steps = std::getenv("SONIMAGE_TEST_ABORT_AFTER_WRITES"); steps && *steps)
        tags::ArmMP4SaveFault(std::strtoll(steps, nullptr, 10), tags::TMP4FaultMode::KillProcess);

    std::string failure;
    if (WriteMP4Tags(file, title, artist, comment, &failure) != tags::MP4TAGLIBRARY_SUCCESS) {
        std::fprintf(stderr, "sonimage set-mp4-tags: \"%s\": %s\n", file.c_str(), failure.c_str());
        return 1;
    }
    return 0;
}

} // namespace sonimage::app::cli
