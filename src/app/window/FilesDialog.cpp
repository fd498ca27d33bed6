#include "app/window/FilesDialog.h"

#include "app/window/ControlPlacement.h"
#include "app/window/ShellHelpers.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace sonimage::app::window {

TFilesDlg::TFilesDlg(QWidget* Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("FilesDlg"));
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
    auto button = [this, place](QRect R, unsigned Anchors, const QString& Text) {
        auto* b = new QPushButton(Text, this);
        place->Anchor(b, R, Anchors);
        return b;
    };
    Label5 = label(16, 11, QStringLiteral("BgBitmap:"));
    Edit5 = new QLineEdit(this);
    place->Anchor(Edit5, QRect(71, 8, 508, 21), akLeftTopRight);
    Label4 = label(16, 40, QStringLiteral("MP3File:"));
    Edit4 = new QLineEdit(this);
    place->Anchor(Edit4, QRect(71, 37, 508, 21), akLeftTopRight);
    Button5 = button(QRect(585, 6, 75, 25), akRightTop, QStringLiteral("Browse"));
    Button4 = button(QRect(585, 35, 75, 25), akRightTop, QStringLiteral("Browse"));
    Button3 = button(QRect(504, 76, 75, 25), akRight | akBottom, QStringLiteral("OK"));
    Button2 = button(QRect(584, 76, 75, 25), akRight | akBottom, QStringLiteral("Cancel"));
    Button3->setDefault(true);
    place->Apply();
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button3, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

QFileDialog& TFilesDlg::OpenPictureDialog5()
{
    if (!FOpenPictureDialog5) {
        FOpenPictureDialog5 = new QFileDialog(this, QStringLiteral("BgBitmap Open"));
        FOpenPictureDialog5->setFileMode(QFileDialog::ExistingFile);
        FOpenPictureDialog5->setNameFilters(
            {QStringLiteral("All pictures (*.jpg *.jpeg *.png *.bmp *.tga *.psd *.webp)"),
             QStringLiteral("JPEG Image File (*.jpg *.jpeg)"), QStringLiteral("Portable Network Graphics (*.png)"),
             QStringLiteral("Bitmaps (*.bmp)"), QStringLiteral("TGA Image File (*.tga)"),
             QStringLiteral("Photoshop Image File (*.psd)"), QStringLiteral("WebP Image File (*.webp)")});
    }
    return *FOpenPictureDialog5;
}

QFileDialog& TFilesDlg::OpenDialog4()
{
    if (!FOpenDialog4) {
        FOpenDialog4 = new QFileDialog(this, QStringLiteral("MP3File Open"));
        FOpenDialog4->setFileMode(QFileDialog::ExistingFile);
    }
    return *FOpenDialog4;
}

bool TFilesDlg::Execute(std::u16string& Edit4Text, std::u16string& Edit5Text)
{
    Edit4->setText(Q(Edit4Text));
    Edit5->setText(Q(Edit5Text));
    if (exec() != QDialog::Accepted)
        return false;
    Edit4Text = U(Edit4->text());
    Edit5Text = U(Edit5->text());
    return true;
}

namespace {

void Browse(QFileDialog& Dialog, QLineEdit& Edit)
{
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return;
    Edit.setText(QDir::toNativeSeparators(Dialog.selectedFiles().first()));
}

} // namespace

void TFilesDlg::Button5Click() { Browse(OpenPictureDialog5(), *Edit5); }
void TFilesDlg::Button4Click() { Browse(OpenDialog4(), *Edit4); }

} // namespace sonimage::app::window
