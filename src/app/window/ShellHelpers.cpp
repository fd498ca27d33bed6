/*
 * Supplies the window with its version text, locale id, links and button captions, keeping no
 * state between calls. The documentation pages are built by one function as file addresses, which
 * LinkTargetExists can test before OpenURL hands them to the desktop. The captions sit in a
 * constant table that is searched by object name.
 */
#include "app/window/ShellHelpers.h"

#include "base/ExecutablePath.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

namespace sonimage::app::window {

void OpenURL(const std::u16string& Address)
{
    // Only a leading slash marks a bare path; the addresses DocumentationURL makes start with
    // their scheme and take the other branch.
    const QString text = Q(Address);
    // A bare path is a local file; everything else is taken as an address.
    const QUrl url = text.startsWith(u'/') ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::TolerantMode);
    QDesktopServices::openUrl(url);
}

std::u16string GetVersionText()
{
#ifdef SONIMAGE_VERSION
    const QStringList parts = QString::fromLatin1(SONIMAGE_VERSION).split(u'.');
    if (parts.size() > 4 || parts.isEmpty())
        return {};
    QStringList numbers;
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok);
        if (!ok || value > 0xFFFF)
            return {};
        numbers << QString::number(value);
    }
    while (numbers.size() < 4)
        numbers << QStringLiteral("0");
    return U(numbers.join(u'.'));
#else
    return {};
#endif
}

int32_t UserDefaultLocaleId()
{
    struct Entry {
        QLocale::Language Language;
        QLocale::Territory Territory;
        int32_t Id;
    };
    static constexpr Entry table[] = {
        {QLocale::Japanese, QLocale::Japan, 1041},
        {QLocale::English, QLocale::UnitedStates, 1033},
        {QLocale::English, QLocale::UnitedKingdom, 2057},
        {QLocale::Chinese, QLocale::Taiwan, 1028},
        {QLocale::Chinese, QLocale::China, 2052},
        {QLocale::Korean, QLocale::SouthKorea, 1042},
        {QLocale::German, QLocale::Germany, 1031},
        {QLocale::French, QLocale::France, 1036},
    };
    const QLocale locale = QLocale::system();
    // Language and territory must both match, so English in Canada gets 4096, not the id of en_US.
    for (const Entry& e : table)
        if (locale.language() == e.Language && locale.territory() == e.Territory)
            return e.Id;
    return 4096; // a locale without an id of its own
}

bool IsJapaneseLocale() { return UserDefaultLocaleId() == 1041; }

std::u16string ExecutableName()
{
    // Taken from the command's path, so the window's program reports its name without the "-gui"
    // ending.
    return base::CommandFilePath().filename().u16string();
}

std::u16string ExecutableFolder()
{
    return U(QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + u'/'));
}

std::u16string DocumentationURL(std::u16string_view FileName)
{
    // A variable that is set but empty counts as unset. With the program in /opt/app/bin,
    // cleanPath folds README.md's path to /opt/app/share/sonimage/README.md.
    const QString folder = qEnvironmentVariableIsEmpty("SONIMAGE_DOCS_DIR")
                               ? QCoreApplication::applicationDirPath() + QStringLiteral("/../share/sonimage")
                               : qEnvironmentVariable("SONIMAGE_DOCS_DIR");
    const QString path = QDir::cleanPath(folder + u'/' + Q(FileName));
    return U(QUrl::fromLocalFile(path).toString());
}

bool LinkTargetExists(std::u16string_view URL)
{
    const QUrl url(Q(URL));
    // A folder at the address counts as not there, because isFile accepts files only.
    return !url.isLocalFile() || QFileInfo(url.toLocalFile()).isFile();
}

std::u16string ProductPageURL() { return DocumentationURL(u"README.md"); }
std::u16string ProductPageURLJapanese() { return DocumentationURL(u"docs/README.ja.md"); }
std::u16string FfmpegSiteURL() { return u"https://ffmpeg.org/"; }
// The tag libraries are this program's own; their page is the architecture notes.
std::u16string TagLibrariesSiteURL() { return DocumentationURL(u"docs/ARCHITECTURE.md"); }

const TButtonTexts ToolBarTexts[6] = {
    {u"openButton", u"Open", u"Open Image / mp3 File", u"開く", u"画像ファイルとMP3ファイルを開く"},
    {u"updateButton", u"Update", u"Update Image", u"更新", u"タイトル画像を更新する"},
    {u"saveButton", u"Save", u"Save Title Image File", u"タイトル", u"画像ファイルを出力する"},
    {u"encodeButton", u"Encode", u"Encode to mp4", u"出力", u"画像ファイルとMP3ファイルからMP4を出力する"},
    {u"cancelButton", u"Cancel", u"Cancel Encoding", u"中止", u"出力を中止する"},
    {u"aboutButton", u"About ...", u"About this application", u"...について", u"このソフトについて"},
};

const TButtonTexts* ToolBarTextsOf(std::u16string_view Name)
{
    // Compares the characters, not the pointers; an unknown name gives nullptr, which the caller
    // has to expect.
    for (const TButtonTexts& t : ToolBarTexts)
        if (Name == t.Name)
            return &t;
    return nullptr;
}

} // namespace sonimage::app::window
