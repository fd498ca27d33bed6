#include "app/window/Banner.h"

#include "app/window/ImageControl.h"
#include "app/window/ShellHelpers.h"
#include "imaging/QVBitmap.h"

#include <QTimer>
#include <QWidget>

#include <cmath>

namespace sonimage::app::window {

int BannerIndex = -1;

namespace {

// Each picture is a tip; its address is where the tip is explained.
std::u16string BannerAddress(int Index)
{
    switch (Index) {
    case 1: // ffmpeg's messages in the log
        return u"https://ffmpeg.org/documentation.html";
    default: // dropping files, the video sizes, the command line
        return ProductPageURL();
    }
}

} // namespace

void StartBanner(QTimer& Timer, QWidget& Panel, TImageControl& Image)
{
    Panel.show();
    Timer.setInterval(kBannerInterval);
    NextBanner(Image);
    Timer.start();
}

void NextBanner(TImageControl& Image)
{
    BannerIndex += 1;
    if (BannerIndex > 3)
        BannerIndex = 0;
    imaging::TQVBitmap picture;
    picture.PNGLoadFromResource(u"BANNER" + std::u16string(1, char16_t(u'0' + BannerIndex)));
    Image.SetPicture(BitmapToImage(picture));
}

std::u16string BannerURL() { return BannerAddress(BannerIndex < 0 ? 0 : BannerIndex); }

// Halves round to even.
void CentreBanner(QWidget& Panel, TImageControl& Image)
{
    const int left = static_cast<int>(std::nearbyint((Panel.width() - Image.width()) / 2.0));
    Image.move(left, Image.y());
}

} // namespace sonimage::app::window
