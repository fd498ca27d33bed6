/*
 * Lets the user type or browse for the picture and audio paths. The line edits hold the working
 * copy: Execute fills them from the caller's strings, the Browse buttons overwrite them, and only
 * OK copies them back. The two file dialogs are made on first use and then kept.
 */
#include "app/window/FilesDialog.h"

#include "app/window/ControlPlacement.h"
#include "app/window/ShellHelpers.h"
#include "settings/MediaTypes.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace sonimage::app::window {

namespace {

QStringList NameFilters(workflow::MediaKind Kind)
{
    QStringList filters;
    for (const std::string& filter : workflow::DialogFilters(Kind))
        filters << QString::fromStdString(filter);
    return filters;
}

} // namespace

TFilesDlg::TFilesDlg(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("filesDialog"));
    setWindowTitle(QStringLiteral("Files"));
    // A fixed dialog border with the system menu only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(667, 109);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    auto* place = new TControlPlacement(this, QSize(667, 109));
    auto label = [this](int X, int Y, const QString& Text) {
        auto* l = new QLabel(Text, this);
        l->move(X, Y);
        l->adjustSize();
        return l;
    };
    // Only records the button's rectangle; Apply below sets it, so a button added after that call
    // would stay unplaced until the next one.
    auto button = [this, place](QRect R, unsigned Anchors, const QString& Text) {
        auto* b = new QPushButton(Text, this);
        place->Anchor(b, R, Anchors);
        return b;
    };
    pictureLabel = label(16, 11, QStringLiteral("BgBitmap:"));
    pictureEdit = new QLineEdit(this);
    place->Anchor(pictureEdit, QRect(71, 8, 508, 21), akLeftTopRight);
    audioLabel = label(16, 40, QStringLiteral("MP3File:"));
    audioEdit = new QLineEdit(this);
    place->Anchor(audioEdit, QRect(71, 37, 508, 21), akLeftTopRight);
    browsePictureButton = button(QRect(585, 6, 75, 25), akRightTop, QStringLiteral("Browse"));
    browseAudioButton = button(QRect(585, 35, 75, 25), akRightTop, QStringLiteral("Browse"));
    // Anchored right and bottom: the gap of 667 - 579 = 88 gives back x 504 at the design size,
    // which is also the dialog's fixed size.
    okButton = button(QRect(504, 76, 75, 25), akRight | akBottom, QStringLiteral("OK"));
    cancelButton = button(QRect(584, 76, 75, 25), akRight | akBottom, QStringLiteral("Cancel"));
    okButton->setDefault(true);
    place->Apply();
    connect(browsePictureButton, &QPushButton::clicked, this, [this] { BrowsePictureClicked(); });
    connect(browseAudioButton, &QPushButton::clicked, this, [this] { BrowseAudioClicked(); });
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

QFileDialog& TFilesDlg::openPictureDialog()
{
    // Made once and owned by this dialog as its child, so later calls reopen the same object with
    // its state.
    if (!FOpenPictureDialog) {
        FOpenPictureDialog = new QFileDialog(this, QStringLiteral("BgBitmap Open"));
        FOpenPictureDialog->setFileMode(QFileDialog::ExistingFile);
        FOpenPictureDialog->setNameFilters(NameFilters(workflow::MediaKind::Picture));
    }
    return *FOpenPictureDialog;
}

QFileDialog& TFilesDlg::openAudioDialog()
{
    if (!FOpenAudioDialog) {
        FOpenAudioDialog = new QFileDialog(this, QStringLiteral("MP3File Open"));
        FOpenAudioDialog->setFileMode(QFileDialog::ExistingFile);
        // The extra filter lets a file with another extension be picked as audio.
        FOpenAudioDialog->setNameFilters(NameFilters(workflow::MediaKind::Audio) << QStringLiteral("All files (*)"));
    }
    return *FOpenAudioDialog;
}

bool TFilesDlg::Execute(std::u16string& AudioFile, std::u16string& PictureFile)
{
    // Set on each call, so edits left by a cancelled run do not come back.
    audioEdit->setText(Q(AudioFile));
    pictureEdit->setText(Q(PictureFile));
    if (exec() != QDialog::Accepted)
        return false;
    AudioFile = U(audioEdit->text());
    PictureFile = U(pictureEdit->text());
    return true;
}

namespace {

void Browse(QFileDialog& Dialog, QLineEdit& Edit)
{
    // Cancelling leaves the edit as it was. The list is checked because first() needs at least one
    // entry.
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return;
    // Qt gives paths with forward slashes; on Windows C:/a.mp3 is shown as C:\a.mp3.
    Edit.setText(QDir::toNativeSeparators(Dialog.selectedFiles().first()));
}

} // namespace

void TFilesDlg::BrowsePictureClicked() { Browse(openPictureDialog(), *pictureEdit); }
void TFilesDlg::BrowseAudioClicked() { Browse(openAudioDialog(), *audioEdit); }

} // namespace sonimage::app::window
