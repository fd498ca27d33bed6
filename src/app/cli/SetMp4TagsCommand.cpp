/*
 * Rewrites the three texts and, on request, the cover of one existing MP4. Everything that can
 * fail on the input side, from the arguments to decoding the cover picture, happens first, and a
 * single WriteMP4Tags call then makes the change. Exit code 2 means an input could not be used and
 * 1 that the write failed.
 */
#include "app/cli/Commands.h"
#include "app/cli/Usage.h"
#include "base/TextCodecs.h"
#include "formats/mp4/MP4SaveJournal.h"
#include "formats/mp4/MP4TagLibrary.h"
#include "imaging/CoverJpeg.h"
#include "imaging/QVBitmap.h"
#include "tagging/TagTransfer.h"
#include "tagging/TagWriteBack.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

namespace sonimage::app::cli {
using namespace sonimage::workflow;

int RunSetMp4TagsCommand(const CommandArgs& Args)
{
    const Arguments args = ParseArguments(Args, {"title", "artist", "comment", "cover"}, {});
    if (args.Positional.size() != 1)
        throw UsageError("expects one MP4; " + UsageLine("set-mp4-tags"));
    const std::string& file = args.Positional[0];
    std::error_code ec;
    // The error_code overload does not throw; a path that cannot be examined counts as no file,
    // and so does a folder.
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::fprintf(stderr, "sonimage set-mp4-tags: \"%s\": No such file\n", file.c_str());
        return 2;
    }
    // As after an encode: an option left out writes an empty text, which removes the item,
    // and the title's line breaks become spaces.
    const std::u16string title = CrLfToSpace(base::DecodeUtf8(args.Value("title").value_or("")));
    const std::u16string artist = base::DecodeUtf8(args.Value("artist").value_or(""));
    const std::u16string comment = base::DecodeUtf8(args.Value("comment").value_or(""));

    // The cover is left as it is unless --cover is given; --cover "" removes it.
    std::optional<std::vector<uint8_t>> cover;
    // Three states reach the write: no value passes a null pointer and keeps the cover, an empty
    // vector removes it, and a filled one replaces it.
    if (const auto picture = args.Value("cover")) {
        cover.emplace();
        if (!picture->empty()) {
            // The MP4 is loaded here only for its frame size, which bounds the cover; unless both
            // sides are above zero, the fixed limits apply.
            formats::TMP4Tag probe;
            probe.LoadFromFile(file);
            const bool video = probe.VideoWidth() > 0 && probe.VideoHeight() > 0;
            try {
                imaging::TQVBitmap bitmap;
                bitmap.LoadFromFile(*picture);
                // Thrown into the catch below, so a picture that loads as empty gets the same
                // message and exit code as one that fails to load.
                if (bitmap.Empty())
                    throw std::runtime_error("not a picture this program reads");
                *cover = imaging::CoverJpeg(bitmap, video ? probe.VideoWidth() : imaging::kCoverMaxWidthWithoutVideo,
                                            video ? probe.VideoHeight() : imaging::kCoverMaxHeightWithoutVideo);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "sonimage set-mp4-tags: the cover \"%s\" cannot be read: %s\n", picture->c_str(),
                             e.what());
                // Returns before the write, so a bad cover does not leave the texts changed on
                // their own.
                return 2;
            }
        }
    }

    // Crash-safety tests kill the save after this many write steps.
    if (const char* steps = std::getenv("SONIMAGE_TEST_ABORT_AFTER_WRITES"); steps && *steps)
        formats::ArmMP4SaveFault(std::strtoll(steps, nullptr, 10), formats::TMP4FaultMode::KillProcess);

    std::string failure;
    if (WriteMP4Tags(file, title, artist, comment, &failure, cover ? &*cover : nullptr) != formats::MP4TAGLIBRARY_SUCCESS) {
        std::fprintf(stderr, "sonimage set-mp4-tags: \"%s\": %s\n", file.c_str(), failure.c_str());
        return 1;
    }
    return 0;
}

} // namespace sonimage::app::cli
