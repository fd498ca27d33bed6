#pragma once
// The persistent settings (video size, title font, encode mode) and the table of video sizes.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace sonimage::workflow {

struct TSetup {
    int32_t Size = 0;         // index into VideoSizes, 0..3
    std::u16string FontName;  // face of the title texts
    int32_t EncodeMode = 0;   // the EncodingMode Encode runs: 0 standard, 1 fast, 2 compatible
};

struct TVideoSize {
    int32_t Width;
    int32_t Height;
};

inline constexpr TVideoSize VideoSizes[4] = {{1280, 720}, {854, 480}, {640, 360}, {426, 240}};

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
