#pragma once
// Font faces for the title texts: the settings' face names mapped to installed faces, the
// list of faces the user chooses from, and fonts sized by their character cell.
#include <QFont>
#include <QString>
#include <QStringList>

#include <string_view>

namespace sonimage::workflow {

// The name the font list shows for the platform's default face.
inline constexpr char16_t kPlatformDefaultFontName[] = u"Default";

// Maps the default face name of the settings (and its English name "MS Gothic") to the
// first installed Japanese gothic face, so Japanese titles keep a gothic look. Call once
// after the Qt GUI application exists (FontFamilyFor does it too); later calls do nothing.
void InstallFontSubstitutions();

// The Qt family to draw a face name of the settings with: "Default" (any letter case) is the
// platform's general face; every other name is used as it stands, substitutions and Qt's
// fallback taking care of faces that are not installed.
QString FontFamilyFor(std::u16string_view FontName);

// The installed families plus "Default", sorted ignoring letter case. Needs a Qt GUI
// application.
QStringList ScreenFontNames();
// Whether FontName is in ScreenFontNames(), ignoring letter case.
bool IsScreenFontName(std::u16string_view FontName);

// A font of Family whose character cell (ascent + descent, internal leading included) is
// CellHeight pixels: the largest pixel size whose cell is not taller. Pixel sizes are whole
// numbers, so where the font's rounding of ascent and descent skips a height the cell is a
// pixel short of it. CellHeight below 1 counts as 1.
QFont FontForCellHeight(const QString& Family, int CellHeight);
// The character cell of a font: what FontForCellHeight matches.
int CellHeightOf(const QFont& Font);

} // namespace sonimage::workflow
