#pragma once
// The main window: tool bar, the three texts, font and size lists, progress, the preview that
// takes dropped files, the log and the banner; it holds the title picture's three bitmaps.
#include "imaging/QVBitmap.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QTimer;

namespace sonimage::controls {
class TFlatBtnVCL;
}
namespace sonimage::workflow {
class EncodingJob;
struct EncodingJobResult;
} // namespace sonimage::workflow

namespace sonimage::app::window {

class TAboutDlg;
class TClickLabel;
class TFilesDlg;
class TFontComboBox;
class TFrmFFMPEG;
class TImageControl;

class TFrmMain : public QWidget {
    Q_OBJECT
public:
    explicit TFrmMain(QWidget* Parent = nullptr);
    ~TFrmMain() override;

    // Where errors of the commands go; a message box unless replaced (tests record them).
    static std::function<void(QWidget* Owner, const QString& Message)> ShowError;

    // Components.
    controls::TFlatBtnVCL* FlatBtnVCLOpen;
    controls::TFlatBtnVCL* FlatBtnVCLUpdate;
    controls::TFlatBtnVCL* FlatBtnVCLSave;
    controls::TFlatBtnVCL* FlatBtnVCLEncode;
    controls::TFlatBtnVCL* FlatBtnVCLTerminate;
    controls::TFlatBtnVCL* FlatBtnVCLAbout;
    QFrame* Panel0;
    QFrame* Panel1;
    QFrame* Panel3;
    QFrame* Panel2;
    QLabel* LbApp;
    QLabel* LbVersion;
    TClickLabel* LbURL;
    QLabel* LbQuorvelProject;
    QGroupBox* GroupBox1;
    QLabel* Label2;
    QLineEdit* Edit2;
    QLabel* Label1;
    QPlainTextEdit* Memo1;
    QLabel* Label3;
    QLineEdit* Edit3;
    QLabel* Label4;
    TFontComboBox* ComboBox1;
    QLabel* Label5;
    QComboBox* ComboBox2;
    // How the picture fills the frame, and the colour of the texts, beneath the size.
    QLabel* LabelFit;
    QComboBox* ComboBoxFit;
    QLabel* LabelTextColour;
    QComboBox* ComboBoxTextColour;
    QProgressBar* ProgressBar1;
    QLabel* Label6;
    QFrame* PanelPreview;
    TImageControl* Image1;
    QPlainTextEdit* Memo2;
    QFrame* PanelBanner;
    TImageControl* ImBanner;
    QTimer* Timer1;
    QTimer* TimerBanner;
    // Made on first use: file dialogs are costly to build and most runs never save.
    QFileDialog& SaveDialog1();
    // A list whose tag is 1 is being filled by code: its change handler returns at once.
    int ComboBox1Tag = 0;
    int ComboBox2Tag = 0;
    int ComboBoxFitTag = 0;
    int ComboBoxTextColourTag = 0;

    // The dialogs, created after the window in this order.
    TFilesDlg* FilesDlg = nullptr;
    TAboutDlg* AboutDlg = nullptr;
    TFrmFFMPEG* FrmFFMPEG = nullptr;

    // Texts as of the last composition, and the two chosen paths.
    std::u16string Memo1Text;
    std::u16string Edit2Text;
    std::u16string Edit3Text;
    std::u16string Edit4Text; // the MP3
    std::u16string Edit5Text; // the picture
    // The picture as loaded, fitted to the video size, and with the texts drawn on it.
    std::unique_ptr<imaging::TQVBitmap> SrcBitmap;
    std::unique_ptr<imaging::TQVBitmap> DstBitmap;
    std::unique_ptr<imaging::TQVBitmap> TmpBitmap;

    // The encoding job (ffmpeg run twice, then the MP4's tags); it owns the console runner.
    std::unique_ptr<workflow::EncodingJob> JvCreateProcess1;
    // The job's state: 0 idle, 1 probing, 2 encoding, 3 cancelling.
    int JvCreateProcess1State() const;

    // Commands and notifications.
    void FormCreate();
    void FormDestroy();
    void Timer1Timer();
    void OpenFile();
    void FlatBtnVCLOpenExecute();
    void FlatBtnVCLUpdateExecute();
    void FlatBtnVCLSaveExecute();
    void FlatBtnVCLAboutExecute();
    void Image1Click(Qt::KeyboardModifiers Modifiers);
    // Files dropped on the preview, in drop order. Refused while a job runs, so that the
    // job's inputs stay as they were when Encode was pressed.
    void DropFileTarget4Drop(const std::vector<std::u16string>& Files);
    // The same with an error shown instead of raised (drops and files given at start).
    void DropFiles(const std::vector<std::u16string>& Files);
    void FlatBtnVCLEncodeExecute();
    void FlatBtnVCLTerminateExecute();
    // A line of ffmpeg's output, the probed duration or the encode's arguments.
    void JvCreateProcess1Read(const QString& S);
    // The job has ended (finished, cancelled, failed or refused).
    void JvCreateProcess1Terminate(const workflow::EncodingJobResult& Result);
    // Adds a line to the log while it is shown.
    void AddLog(const QString& Line);
    void ComboBox1Change();
    void ComboBox2Change();
    void ComboBoxFitChange();
    void ComboBoxTextColourChange();
    void LbURLClick();
    void ImBannerClick();
    void PanelBannerResize();
    void TimerBannerTimer();

    void UpdateTitleImage();
    void LoadPicture();
    void ImportTags();

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreateComponents();
    void FormConstrainedResize();
    // Runs a command; an error it raises reaches ShowError and the window goes on.
    void Guarded(const std::function<void()>& Command);

    controls::TFlatBtnVCL* NewToolButton(QFrame* Panel, QPoint At, std::u16string_view Name, uint32_t Color,
                                         const char16_t* Glyph, void (TFrmMain::*Execute)());
    void JobStateChanged(int State);

    QFileDialog* FSaveDialog1 = nullptr;
    bool FCentred = false;
};

} // namespace sonimage::app::window
