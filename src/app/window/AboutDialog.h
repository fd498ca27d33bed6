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

    TImageControl* Image1;
    QLabel* Label1;
    QLabel* Label2;
    TClickLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    TClickLabel* Label6;
    QLabel* Label7;
    TClickLabel* Label8;
    QPushButton* Button1;

    void FormCreate();
    // Opens the address the clicked label shows.
    void LabelXClick(QLabel* Sender);
};

} // namespace sonimage::app::window
