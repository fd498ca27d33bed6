// The fonts the title is drawn with: the default face, the names the font list shows, and a
// font chosen by the height of its character cell.
#include "settings/Fonts.h"
#include "settings/Settings.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <algorithm>

using namespace sonimage::workflow;

namespace {

TEST(Fonts, DefaultFaceIsAnInstalledJapaneseGothic)
{
    const QFont font(FontFamilyFor(kDefaultFontName));
    const QString resolved = QFontInfo(font).family();
    EXPECT_TRUE(resolved.contains(QStringLiteral("Gothic"), Qt::CaseInsensitive) ||
                resolved.contains(QStringLiteral("CJK"), Qt::CaseInsensitive))
        << resolved.toStdString();
    const QFontMetrics metrics(font);
    for (char32_t c : {U'夜', U'明', U'け', U'の', U'歌', U'ゴ'})
        EXPECT_TRUE(metrics.inFontUcs4(c)) << resolved.toStdString() << " lacks U+" << std::hex << uint32_t(c);

    const QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    EXPECT_EQ(FontFamilyFor(u"Default"), general);
    EXPECT_EQ(FontFamilyFor(u"dEFAULT"), general);
    EXPECT_EQ(FontFamilyFor(u"DejaVu Serif"), QStringLiteral("DejaVu Serif"));

    const QStringList names = ScreenFontNames();
    EXPECT_TRUE(names.contains(QStringLiteral("Default")));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    }));
}

TEST(Fonts, CellHeightIsAscentPlusDescent)
{
    for (const char* name : {"IPAGothic", "DejaVu Sans", "DejaVu Serif"}) {
        const QString family = QString::fromLatin1(name);
        auto cellAt = [&](int pixels) {
            QFont f(family);
            f.setPixelSize(pixels);
            return CellHeightOf(f);
        };
        int exact = 0;
        for (int height : {8, 13, 21, 24, 32, 43, 51, 64, 99, 128, 180}) {
            const QFont font = FontForCellHeight(family, height);
            const QFontMetrics metrics(font);
            const int cell = metrics.ascent() + metrics.descent();
            // Equal wherever a whole pixel size gives that cell; otherwise the largest below.
            bool reachable = false;
            for (int p = 1; p <= 2 * height && !reachable; ++p)
                reachable = cellAt(p) == height;
            if (reachable) {
                EXPECT_EQ(cell, height) << name;
                ++exact;
            } else {
                EXPECT_LT(cell, height) << name;
                EXPECT_GT(cellAt(font.pixelSize() + 1), height) << name;
            }
        }
        EXPECT_GE(exact, 8) << name;
        // Not the em height: these faces' cells are taller than their em.
        EXPECT_LT(FontForCellHeight(family, 64).pixelSize(), 64) << name;
    }
}

} // namespace
