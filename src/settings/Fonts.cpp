#include "settings/Fonts.h"

#include "settings/Settings.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <stdexcept>

namespace sonimage::workflow {
namespace {

QString ToQString(std::u16string_view Text)
{
    return QString::fromUtf16(Text.data(), qsizetype(Text.size()));
}

void RequireGuiApplication()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::logic_error("the font list needs a Qt GUI application");
}

// Japanese gothic faces Debian and other systems install, the closest to MS Gothic first.
const char* const kGothicFaces[] = {
    "IPAGothic",        "IPAexGothic",    "Noto Sans Mono CJK JP", "Noto Sans CJK JP",
    "Source Han Sans JP", "TakaoGothic",  "VL Gothic",             "Droid Sans Japanese",
    "Droid Sans Fallback",
};

} // namespace

void InstallFontSubstitutions()
{
    RequireGuiApplication();
    static bool installed = false;
    if (installed)
        return;
    installed = true;

    const QStringList families = QFontDatabase::families();
    QStringList gothic;
    for (const char* face : kGothicFaces) {
        const QString name = QString::fromLatin1(face);
        if (families.contains(name, Qt::CaseInsensitive))
            gothic << name;
    }
    if (gothic.isEmpty())
        return; // Qt's own fallback then finds whatever draws Japanese
    QFont::insertSubstitutions(ToQString(kDefaultFontName), gothic);
    QFont::insertSubstitutions(QStringLiteral("MS Gothic"), gothic);
}

QString FontFamilyFor(std::u16string_view FontName)
{
    InstallFontSubstitutions(); // a face that forgot to install them still draws gothic titles
    const QString name = ToQString(FontName);
    if (name.compare(ToQString(kPlatformDefaultFontName), Qt::CaseInsensitive) == 0)
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return name;
}

QStringList ScreenFontNames()
{
    RequireGuiApplication();
    QStringList names = QFontDatabase::families();
    names << ToQString(kPlatformDefaultFontName);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

bool IsScreenFontName(std::u16string_view FontName)
{
    return ScreenFontNames().contains(ToQString(FontName), Qt::CaseInsensitive);
}

int CellHeightOf(const QFont& Font)
{
    const QFontMetrics metrics(Font);
    return metrics.ascent() + metrics.descent();
}

QFont FontForCellHeight(const QString& Family, int CellHeight)
{
    const int wanted = std::max(CellHeight, 1);
    QFont font(Family);
    auto cell = [&](int Pixels) {
        font.setPixelSize(Pixels);
        return CellHeightOf(font);
    };
    // Outlines scale linearly, so the cell at 100 pixels gives the size to start from; the
    // rounding of ascent and descent then moves it by a pixel or two at most.
    font.setPixelSize(100);
    const QFontMetricsF reference(font);
    const double perPixel = (reference.ascent() + reference.descent()) / 100.0;
    int pixels = std::clamp(int(perPixel > 0.0 ? wanted / perPixel : wanted), 1, wanted);
    while (pixels > 1 && cell(pixels) > wanted)
        --pixels;
    while (pixels < 4 * wanted && cell(pixels + 1) <= wanted)
        ++pixels;
    font.setPixelSize(pixels);
    return font;
}

} // namespace sonimage::workflow
