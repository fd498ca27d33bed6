#include "app/window/FfmpegMissingDialog.h"

#include "app/window/ImageControl.h"
#include "app/window/ShellHelpers.h"
#include "imaging/QVBitmap.h"

#include <QLabel>
#include <QPushButton>

namespace sonimage::app::window {

TFrmFFMPEG::TFrmFFMPEG(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("FrmFFMPEG"));
    setWindowTitle(QStringLiteral("Can't find ffmpeg.exe"));
    setFixedSize(396, 117);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    Image1 = new TImageControl(this);
    Image1->setGeometry(20, 11, 40, 40);
    imaging::TQVBitmap warning;
    warning.PNGLoadFromResource(u"WARNING");
    Image1->SetPicture(BitmapToImage(warning));

    auto label = [this](int Y, const QString& Text) {
        auto* l = new QLabel(Text, this);
        l->move(76, Y);
        l->adjustSize();
        return l;
    };
    Label1 = label(16, QStringLiteral("Can't find ffmpeg.exe."));
    Label2 = label(35, QStringLiteral("Please set ffmpeg.exe at same folder."));
    Label3 = label(54, QStringLiteral("Please set ffmpeg.exe at same folder."));

    Button1 = new QPushButton(QStringLiteral("Browse"), this);
    Button1->setGeometry(124, 84, 75, 25);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    Button2 = new QPushButton(QStringLiteral("OK"), this);
    Button2->setGeometry(205, 84, 75, 25);
    Button2->setDefault(true);
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);

    FormCreate();
}

void TFrmFFMPEG::FormCreate()
{
    const QString name = Q(ExecutableName());
    if (IsJapaneseLocale()) {
        setWindowTitle(Q(JapaneseTexts::FfmpegCaption));
        Label1->setText(Q(JapaneseTexts::FfmpegCaption));
        Label2->setText(name + Q(JapaneseTexts::FfmpegLabel2Suffix));
    } else {
        Label2->setText(QStringLiteral("Please set ffmpegexe at same Folder of ") + name);
    }
    Label1->adjustSize();
    Label2->adjustSize();
}

void TFrmFFMPEG::SetVersion(const std::u16string& AVer)
{
    if (IsJapaneseLocale())
        Label3->setText(Q(JapaneseTexts::FfmpegLabel3Prefix) + Q(AVer) + Q(JapaneseTexts::FfmpegLabel3Suffix));
    else
        Label3->setText(QStringLiteral("It has been confirmed by ffmpeg ") + Q(AVer));
    Label3->adjustSize();
}

int TFrmFFMPEG::Execute(const std::u16string& AVer)
{
    SetVersion(AVer);
    return exec();
}

void TFrmFFMPEG::Button1Click() { OpenURL(ExecutableFolder()); }

} // namespace sonimage::app::window
