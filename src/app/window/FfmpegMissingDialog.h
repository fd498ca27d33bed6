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

    TImageControl* warningIcon;
    QLabel* missingLabel;
    QLabel* placeLabel;
    QLabel* versionLabel;
    QPushButton* browseButton;
    QPushButton* okButton;

    // The texts that depend on the executable's name and the user's locale.
    void FillInTexts();
    // Fills in the version and shows the dialog modally.
    int Execute(const std::u16string& AVer);
    // Fills in the version only (Execute without showing).
    void SetVersion(const std::u16string& AVer);
    // Opens the program's folder in the file manager; the dialog stays open.
    void BrowseClicked();
};

} // namespace sonimage::app::window
