/*
 * Draws and rotates the banner's tips. NextBanner, which StartBanner calls for the first tip,
 * advances the shared BannerIndex and hands the image control a picture from BannerPicture, which
 * loads the tip's sign and draws the words of BannerHint beside it. BannerURL reads the same
 * index, so the address follows the tip on show. The picture is drawn afresh on each change.
 */
#include "app/window/Banner.h"

#include "app/cli/Usage.h"
#include "app/window/ImageControl.h"
#include "app/window/ShellHelpers.h"
#include "imaging/QVBitmap.h"
#include "settings/Settings.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <iterator>

namespace sonimage::app::window {

int BannerIndex = -1;

namespace {

// Each tip's address is where the tip is explained.
std::u16string BannerAddress(int Index)
{
    switch (Index) {
    case 1: // ffmpeg's messages in the log
        return u"https://ffmpeg.org/documentation.html";
    default: // dropping files, the video sizes, the command line
        return ProductPageURL();
    }
}

QString CountInWords(int Count)
{
    static const char* const words[] = {"No",  "One", "Two",  "Three",  "Four",   "Five",
                                        "Six", "Seven", "Eight", "Nine", "Ten", "Eleven", "Twelve"};
    // 0 to 12 have words; a negative count, or 13 and more, falls back to digits.
    return Count >= 0 && Count < int(std::size(words)) ? QString::fromLatin1(words[Count]) : QString::number(Count);
}

// "sonimage album": the first two words of the album command's synopsis.
QString AlbumCommand()
{
    const cli::TCommandUsage* usage = cli::FindCommandUsage("album");
    // The fixed text is used when the lookup finds no album command; section keeps fields 0 and 1
    // between spaces, so "sonimage album" stays whole.
    const QString synopsis = QString::fromUtf8(usage ? usage->Synopsis : "sonimage album");
    return synopsis.section(u' ', 0, 1);
}

// The tip's layout: the words start 14 pixels right of the sign and keep 12 from the right
// edge; the heading is bold, the line below it regular, each made smaller until it fits.
constexpr int kTextLeft = 78;
// 600 - 78 - 12 = 510 pixels for the heading and for the line below it.
constexpr int kTextRoom = kBannerWidth - kTextLeft - 12;
constexpr QRgb kGround = 0xFFF4F4F4;
constexpr QRgb kHeadingInk = 0xFF222222;
constexpr QRgb kLineInk = 0xFF555555;

QFont BannerFont(const char* Family, int PixelSize, bool Bold)
{
    QFont font(QString::fromLatin1(Family));
    font.setPixelSize(PixelSize);
    font.setBold(Bold);
    font.setStyleHint(QByteArray(Family).contains("Mono") ? QFont::Monospace : QFont::SansSerif);
    return font;
}

} // namespace

TBannerHint BannerHint(int Index)
{
    switch (Index) {
    case 0:
        return {QStringLiteral("Drop a song and a picture on the preview"),
                {{QStringLiteral("The song's tags fill in title, artist and comment; the picture is fitted to the "
                                 "video.")}}};
    case 1:
        return {QStringLiteral("Ctrl+click the preview to show the log"),
                {{QStringLiteral("ffmpeg's own messages appear below the picture. Ctrl+click again to hide them.")}}};
    case 2: {
        QStringList sizes;
        for (const workflow::TVideoSize& size : workflow::VideoSizes)
            sizes << QString::number(size.Width) + u'x' + QString::number(size.Height);
        return {CountInWords(workflow::kVideoSizeCount) + QStringLiteral(" video sizes in the Video Size list"),
                {{sizes.join(QStringLiteral(" \u00B7 ")), true}}};
    }
    default:
        return {QStringLiteral("Encode a whole album from a terminal"),
                {{QStringLiteral("Run  ")},
                 {AlbumCommand() + QStringLiteral(" *.mp3"), true},
                 {QStringLiteral("  in its folder: one video, a chapter per song.")}}};
    }
}

QImage BannerPicture(int Index)
{
    QImage picture(kBannerWidth, kBannerHeight, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the ground is filled before anything is drawn.
    picture.fill(kGround);
    imaging::TQVBitmap sign;
    // The digit is made by adding to '0', so this naming works for indexes 0 to 9; 2 gives
    // "BANNER2".
    sign.PNGLoadFromResource(u"BANNER" + std::u16string(1, char16_t(u'0' + Index)));
    const QImage tile = BitmapToImage(sign);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (!tile.isNull()) {
        painter.drawImage(0, 0, tile);
        // A thin rule in the sign's colour under the words ties the two halves together.
        painter.fillRect(tile.width(), kBannerHeight - 3, kBannerWidth - tile.width(), 3, tile.pixelColor(1, 1));
    }

    const TBannerHint hint = BannerHint(Index);
    int size = 19;
    QFont heading = BannerFont("DejaVu Sans", size, true);
    // Stops at 8 pixels even if the heading is still too wide; it would then run past the right
    // margin.
    while (size > 8 && QFontMetrics(heading).horizontalAdvance(hint.Heading) > kTextRoom)
        heading = BannerFont("DejaVu Sans", --size, true);
    painter.setFont(heading);
    painter.setPen(QColor::fromRgb(kHeadingInk));
    // drawText takes the baseline, so the ascent is added to keep the top of the line at y 9,
    // whatever size was chosen.
    painter.drawText(kTextLeft, 9 + QFontMetrics(heading).ascent(), hint.Heading);

    QFont regular, mono;
    int width = 0;
    // Both faces shrink together so that the pieces match in size. When not even 8 pixels fits,
    // the loop ends with the 8-pixel fonts still set and the line is drawn with them.
    for (size = 13; size >= 8; --size) {
        regular = BannerFont("DejaVu Sans", size, false);
        mono = BannerFont("DejaVu Sans Mono", size, true);
        width = 0;
        for (const TBannerPiece& piece : hint.Line)
            width += QFontMetrics(piece.Command ? mono : regular).horizontalAdvance(piece.Text);
        if (width <= kTextRoom)
            break;
    }
    int x = kTextLeft;
    const int baseline = 38 + QFontMetrics(regular).ascent();
    for (const TBannerPiece& piece : hint.Line) {
        const QFont& font = piece.Command ? mono : regular;
        painter.setFont(font);
        painter.setPen(QColor::fromRgb(piece.Command ? kHeadingInk : kLineInk));
        painter.drawText(x, baseline, piece.Text);
        x += QFontMetrics(font).horizontalAdvance(piece.Text);
    }
    return picture;
}

void StartBanner(QTimer& Timer, QWidget& Panel, TImageControl& Image)
{
    Panel.show();
    Timer.setInterval(kBannerInterval);
    // Moves the index from -1 to 0 on the first start; a later start goes on to the next tip.
    NextBanner(Image);
    Timer.start();
}

void NextBanner(TImageControl& Image)
{
    // The index is settled before the picture is made: 3 becomes 4, which wraps to 0.
    BannerIndex += 1;
    if (BannerIndex >= kBannerCount)
        BannerIndex = 0;
    Image.SetPicture(BannerPicture(BannerIndex));
}

std::u16string BannerURL() { return BannerAddress(BannerIndex < 0 ? 0 : BannerIndex); }

// Halves round to even.
void CentreBanner(QWidget& Panel, TImageControl& Image)
{
    // Dividing by 2.0 keeps the half for the rounding: 5 spare pixels give 2.5 and left 2, 7 give
    // 3.5 and left 4. A panel narrower than the image gives a negative left, so both sides are cut
    // about alike.
    const int left = static_cast<int>(std::nearbyint((Panel.width() - Image.width()) / 2.0));
    Image.move(left, Image.y());
}

} // namespace sonimage::app::window
