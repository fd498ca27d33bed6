#pragma once
// The About box: logo, name and version, the product's page and the credits.
#include <QDialog>

class QLabel;
class QPushButton;

namespace sonimage::app::window {

class TClickLabel;
class TImageControl;

class TAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit TAboutDlg(QWidget* Owner = nullptr);

    TImageControl* logo;
    QLabel* nameLabel;
    QLabel* descriptionLabel;
    TClickLabel* productPageLink;
    QLabel* creditLabel;
    QLabel* ffmpegCreditLabel;
    TClickLabel* ffmpegLink;
    QLabel* tagLibrariesCreditLabel;
    TClickLabel* tagLibrariesLink;
    QPushButton* okButton;

    // The texts that depend on the version and the user's locale.
    void FillInTexts();
    // Opens the address the clicked link shows.
    void LinkClicked(QLabel* Link);
};

} // namespace sonimage::app::window
