#pragma once
// Small shell helpers of the window: opening addresses, the program's version, the user's
// locale, the addresses the window shows and the Japanese texts used on a Japanese system.
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace sonimage::app::window {

// Asks the desktop to open an address or a local path; its result is not examined.
void OpenURL(const std::u16string& Address);
// The build's four-part version, "1.0.0.0"; empty when the build carries none.
std::u16string GetVersionText();
// The user's locale as a Windows-style locale id (ja_JP 1041, en_GB 2057, zh_TW 1028, ...);
// 4096 for locales outside the table.
int32_t UserDefaultLocaleId();
bool IsJapaneseLocale();

// The executable's file name without its folder.
std::u16string ExecutableName();
// The executable's folder, with a trailing separator.
std::u16string ExecutableFolder();

// Addresses. The product pages are the documentation installed with the program (found next
// to the executable as ../share/sonimage/); the others are the named projects' sites.
// SONIMAGE_DOCS_DIR, when set, names another folder for them.
std::u16string DocumentationURL(std::u16string_view FileName);
// False for the address of a local file that is not there (a program run from a folder
// without its documentation); addresses on the web count as there.
bool LinkTargetExists(std::u16string_view URL);
std::u16string ProductPageURL();          // English
std::u16string ProductPageURLJapanese();
std::u16string FfmpegSiteURL();
std::u16string TagLibrariesSiteURL();

// Captions and hints of the tool-bar buttons, English and Japanese.
struct TButtonTexts {
    const char16_t* Name;    // the button's object name, e.g. u"openButton"
    const char16_t* Text;
    const char16_t* Hint;
    const char16_t* JapaneseText;
    const char16_t* JapaneseHint;
};
extern const TButtonTexts ToolBarTexts[6];
const TButtonTexts* ToolBarTextsOf(std::u16string_view Name);

namespace JapaneseTexts {
inline constexpr char16_t AboutCaption[] = u"このプログラムについて";
// Ends in the full-width full stop U+FF0E.
inline constexpr char16_t FfmpegCaption[] = u"ffmpeg.exeが見つかりません\uFF0E";
inline constexpr char16_t FfmpegPlaceSuffix[] = u"と同じフォルダにffmpeg.exeを配置してください";
inline constexpr char16_t FfmpegVersionPrefix[] = u"ffmpeg ";
inline constexpr char16_t FfmpegVersionSuffix[] = u" で動作を確認しています。";
} // namespace JapaneseTexts

inline QString Q(std::u16string_view Text)
{
    return QString(reinterpret_cast<const QChar*>(Text.data()), static_cast<qsizetype>(Text.size()));
}
inline std::u16string U(const QString& Text) { return Text.toStdU16String(); }

} // namespace sonimage::app::window
