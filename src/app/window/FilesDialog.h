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

    QLabel* Label5;
    QLineEdit* Edit5; // the picture
    QLabel* Label4;
    QLineEdit* Edit4; // the MP3
    QPushButton* Button5;
    QPushButton* Button4;
    QPushButton* Button3; // OK
    QPushButton* Button2; // Cancel
    // Made on first use.
    QFileDialog& OpenPictureDialog5();
    QFileDialog& OpenDialog4();

    // Shows both paths for editing; on OK takes them as typed (nothing checks that the
    // files exist) and returns true; otherwise leaves both unchanged and returns false.
    bool Execute(std::u16string& Edit4Text, std::u16string& Edit5Text);
    void Button5Click();
    void Button4Click();

private:
    QFileDialog* FOpenPictureDialog5 = nullptr;
    QFileDialog* FOpenDialog4 = nullptr;
};

} // namespace sonimage::app::window
