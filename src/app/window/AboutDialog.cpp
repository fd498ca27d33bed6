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
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(QStringLiteral("About This Program"));
    setFixedSize(392, 182);
    setFont(TahomaFont(11));
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    Image1 = new TImageControl(this);
    Image1->setGeometry(8, 8, 128, 128);
    imaging::TQVBitmap logo;
    logo.PNGLoadFromResource(u"LOGO");
    Image1->SetPicture(BitmapToImage(logo));

    Label1 = MakeLabel<QLabel>(this, 152, 8, {});
    Label1->setFont(TahomaFont(16));
    Label1->resize(201, 19);
    Label2 = MakeLabel<QLabel>(this, 152, 33, QStringLiteral("- MP4 Creator from MP3 and Image File -"));
    Label3 = MakeLabel<TClickLabel>(this, 152, 52, Q(ProductPageURL()));
    Label4 = MakeLabel<QLabel>(this, 178, 77, QStringLiteral("Credit: "));
    QFont bold = Label4->font();
    bold.setBold(true);
    Label4->setFont(bold);
    Label4->adjustSize();
    Label5 = MakeLabel<QLabel>(this, 178, 96, QStringLiteral("-ffmpeg(LGPL)"));
    Label6 = MakeLabel<TClickLabel>(this, 253, 96, Q(FfmpegSiteURL()));
    Label7 = MakeLabel<QLabel>(this, 178, 115, QStringLiteral("-ID3v2 Library / MP4 Tag Library"));
    Label8 = MakeLabel<TClickLabel>(this, 253, 130, Q(TagLibrariesSiteURL()));
    for (TClickLabel* link : {Label3, Label6, Label8}) {
        link->setCursor(Qt::PointingHandCursor);
        QPalette p = link->palette();
        p.setColor(QPalette::WindowText, p.color(QPalette::Link));
        link->setPalette(p);
        connect(link, &TClickLabel::Clicked, this, [this, link] { LabelXClick(link); });
    }

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(159, 152, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    FormCreate();
}

void TAboutDlg::FormCreate()
{
    Label1->setText(QStringLiteral("SONIMAGE ") + Q(GetVersionText()));
    if (IsJapaneseLocale()) {
        setWindowTitle(Q(JapaneseTexts::AboutCaption));
        Label3->setText(Q(ProductPageURLJapanese()));
        Label3->adjustSize();
    }
    for (QLabel* link : {static_cast<QLabel*>(Label3), static_cast<QLabel*>(Label6), static_cast<QLabel*>(Label8)}) {
        // A long address stops at the dialog's edge and is shown shortened; the tooltip has it whole.
        link->resize(std::min(link->width(), width() - 8 - link->x()), link->height());
        link->setToolTip(link->text());
    }
}

void TAboutDlg::LabelXClick(QLabel* Sender) { OpenURL(U(Sender->text())); }

} // namespace sonimage::app::window
