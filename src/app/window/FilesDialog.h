#pragma once
// The Files dialog: the picture and the MP3 paths, each with a Browse button.
#include <QDialog>

#include <string>

class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sonimage::app::window {

class TFilesDlg : public QDialog {
    Q_OBJECT
public:
    explicit TFilesDlg(QWidget* Owner = nullptr);

    QLabel* pictureLabel;
    QLineEdit* pictureEdit;
    QLabel* audioLabel;
    QLineEdit* audioEdit;
    QPushButton* browsePictureButton;
    QPushButton* browseAudioButton;
    QPushButton* okButton;
    QPushButton* cancelButton;
    // Made on first use; both list the types a drop takes too.
    QFileDialog& openPictureDialog();
    QFileDialog& openAudioDialog();

    // Shows both paths for editing; on OK takes them as typed (nothing checks that the
    // files exist) and returns true; otherwise leaves both unchanged and returns false.
    bool Execute(std::u16string& AudioFile, std::u16string& PictureFile);
    void BrowsePictureClicked();
    void BrowseAudioClicked();

private:
    QFileDialog* FOpenPictureDialog = nullptr;
    QFileDialog* FOpenAudioDialog = nullptr;
};

} // namespace sonimage::app::window
