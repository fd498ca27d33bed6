#pragma once
// The dialog shown when Encode finds no ffmpeg: where to put it, the version the program was
// tried with, and a button that opens the program's folder.
#include <QDialog>

#include <string>

class QLabel;
class QPushButton;

namespace sonimage::app::window {

class TImageControl;

class TFrmFFMPEG : public QDialog {
    Q_OBJECT
public:
    explicit TFrmFFMPEG(QWidget* Owner = nullptr);

    TImageControl* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QPushButton* Button1;
    QPushButton* Button2;

    void FormCreate();
    // Fills in the version and shows the dialog modally.
    int Execute(const std::u16string& AVer);
    // Fills in the version only (Execute without showing).
    void SetVersion(const std::u16string& AVer);
    // Opens the program's folder in the file manager; the dialog stays open.
    void Button1Click();
};

} // namespace sonimage::app::window
