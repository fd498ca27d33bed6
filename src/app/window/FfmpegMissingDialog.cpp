/*
 * Builds and shows the modal notice that ffmpeg is missing. The constructor places the controls
 * and calls FillInTexts for the texts that depend on the program's name and the locale. The
 * version comes from the caller, so Execute passes it through SetVersion before the dialog opens.
 */
#include "app/window/FfmpegMissingDialog.h"

#include "app/window/ImageControl.h"
#include "app/window/ShellHelpers.h"
#include "imaging/QVBitmap.h"

#include <QLabel>
#include <QPushButton>

namespace sonimage::app::window {

TFrmFFMPEG::TFrmFFMPEG(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("ffmpegMissingDialog"));
    setWindowTitle(QStringLiteral("Can't find ffmpeg.exe"));
    setFixedSize(396, 117);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    warningIcon = new TImageControl(this);
    warningIcon->setGeometry(20, 11, 40, 40);
    imaging::TQVBitmap warning;
    warning.PNGLoadFromResource(u"WARNING");
    warningIcon->SetPicture(BitmapToImage(warning));

    auto label = [this](int Y, const QString& Text) {
        auto* l = new QLabel(Text, this);
        l->move(76, Y);
        l->adjustSize();
        return l;
    };
    missingLabel = label(16, QStringLiteral("Can't find ffmpeg.exe."));
    placeLabel = label(35, QStringLiteral("Please set ffmpeg.exe at same folder."));
    // Holds this text only until SetVersion runs; FillInTexts leaves this label alone.
    versionLabel = label(54, QStringLiteral("Please set ffmpeg.exe at same folder."));

    browseButton = new QPushButton(QStringLiteral("Browse"), this);
    browseButton->setGeometry(124, 84, 75, 25);
    connect(browseButton, &QPushButton::clicked, this, [this] { BrowseClicked(); });
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setGeometry(205, 84, 75, 25);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    // Needs the labels above, whose pointers are unset until they are created.
    FillInTexts();
}

void TFrmFFMPEG::FillInTexts()
{
    const QString name = Q(ExecutableName());
    if (IsJapaneseLocale()) {
        setWindowTitle(Q(JapaneseTexts::FfmpegCaption));
        missingLabel->setText(Q(JapaneseTexts::FfmpegCaption));
        placeLabel->setText(name + Q(JapaneseTexts::FfmpegPlaceSuffix));
    } else {
        placeLabel->setText(QStringLiteral("Please set ffmpegexe at same Folder of ") + name);
    }
    // The labels are placed without a layout, so they keep their old size after setText and a
    // longer text would be cut off.
    missingLabel->adjustSize();
    placeLabel->adjustSize();
}

void TFrmFFMPEG::SetVersion(const std::u16string& AVer)
{
    // Japanese puts the version between a prefix and a suffix; English has it at the end.
    if (IsJapaneseLocale())
        versionLabel->setText(Q(JapaneseTexts::FfmpegVersionPrefix) + Q(AVer) +
                              Q(JapaneseTexts::FfmpegVersionSuffix));
    else
        versionLabel->setText(QStringLiteral("It has been confirmed by ffmpeg ") + Q(AVer));
    versionLabel->adjustSize();
}

int TFrmFFMPEG::Execute(const std::u16string& AVer)
{
    SetVersion(AVer);
    // Blocks until the dialog is closed: OK returns QDialog::Accepted, Escape or the close button
    // QDialog::Rejected.
    return exec();
}

void TFrmFFMPEG::BrowseClicked() { OpenURL(ExecutableFolder()); }

} // namespace sonimage::app::window
