/*
 * Picks the argument builder for the mode and adds one option to whatever it returns. Run.Picture
 * goes on as that mode's video input: a still image for the standard mode, already encoded video
 * for the other two.
 */
#include "modes/EncodeArguments.h"

#include "modes/CompatibleMode.h"
#include "modes/FastMode.h"
#include "modes/StandardMode.h"
#include "settings/Settings.h"

#include <algorithm>

namespace sonimage::workflow {
namespace fs = std::filesystem;

std::string ScaleFilter(int32_t SizeIndex)
{
    const TVideoSize video = VideoSizeAt(SizeIndex);
    return "scale=" + std::to_string(video.Width) + ":" + std::to_string(video.Height);
}

std::vector<std::string> EncodeArguments(EncodingMode Mode, const EncodeRunFiles& Run)
{
    std::vector<std::string> args;
    switch (Mode) {
    case EncodingMode::Fast:
        args = FastModeArguments(Run.Picture, Run.Audio, Run.StopMs, Run.CopyAudio, Run.Output);
        break;
    case EncodingMode::Compatible:
        args = CompatibleEncodeArguments(Run.Picture, Run.Audio, Run.Output);
        break;
    case EncodingMode::Standard:
        args = StandardEncodeArguments(Run.Picture, Run.Audio, Run.StopMs, Run.Size, Run.Output);
        break;
    }
    // The source's tags stay out of the MP4: our tag write gives every mode the same items.
    const auto output = std::find(args.begin(), args.end(), std::string("-y"));
    // Options apply to the output only when they stand before its name, so the pair goes in ahead
    // of -y, or ahead of the last entry when there is none.
    args.insert(output != args.end() ? output : args.end() - 1, {"-map_metadata", "-1"});
    return args;
}

} // namespace sonimage::workflow
