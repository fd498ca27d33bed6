#include "app/cli/Commands.h"
#include "app/cli/ComposeOptions.h"
#include "app/cli/PictureOutput.h"
#include "app/cli/QtApplication.h"
#include "app/cli/Usage.h"
#include "base/TextCodecs.h"
#include "imaging/QVBitmap.h"
#include "workflow/Fonts.h"
#include "workflow/Settings.h"
#include "workflow/TagTransfer.h"
#include "workflow/TitleComposition.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace sonimage::app::cli {
using namespace sonimage::workflow;

int RunTitleImageCommand(const CommandArgs& Args)
{
    const Arguments args =
        ParseArguments(Args, {"size", "fit", "text-colour", "font", "title", "artist", "comment", "mp3"}, {});
    if (args.Positional.size() != 2)
        throw UsageError(UsageLine("title-image"));
    const std::filesystem::path picture = args.Positional[0], out = args.Positional[1];
    const ComposeOptions compose = ParseComposeOptions(args);
    if (imaging::PictureKindOf(picture) == imaging::TPictureKind::None)
        throw UsageError("cannot read '" + picture.string() +
                         "': unknown picture extension (jpg, jpeg, png, bmp, tga, psd, webp)");
    if (imaging::PictureKindOf(out) == imaging::TPictureKind::WEBP)
        throw UsageError("cannot write '" + out.string() + "': WebP is read, not written (jpg, jpeg, png, bmp, tga, psd)");
    if (imaging::PictureKindOf(out) == imaging::TPictureKind::None)
        throw UsageError("cannot write '" + out.string() + "': unknown picture extension (jpg, jpeg, png, bmp, tga, psd)");

    if (const auto problem = OutputFolderProblem(out)) {
        std::fprintf(stderr, "sonimage title-image: %s\n", problem->c_str());
        return 1;
    }

    QtApplication application;

    // The saved choices are the defaults; the options change this run only.
    TSetup setup;
    LoadSetup(setup);
    ApplyComposeOptions(compose, setup);
    if (auto font = args.Value("font")) {
        setup.FontName = base::DecodeUtf8(*font);
        if (!IsScreenFontName(setup.FontName))
            std::fprintf(stderr, "sonimage title-image: font '%s' is not installed; drawn in the face that replaces it\n",
                         font->c_str());
    }

    // The texts the window would show: the MP3's tags, then what the options say.
    std::u16string title, artist, comment;
    if (auto mp3 = args.Value("mp3")) {
        std::error_code ec;
        const auto tags = std::filesystem::is_regular_file(*mp3, ec) ? ImportTags(*mp3) : std::nullopt;
        if (!tags) {
            std::fprintf(stderr, "sonimage title-image: cannot read '%s': no such file\n", mp3->c_str());
            return 2;
        }
        title = tags->Title;
        artist = tags->Artist;
        comment = tags->Comment;
    }
    if (auto text = args.Value("title"))
        title = base::DecodeUtf8(*text);
    if (auto text = args.Value("artist"))
        artist = base::DecodeUtf8(*text);
    if (auto text = args.Value("comment"))
        comment = base::DecodeUtf8(*text);

    imaging::TQVBitmap source, fitted, composed;
    try {
        LoadPictureFile(picture, source);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonimage title-image: cannot read '%s': %s\n", picture.string().c_str(), e.what());
        return 2;
    }
    // The PSD reader refuses by leaving the picture empty rather than raising.
    if (source.Empty()) {
        std::fprintf(stderr, "sonimage title-image: cannot read '%s': not a picture this program reads\n",
                     picture.string().c_str());
        return 2;
    }
    FitToVideoSize(source, fitted, setup);
    ComposeTitleImage(fitted, composed, setup, title, artist, comment);

    SavePictureAtomically(composed, out);
    return 0;
}

} // namespace sonimage::app::cli
