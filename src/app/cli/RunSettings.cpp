/*
 * Builds the settings one command-line run works with and checks its options and file arguments
 * before any work starts. RunSettings lays the given options over the loaded settings in a local
 * copy that it returns. The other functions turn option text into typed values or reject it by
 * throwing UsageError, so a caller that gets a result back can use it without further checks.
 */
#include "app/cli/RunSettings.h"

#include "app/cli/Arguments.h"
#include "base/TextCodecs.h"
#include "settings/EncodingMode.h"
#include "settings/Fonts.h"
#include "settings/MediaTypes.h"

#include <cstdio>

namespace sonimage::app::cli {

workflow::TSetup RunSettings(const char* Command, std::optional<int32_t> Size, const std::optional<std::string>& Font)
{
    workflow::TSetup setup;
    workflow::LoadSetup(setup);
    // Tests presence, not value: index 0 is a real size and must still replace the saved one.
    if (Size)
        setup.Size = *Size;
    if (Font) {
        setup.FontName = base::DecodeUtf8(*Font);
        // A missing font is only a warning; the requested name stays in the returned settings.
        if (!workflow::IsScreenFontName(setup.FontName))
            std::fprintf(stderr, "sonimage %s: font '%s' is not installed; drawn in the face that replaces it\n",
                         Command, Font->c_str());
    }
    return setup;
}

int32_t ParseVideoSize(const std::string& Text)
{
    // Takes exactly one digit below the count: "3" gives 3, while "", "03" and "-1" fall through
    // to the error.
    if (Text.size() == 1 && Text[0] >= '0' && Text[0] < '0' + workflow::kVideoSizeCount)
        return Text[0] - '0';
    std::string sizes;
    for (int32_t i = 0; i < workflow::kVideoSizeCount; ++i)
        sizes.append(i ? ", " : "")
            .append(std::to_string(i) + ": " + std::to_string(workflow::VideoSizes[i].Width) + "x" +
                    std::to_string(workflow::VideoSizes[i].Height));
    throw UsageError("invalid --size '" + Text + "' (" + sizes + ")");
}

std::optional<workflow::EncodingMode> ParseModeOption(const Arguments& Args)
{
    using workflow::EncodingMode;
    if (auto mode = Args.Value("mode")) {
        if (Args.Has("fast"))
            throw UsageError("--fast and --mode cannot be given together");
        // An unknown word yields an empty optional here and falls to the error below, so it is
        // never mistaken for "no mode given".
        if (const auto named = workflow::EncodingModeFromWord(*mode))
            return named;
        throw UsageError("--mode must be " + workflow::EncodingModeWordList() + ", not '" + *mode + "'");
    }
    if (Args.Has("fast"))
        return EncodingMode::Fast;
    return std::nullopt;
}

void RequireMediaKinds(const std::vector<std::string>& AudioFiles, const std::optional<std::string>& Image)
{
    using namespace workflow;
    // Stops at the first mismatch, with audio files checked before the picture.
    for (const std::string& audio : AudioFiles)
        if (MediaKindOf(audio) != MediaKind::Audio)
            throw UsageError("cannot read '" + audio + "': unknown audio extension (" + ExtensionList(MediaKind::Audio) +
                             ")");
    if (Image && MediaKindOf(*Image) != MediaKind::Picture)
        throw UsageError("cannot read '" + *Image + "': unknown picture extension (" +
                         ExtensionList(MediaKind::Picture) + ")");
}

} // namespace sonimage::app::cli
