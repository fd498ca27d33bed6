/*
 * Holds the help text of the subcommands in one table and prints it in different shapes.
 * PrintUsage walks the whole table, PrintCommandUsage shows one entry, and UsageLine squeezes an
 * entry's synopsis onto a single line for error messages. Lookups hand out pointers into the table
 * rather than copies, so they depend on it staying in place for the whole run. The printing
 * functions write to the stream the caller passes, which lets the same text serve as requested
 * help or as an error.
 */
#include "app/cli/Usage.h"

#include <algorithm>

namespace sonimage::app::cli {

// The table is a function-local static: it is built on the first call, and the returned reference
// stays valid until the program ends. It is const, so no caller can move entries that others point
// to.
const std::vector<TCommandUsage>& CommandUsages()
{
    // Each entry lists name, synopsis and details in the order of the struct's members. Line
    // breaks and alignment inside the strings are printed as they stand by PrintIndented, which
    // adds the outer indent and the last newline itself. An entry that ended in its own newline
    // would get an extra line holding nothing but the indent.
    static const std::vector<TCommandUsage> usages = {
        {"demo", "sonimage demo [--json]",
         "A first run: makes a 10-second tagged sample song and a picture in a new temporary\n"
         "folder, encodes them as \"encode\" does and prints where the MP4 is.\n"
         "  --json         print the result as one JSON object"},
        {"encode",
         "sonimage encode AUDIO... [--image PICTURE] [--size 0..6] [--font NAME]\n"
         "                [--fit stretch|contain|cover] [--text-colour black|white|auto]\n"
         "                [--title T] [--artist A] [--comment C] [--out MP4] [--mode M] [--json]",
         "For each audio file (mp3, wav, aif, aiff, dsf, dff, flac, ogg, oga, opus, m4a): imports\n"
         "its title, artist and comment as the window does, composes\n"
         "the title picture and encodes it with ffmpeg over the audio into AUDIO's path with \".mp4\",\n"
         "then writes the three texts and the title picture as its cover into the MP4.\n"
         "  --image PICTURE  the picture (without it: the file's own front cover, else white)\n"
         "  --size 0..6      0 1280x720, 1 854x480, 2 640x360, 3 426x240, 4 1920x1080, 5 1080x1080,\n"
         "                   6 1080x1920 (default: the saved choice)\n"
         "  --fit MODE       stretch, contain or cover, as title-image (default: the saved choice)\n"
         "  --text-colour C  black, white or auto, as title-image (default: the saved choice)\n"
         "  --font NAME      the title font (default: the saved choice)\n"
         "  --title T, --artist A, --comment C\n"
         "                   replace the imported texts (one AUDIO only)\n"
         "  --out MP4        where the video goes (one AUDIO only); a folder: AUDIO's name with\n"
         "                   \".mp4\" inside it\n"
         "  --mode M         standard: H.264 at 29.98 fps with MP2 audio (the default; for video\n"
         "                         sites that encode every upload again)\n"
         "                   fast: the still picture at 1 frame a second, an MP3's audio copied\n"
         "                         unchanged (for video sites, which re-encode)\n"
         "                   compatible: H.264 at 30 fps, AAC audio, the index in front (plays\n"
         "                         with sound in browsers, Apple's players and social sites)\n"
         "                   (default: the saved choice, EncodeMode in the [System] section of the\n"
         "                   settings: 0 standard, 1 fast, 2 compatible)\n"
         "  --fast           the same as --mode fast\n"
         "  --json           one JSON object per file\n"
         "Exit 0 only when every MP4 is complete; Ctrl+C cancels cleanly (exit 130)."},
        {"album",
         "sonimage album AUDIO... [--image PICTURE] [--out MP4] [--mode standard|fast|compatible]\n"
         "               [--size 0..6] [--font NAME] [--fit stretch|contain|cover]\n"
         "               [--text-colour black|white|auto] [--title T] [--artist A] [--json]",
         "One MP4 of the audio files in the order given, without a gap or an overlap between\n"
         "them, each shown with its own title picture (its title, artist and comment drawn on\n"
         "PICTURE, else on its own front cover, else on white), with a chapter per track named\n"
         "after its title (else its file name). Prints the chapter list as video sites read it\n"
         "from a description: one line per track, \"0:00 Title\" (H:MM:SS from an hour on).\n"
         "A track that cannot be read stops the album before anything is encoded.\n"
         "  --out MP4        where the video goes (default: the first track's folder, named after\n"
         "                   the album's title; a folder: that name inside it)\n"
         "  --title T        the MP4's title (default: the first track's album tag, else its\n"
         "                   folder's name)\n"
         "  --artist A       the MP4's artist (default: the first track's album artist, else its\n"
         "                   artist); the MP4's comment is the chapter list\n"
         "  --mode M         as for encode; fast copies the MP3 frames when every track has the\n"
         "                   same sample rate and channels (each track's encoder delay and padding\n"
         "                   stay, and the chapters follow them), and encodes AAC otherwise\n"
         "  --size, --font, --fit, --text-colour\n"
         "                   as for encode (default: the saved choices)\n"
         "  --json           one JSON object with the chapters as {start, end, title} in seconds\n"
         "Exit 0 when the MP4 is complete; 2 when a track cannot be read; Ctrl+C cancels cleanly."},
        {"title-image",
         "sonimage title-image PICTURE OUT [--size 0..6] [--font NAME] [--title T] [--artist A]\n"
         "                     [--comment C] [--mp3 MP3] [--fit stretch|contain|cover]\n"
         "                     [--text-colour black|white|auto]",
         "Composes the title picture the video shows and saves it by OUT's extension\n"
         "(jpg, png, bmp, tga, psd).\n"
         "  --size 0..6    0 1280x720, 1 854x480, 2 640x360, 3 426x240, 4 1920x1080, 5 1080x1080,\n"
         "                 6 1080x1920 (default: the saved choice)\n"
         "  --fit MODE     stretch (the picture stretched to the frame), contain (whole, at its own\n"
         "                 shape, over a blurred and darkened copy of itself) or cover (filling the\n"
         "                 frame at its own shape, cropped at the centre); default: the saved choice\n"
         "  --text-colour C\n"
         "                 black, white or auto (black or white for each band by the picture behind\n"
         "                 it, outlined in the other colour); default: the saved choice\n"
         "  --font NAME    the title font (default: the saved choice)\n"
         "  --mp3 MP3      take the three texts from the MP3's tags, as the window does\n"
         "  --title T, --artist A, --comment C\n"
         "                 the texts (they override --mp3's)"},
        {"tags", "sonimage tags FILE... [--json] [--frames]",
         "The title, artist and comment the window would import from each FILE and where they came\n"
         "from (id3v2, id3v1, vorbis for FLAC, Ogg and Opus, or none); MP4 and M4A files: their\n"
         "metadata items (covr: the cover), play time and tracks.\n"
         "  --json         one JSON object per file\n"
         "  --frames       every ID3v2 frame, as JSON"},
        {"set-mp4-tags", "sonimage set-mp4-tags MP4 [--title T] [--artist A] [--comment C]\n"
         "                      [--cover PICTURE]",
         "Writes the three texts into an MP4's metadata, as after an encode: an empty or omitted\n"
         "text removes the item. The save is crash-safe; a file whose media data cannot be moved\n"
         "safely is left unchanged.\n"
         "  --title T, --artist A, --comment C\n"
         "                 the texts\n"
         "  --cover PICTURE\n"
         "                 the cover, a JPEG fitted to the video; \"\" removes it, omitted keeps it"},
        {"resize", "sonimage resize IN OUT WIDTH HEIGHT [--filter NAME] [--time]",
         "Loads a picture (jpg, png, bmp, tga, psd, webp), resizes it and saves it by OUT's\n"
         "extension (jpg, png, bmp, tga, psd). WIDTH or HEIGHT 0 keeps that dimension, -1 keeps\n"
         "the aspect ratio.\n"
         "  --filter NAME  none triangle hermite bell bspline lanczos3 (default) mitchell nearest\n"
         "                 linear fastlinear bilinear bicubic\n"
         "  --time         print load_ms, resample_ms and save_ms on stderr"},
        {"gallery", "sonimage gallery OUT.png",
         "Draws every style and state of the tool bar's tile button on one labelled sheet."},
    };
    return usages;
}

// Returns nullptr for a name that is not in the table, so callers must test the result before
// using it. The match is exact and case-sensitive: "tags" is found, "Tags" and "tag" are not.
const TCommandUsage* FindCommandUsage(std::string_view Name)
{
    const auto& usages = CommandUsages();
    // Name is a string_view, so this compares characters and not the addresses of two C strings.
    auto it = std::find_if(usages.begin(), usages.end(), [&](const TCommandUsage& u) { return Name == u.Name; });
    // Points into the static table, so the caller does not own the entry and may keep the pointer.
    return it == usages.end() ? nullptr : &*it;
}

// Joins the wrapped synopsis by turning each run of blanks and newlines into one space. For
// title-image, "[--artist A]", a newline, the alignment blanks and "[--comment C]" become
// "[--artist A] [--comment C]".
std::string UsageLine(std::string_view Name)
{
    const TCommandUsage* usage = FindCommandUsage(Name);
    // The blank at the end matters: line is never empty, so line.back() below is defined, and a
    // synopsis that began with blanks would not get a second one.
    std::string line = "usage: ";
    // The synopsis is wrapped for the help; an error message keeps it on one line.
    bool space = false;
    // An unknown name falls back to the general help command and gives "usage: sonimage --help".
    for (const char* c = usage ? usage->Synopsis : "sonimage --help"; *c; ++c) {
        // Whitespace is only noted here and written once another character follows, so a run
        // shrinks to one space and blanks at the very end disappear.
        if (*c == ' ' || *c == '\n') {
            space = true;
            continue;
        }
        if (space && line.back() != ' ')
            line += ' ';
        space = false;
        line += *c;
    }
    return line;
}

namespace {

// Puts Indent in front of each line of Text and ends the last line. "A\nB" with an indent of two
// blanks comes out as "  A\n  B\n".
void PrintIndented(const char* Text, const char* Indent, FILE* Out)
{
    // The first line has no newline before it, so its indent is written ahead of the loop.
    std::fputs(Indent, Out);
    for (const char* c = Text; *c; ++c) {
        std::fputc(*c, Out);
        // The indent follows the newline at once, without checking for more text, which is why
        // Text should not end in a newline.
        if (*c == '\n')
            std::fputs(Indent, Out);
    }
    std::fputc('\n', Out);
}

} // namespace

// Prints the window's own usage first, since it is not a subcommand and has no table entry, then
// the entries in table order, and last the general options and exit codes. A new entry in the
// table shows up here without a change to this function.
void PrintUsage(FILE* Out)
{
    std::fputs("Usage:\n"
               "  sonimage [MP3] [PICTURE]\n"
               "      opens the window; files given are taken as if dropped on its preview\n",
               Out);
    for (const TCommandUsage& usage : CommandUsages()) {
        // The synopsis is indented by two blanks and the details by six, so the command lines
        // stand out in the long list.
        PrintIndented(usage.Synopsis, "  ", Out);
        PrintIndented(usage.Details, "      ", Out);
    }
    std::fputs("  sonimage --help, sonimage COMMAND --help (or -h)\n"
               "      this text; one subcommand's usage\n"
               "  sonimage --version\n"
               "Exit codes: 0 success, 1 the operation failed, 2 bad usage or an input that cannot be read.\n",
               Out);
}

// Takes the entry by reference, so a caller that looked it up by name must rule out nullptr first.
// Synopsis and details share one indent here, as there is only one command to show.
void PrintCommandUsage(const TCommandUsage& Usage, FILE* Out)
{
    std::fputs("Usage:\n", Out);
    PrintIndented(Usage.Synopsis, "  ", Out);
    PrintIndented(Usage.Details, "  ", Out);
}

// SONIMAGE_VERSION has to be a C string, because it is printed through %s.
void PrintVersion(FILE* Out) { std::fprintf(Out, "sonimage %s\n", SONIMAGE_VERSION); }

// Goes through the words from left to right, and the first of "--", "--help" or "-h" decides.
// {"a.mp3", "--help"} gives true, {"--", "--help"} gives false, and an empty list gives false.
// Words are compared whole, so "--helpme" does not count.
bool AsksForHelp(const std::vector<std::string>& Args)
{
    for (const std::string& arg : Args) {
        // By convention "--" ends the options, so a file that is really named "-h" can still be
        // given after it.
        if (arg == "--")
            return false;
        if (arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

} // namespace sonimage::app::cli
