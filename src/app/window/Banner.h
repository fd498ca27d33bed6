#pragma once
// The rotating banner at the bottom of the main window: four embedded pictures "BANNER0" to
// "BANNER3", shown in turn every 19999 ms, each opening its own address when clicked.
#include <string>

class QTimer;
class QWidget;

namespace sonimage::app::window {

class TImageControl;

inline constexpr int kBannerInterval = 19999;

// The index of the picture shown: -1 until the banner starts, then 0 to 3.
extern int BannerIndex;

// Shows the panel, sets the timer's interval, shows the first picture and starts the timer.
void StartBanner(QTimer& Timer, QWidget& Panel, TImageControl& Image);
// Advances to the next picture (after 3 comes 0) and shows it; a picture that cannot be
// loaded leaves the image empty for that turn.
void NextBanner(TImageControl& Image);
// The address of the picture shown.
std::u16string BannerURL();
// Keeps the picture centred in its panel.
void CentreBanner(QWidget& Panel, TImageControl& Image);

} // namespace sonimage::app::window
