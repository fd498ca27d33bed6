/*
 * Composes one title picture and saves it without encoding a video. Arguments, file extensions and
 * the output folder are checked before the Qt application and the project are created, so a
 * mistyped call ends early. After that the settings, the picture and the texts go into the
 * project, Compose draws them, and the result is saved.
 */
#include "app/cli/Commands.h"
#include "app/cli/ComposeOptions.h"
#include "app/cli/PictureOutput.h"
#include "app/cli/QtApplication.h"
#include "app/cli/RunSettings.h"
#include "app/cli/Usage.h"
#include "base/TextCodecs.h"
#include "imaging/QVBitmap.h"
#include "project/VideoProject.h"
#include "settings/MediaTypes.h"
#include "settings/Settings.h"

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
    if (MediaKindOf(picture) != MediaKind::Picture)
        throw UsageError("cannot read '" + picture.string() + "': unknown picture extension (" +
                         ExtensionList(MediaKind::Picture) + ")");
    // WebP is a known kind that can only be read, so it gets its own message instead of "unknown
    // extension".
    if (imaging::PictureKindOf(out) == imaging::TPictureKind::WEBP)
        throw UsageError("cannot write '" + out.string() + "': WebP is read, not written (jpg, jpeg, png, bmp, tga, psd)");
    if (imaging::PictureKindOf(out) == imaging::TPictureKind::None)
        throw UsageError("cannot write '" + out.string() + "': unknown picture extension (jpg, jpeg, png, bmp, tga, psd)");

    if (const auto problem = OutputFolderProblem(out)) {
        std::fprintf(stderr, "sonimage title-image: %s\n", problem->c_str());
        return 1;
    }

    // Qt's font and painting classes need an application object, so it is created ahead of the
    // settings and the drawing and lives until the function returns.
    QtApplication application;

    // The saved choices are the defaults; the options change this run only.
    TSetup setup = RunSettings("title-image", compose.Size, args.Value("font"));
    // The options must be in setup before the project is constructed from it.
    ApplyComposeOptions(compose, setup);
    VideoProject project(setup);
    try {
        project.SetPictureFile(picture);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonimage title-image: cannot read '%s': %s\n", picture.string().c_str(), e.what());
        return 2;
    }
    // The texts the window would show: the MP3's tags, then what the options say.
    TitleTexts texts;
    // Without --mp3 the texts start out empty, and only the options below fill them.
    if (auto mp3 = args.Value("mp3")) {
        const auto tags = project.SetAudioFile(*mp3);
        if (!tags) {
            std::fprintf(stderr, "sonimage title-image: cannot read '%s': no such file\n", mp3->c_str());
            return 2;
        }
        texts = {tags->Title, tags->Artist, tags->Comment};
    }
    // An option counts when it is given, even if empty: --title "" blanks the title taken from the
    // MP3, while leaving it out keeps that title.
    if (auto text = args.Value("title"))
        texts.Title = base::DecodeUtf8(*text);
    if (auto text = args.Value("artist"))
        texts.Artist = base::DecodeUtf8(*text);
    if (auto text = args.Value("comment"))
        texts.Comment = base::DecodeUtf8(*text);
    // texts is moved from here and must not be read afterwards.
    project.Compose(std::move(texts));

    SavePictureAtomically(project.TitlePicture(), out);
    return 0;
}

} // namespace sonimage::app::cli
