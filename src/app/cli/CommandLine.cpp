#include "app/cli/Commands.h"
#include "app/window/WindowApplication.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>

namespace sonimage::app::cli {

void PrintUsage(FILE* Out)
{
    std::fputs(
        "Usage:\n"
        "  sonimage [MP3] [PICTURE]\n"
        "      opens the window; files given are taken as if dropped on its preview\n"
        "  sonimage demo                      (a first run: encodes a sample song and picture)\n"
        "  sonimage encode AUDIO... [--image PICTURE] [--size 0..6] [--font NAME] [--json]\n"
        "                  [--fit stretch|contain|cover] [--text-colour black|white|auto]\n"
        "                  [--title T] [--artist A] [--comment C] [--out MP4]   (one AUDIO only)\n"
        "  sonimage tags FILE... [--json] [--frames]\n"
        "  sonimage set-mp4-tags MP4 [--title T] [--artist A] [--comment C]\n"
        "  sonimage resize IN OUT WIDTH HEIGHT [--filter NAME] [--time]\n"
        "      NAME: none triangle hermite bell bspline lanczos3 mitchell nearest linear\n"
        "            fastlinear bilinear bicubic; 0 keeps a dimension, -1 keeps the aspect ratio\n"
        "  sonimage title-image PICTURE OUT [--size 0..6] [--font NAME] [--title T] [--artist A]\n"
        "                       [--comment C] [--mp3 MP3] [--fit ..] [--text-colour ..]\n"
        "      sizes: 0 1280x720, 1 854x480, 2 640x360, 3 426x240, 4 1920x1080, 5 1080x1080,\n"
        "             6 1080x1920; --mp3 takes the texts from its tags\n"
        "      fit: stretch (the default), contain (whole, over a blurred copy), cover (cropped)\n"
        "      text colour: black (the default), white, auto (by the picture, outlined)\n"
        "  sonimage gallery OUT.png\n"
        "      every style and state of the tile button on one sheet\n"
        "  sonimage --version\n",
        Out);
}

namespace {

// "sonimage a.mp3 b.jpg": every argument names an existing file.
bool AllFiles(const CommandArgs& Args)
{
    for (const std::string& arg : Args) {
        std::error_code ec;
        if (arg.empty() || arg[0] == '-' || !std::filesystem::is_regular_file(arg, ec))
            return false;
    }
    return true;
}

} // namespace

int RunCommandLine(const CommandArgs& Args)
{
    static const std::map<std::string, int (*)(const CommandArgs&)> commands = {
        {"tags", RunTagsCommand},
        {"set-mp4-tags", RunSetMp4TagsCommand},
        {"resize", RunResizeCommand},
        {"title-image", RunTitleImageCommand},
        {"encode", RunEncodeCommand},
        {"demo", RunDemoCommand},
        {"gallery", RunGalleryCommand},
    };
    // Without a subcommand the window opens; files given act as if dropped on its preview.
    if (Args.empty())
        return window::RunMainWindow({});
    const std::string& name = Args[0];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    if (name == "--version") {
        std::printf("sonimage %s\n", SONIMAGE_VERSION);
        return 0;
    }
    auto it = commands.find(name);
    if (it == commands.end() && AllFiles(Args))
        return window::RunMainWindow(Args);
    if (it == commands.end()) {
        // Arguments that look like paths were meant as files for the window.
        if (name.find_first_of("./") != std::string::npos) {
            for (const std::string& arg : Args) {
                std::error_code ec;
                if (!std::filesystem::is_regular_file(arg, ec)) {
                    std::fprintf(stderr, "sonimage: no such file to open in the window: '%s'\n", arg.c_str());
                    return 2;
                }
            }
        }
        std::fprintf(stderr, "sonimage: unknown command '%s'\n", name.c_str());
        PrintUsage(stderr);
        return 2;
    }
    try {
        return it->second(CommandArgs(Args.begin() + 1, Args.end()));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "sonimage %s: %s\n", name.c_str(), e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonimage %s: %s\n", name.c_str(), e.what());
        return 1;
    }
}

} // namespace sonimage::app::cli
