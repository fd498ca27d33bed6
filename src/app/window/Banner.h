#pragma once
// The rotating banner at the bottom of the main window: four tips, shown in turn every
// 19999 ms, each opening its own address when clicked. Each tip is its sign, the embedded
// picture "BANNER0" to "BANNER3", with its words drawn beside it at run time from the tables
// the lists and the command line use, so they always describe the program as it is.
#include <QImage>
#include <QString>

#include <string>
#include <vector>

class QTimer;
class QWidget;

namespace sonimage::app::window {

class TImageControl;

inline constexpr int kBannerInterval = 19999;
inline constexpr int kBannerCount = 4;
inline constexpr int kBannerWidth = 600;
inline constexpr int kBannerHeight = 64;

// The index of the tip shown: -1 until the banner starts, then 0 to 3.
extern int BannerIndex;

// A tip's words: a heading, and below it a line of pieces, commands in a monospaced face.
struct TBannerPiece {
    QString Text;
    bool Command = false;
};
struct TBannerHint {
    QString Heading;
    std::vector<TBannerPiece> Line;
};
TBannerHint BannerHint(int Index);
// The tip's picture, kBannerWidth × kBannerHeight: its sign, its words and a rule in the
// sign's colour; without its sign (a picture that cannot be loaded), the words alone.
QImage BannerPicture(int Index);

// Shows the panel, sets the timer's interval, shows the first tip and starts the timer.
void StartBanner(QTimer& Timer, QWidget& Panel, TImageControl& Image);
// Advances to the next tip (after 3 comes 0) and shows it.
void NextBanner(TImageControl& Image);
// The address of the tip shown.
std::u16string BannerURL();
// Keeps the picture centred in its panel.
void CentreBanner(QWidget& Panel, TImageControl& Image);

} // namespace sonimage::app::window
