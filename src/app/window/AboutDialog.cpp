/*
 * Builds the About box as a fixed 392 by 182 layout of hand-placed labels, links and a picture.
 * The constructor creates the widgets first with provisional texts, and FillInTexts then puts in
 * the version and, for a Japanese locale, other texts. A link's text is also its target:
 * LinkClicked opens whatever the label holds, so changing the text changes where a click goes.
 */
#include "app/window/AboutDialog.h"

#include "app/window/ImageControl.h"
#include "app/window/ShellHelpers.h"
#include "imaging/QVBitmap.h"

#include <QPushButton>

#include <algorithm>

namespace sonimage::app::window {

namespace {

QFont TahomaFont(int PixelSize)
{
    // Sized in pixels like the coordinates around it, so text and layout keep their proportions
    // whatever the font DPI.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(PixelSize);
    return font;
}

template <typename Label>
Label* MakeLabel(QWidget* Parent, int X, int Y, const QString& Text)
{
    auto* label = new Label(Parent);
    label->setText(Text);
    label->move(X, Y);
    label->adjustSize();
    return label;
}

} // namespace

TAboutDlg::TAboutDlg(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("About This Program"));
    setFixedSize(392, 182);
    setFont(TahomaFont(11));
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    logo = new TImageControl(this);
    logo->setGeometry(8, 8, 128, 128);
    imaging::TQVBitmap picture;
    picture.PNGLoadFromResource(u"LOGO");
    logo->SetPicture(BitmapToImage(picture));

    // Starts empty, so adjustSize has no text to measure; the fixed size set below makes room for
    // what FillInTexts adds.
    nameLabel = MakeLabel<QLabel>(this, 152, 8, {});
    nameLabel->setFont(TahomaFont(16));
    nameLabel->resize(201, 19);
    descriptionLabel = MakeLabel<QLabel>(this, 152, 33, QStringLiteral("- MP4 Creator from MP3 and Image File -"));
    productPageLink = MakeLabel<TClickLabel>(this, 152, 52, Q(ProductPageURL()));
    creditLabel = MakeLabel<QLabel>(this, 178, 77, QStringLiteral("Credit: "));
    QFont bold = creditLabel->font();
    bold.setBold(true);
    creditLabel->setFont(bold);
    creditLabel->adjustSize();
    ffmpegCreditLabel = MakeLabel<QLabel>(this, 178, 96, QStringLiteral("-ffmpeg(LGPL)"));
    ffmpegLink = MakeLabel<TClickLabel>(this, 253, 96, Q(FfmpegSiteURL()));
    tagLibrariesCreditLabel = MakeLabel<QLabel>(this, 178, 115, QStringLiteral("-ID3v2 Library / MP4 Tag Library"));
    tagLibrariesLink = MakeLabel<TClickLabel>(this, 253, 130, Q(TagLibrariesSiteURL()));
    for (TClickLabel* link : {productPageLink, ffmpegLink, tagLibrariesLink}) {
        link->setCursor(Qt::PointingHandCursor);
        QPalette p = link->palette();
        p.setColor(QPalette::WindowText, p.color(QPalette::Link));
        link->setPalette(p);
        // link is captured by value, so each handler keeps its own label after the loop has moved
        // on.
        connect(link, &TClickLabel::Clicked, this, [this, link] { LinkClicked(link); });
    }

    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setGeometry(159, 152, 75, 25);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    FillInTexts();
}

void TAboutDlg::FillInTexts()
{
    nameLabel->setText(QStringLiteral("SONIMAGE ") + Q(GetVersionText()));
    if (IsJapaneseLocale()) {
        setWindowTitle(Q(JapaneseTexts::AboutCaption));
        productPageLink->setText(Q(ProductPageURLJapanese()));
        productPageLink->adjustSize();
    }
    // The width limit is 392 - 8 - x: 232 pixels for the product link at x 152, 131 for the two at
    // x 253. This runs after the product link's text is final, since its width depends on it.
    for (TClickLabel* link : {productPageLink, ffmpegLink, tagLibrariesLink}) {
        // A long address stops at the dialog's edge and is shown shortened; the tooltip has it whole.
        link->resize(std::min(link->width(), width() - 8 - link->x()), link->height());
        link->setToolTip(link->text());
    }
}

void TAboutDlg::LinkClicked(QLabel* Link) { OpenURL(U(Link->text())); }

} // namespace sonimage::app::window
