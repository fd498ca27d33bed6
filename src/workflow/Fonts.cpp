#include "workflow/Fonts.h"

#include "workflow/Settings.h"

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

QFont FontForCellHeight(const QString& Family, int CellHeight, const QPaintDevice& Device)
{
    const int wanted = std::max(CellHeight, 1);
    const double dpi = Device.logicalDpiY() > 0 ? Device.logicalDpiY() : 96.0;
    QFont font(Family);
    auto setPixels = [&](double Pixels) { font.setPointSizeF(Pixels * 72.0 / dpi); };
    auto cell = [&](double Pixels) {
        setPixels(Pixels);
        const QFontMetrics metrics(font, &Device);
        return metrics.ascent() + metrics.descent();
    };

    // Outlines scale linearly: the cell at 100 pixels gives the size whose unrounded cell is
    // exactly the height wanted, and there the rounded ascent and descent almost always add
    // up to it.
    setPixels(100.0);
    const QFontMetricsF reference(font, &Device);
    const double perPixel = (reference.ascent() + reference.descent()) / 100.0;
    const double estimate = perPixel > 0.0 ? wanted / perPixel : double(wanted);
    if (cell(estimate) == wanted)
        return font;

    // Otherwise the largest size whose cell is not taller, by bisection (the cell never
    // shrinks as the size grows).
    double lo = estimate, hi = estimate;
    while (lo > 1.0 / 64.0 && cell(lo) > wanted)
        lo /= 2.0;
    while (hi < 65536.0 && cell(hi) <= wanted)
        hi *= 2.0;
    for (int i = 0; i < 24 && hi - lo > 1.0 / 256.0; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (cell(mid) <= wanted)
            lo = mid;
        else
            hi = mid;
    }
    setPixels(lo);
    return font;
}

} // namespace sonimage::workflow
