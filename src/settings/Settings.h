#pragma once
// The persistent settings (video size, title font, encode mode, fit and text colour) and the
// table of video sizes.
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>

namespace sonimage::workflow {

struct TSetup {
    int32_t Size = 0;         // index into VideoSizes, 0..6
    std::u16string FontName;  // face of the title texts
    int32_t EncodeMode = 0;   // the EncodingMode Encode runs: 0 standard, 1 fast, 2 compatible
    int32_t FitMode = 0;      // TFitMode: how the picture fills the frame
    int32_t TextColour = 0;   // TTextColour: the colour of the title texts
};

// How the picture fills the video frame (saved as numbers, so the values stay).
enum TFitMode : int32_t {
    fitStretch = 0, // stretched to the frame, its aspect not kept
    fitContain = 1, // whole, at its own aspect, over a blurred and darkened copy of itself
    fitCover = 2,   // filling the frame at its own aspect, cropped at the centre
};

// The colour of the title texts (saved as numbers, so the values stay).
enum TTextColour : int32_t {
    tcBlack = 0,
    tcWhite = 1,
    tcAuto = 2, // black or white for each band by the picture behind it, outlined in the other
};

// The names the command line takes and the window shows (in capitals there), by value.
inline constexpr const char* kFitModeNames[3] = {"stretch", "contain", "cover"};
inline constexpr const char* kTextColourNames[3] = {"black", "white", "auto"};

struct TVideoSize {
    int32_t Width;
    int32_t Height;
};

// The four landscape sizes of old first, so saved indexes keep their meaning; then Full HD,
// square and vertical for video sites.
inline constexpr TVideoSize VideoSizes[7] = {{1280, 720}, {854, 480},   {640, 360},  {426, 240},
                                             {1920, 1080}, {1080, 1080}, {1080, 1920}};
inline constexpr int32_t kVideoSizeCount = int32_t(std::size(VideoSizes));

// The entry of VideoSizes at Index; an index outside the table counts as 0.
inline TVideoSize VideoSizeAt(int32_t Index)
{
    return VideoSizes[Index >= 0 && Index < kVideoSizeCount ? Index : 0];
}

// "ＭＳ ゴシック": what stored settings hold; mapped to an installed gothic face for drawing.
inline constexpr char16_t kDefaultFontName[] = u"\uFF2D\uFF33\u0020\u30B4\u30B7\u30C3\u30AF";

// The settings of this run: loaded before any window or job, saved at the end.
extern TSetup Setup;

void DefaultSetup(TSetup& ASetup);
// Needs a Qt GUI application (the font list).
void CheckSetup(TSetup& ASetup);
void LoadSetup(TSetup& ASetup);
// Throws ESetupWriteError when the file cannot be written; the old file is then left as it
// was. The file is written whole under a temporary name and renamed over the old one.
void SaveSetup(TSetup& ASetup);

class ESetupWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// $SONIMAGE_SETTINGS_FILE when set; otherwise beside the executable (its name with ".ini")
// when that folder is writable or the file exists there; otherwise
// $XDG_CONFIG_HOME/sonimage/sonimage.ini ($HOME/.config when XDG_CONFIG_HOME is unset).
std::filesystem::path SetupFilePath();

} // namespace sonimage::workflow
