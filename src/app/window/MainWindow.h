#pragma once
// The main window: tool bar, the three texts, font and size lists, progress, the preview that
// takes dropped files, the log and the banner. It shows a workflow::VideoProject and turns the
// user's actions into calls on it.
#include "tagging/TagTransfer.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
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
class VideoProject;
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

    // The tool bar: file and job commands on the left, the product in the middle, Cancel and
    // About on the right.
    controls::TFlatBtnVCL* openButton;
    controls::TFlatBtnVCL* updateButton;
    controls::TFlatBtnVCL* saveButton;
    controls::TFlatBtnVCL* encodeButton;
    controls::TFlatBtnVCL* cancelButton;
    controls::TFlatBtnVCL* aboutButton;
    QFrame* toolBar;
    QFrame* commandButtons;
    QFrame* productPanel;
    QFrame* jobButtons;
    QLabel* productNameLabel;
    QLabel* versionLabel;
    TClickLabel* productPageLink;
    QLabel* projectLabel;
    // The three texts drawn on the title picture and written into the MP4.
    QGroupBox* tagsBox;
    QLabel* artistLabel;
    QLineEdit* artistEdit;
    QLabel* titleLabel;
    QPlainTextEdit* titleEdit;
    QLabel* commentLabel;
    QLineEdit* commentEdit;
    QLabel* fontLabel;
    TFontComboBox* fontList;
    QLabel* videoSizeLabel;
    QComboBox* videoSizeList;
    // How the picture fills the frame, and the colour of the texts, beneath the size.
    QLabel* fitLabel;
    QComboBox* fitList;
    QLabel* textColourLabel;
    QComboBox* textColourList;
    QLabel* modeLabel;
    QComboBox* modeList;
    QProgressBar* progressBar;
    QLabel* statusLabel;
    // The preview takes dropped files; the log shares its panel.
    QFrame* previewPanel;
    TImageControl* preview;
    QPlainTextEdit* logView;
    QFrame* bannerPanel;
    TImageControl* banner;
    QTimer* bannerTimer;
    // Made on first use: file dialogs are costly to build and most runs never save.
    QFileDialog& saveDialog();

    // The dialogs, made on first use: building them is a tenth of the window's start-up.
    TFilesDlg& filesDialog();
    TAboutDlg& aboutDialog();
    TFrmFFMPEG& ffmpegMissingDialog();

    // The video in the making: files, pictures, texts of the last composition, the job.
    std::unique_ptr<workflow::VideoProject> project;
    workflow::EncodingJob& job();
    bool JobIdle() const;

    // Commands and notifications.
    // Fills the lists from the settings, makes the project and follows its job.
    void StartUp();
    // Ends the project: a running job is stopped and its temporary files removed.
    void ShutDown();
    void OpenFile();
    void OpenClicked();
    void UpdateClicked();
    void SaveClicked();
    void AboutClicked();
    void PreviewClicked(Qt::KeyboardModifiers Modifiers);
    // Files dropped on the preview, in drop order, each taken by its type; others are
    // ignored. Refused while a job runs, so that the job's inputs stay as they were when
    // Encode was pressed.
    void FilesDropped(const std::vector<std::u16string>& Files);
    // The same with an error shown instead of raised (drops and files given at start).
    void DropFiles(const std::vector<std::u16string>& Files);
    void EncodeClicked();
    void CancelClicked();
    // A line of ffmpeg's output, the probed duration or the encode's arguments.
    void JobLogged(const QString& Line);
    // The job has ended (finished, cancelled, failed or refused).
    void JobEnded(const workflow::EncodingJobResult& Result);
    // Adds a line to the log while it is shown.
    void AddLog(const QString& Line);
    void FontListChanged();
    void VideoSizeListChanged();
    void FitListChanged();
    void TextColourListChanged();
    void ModeListChanged();
    void ProductPageLinkClicked();
    void BannerClicked();
    void BannerPanelResized();
    void BannerTimerFired();

    void UpdateTitleImage();
    void LoadPicture(const std::u16string& File);
    void ImportTags(const std::u16string& File);

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void CreateComponents();
    void KeepMinimumSize();
    // An upright or square frame in the wide preview area is a thumbnail whose texts cannot
    // be read: the window grows (within the screen) until the preview is kUprightPreviewHeight
    // tall, and goes back to its height when a wide frame is chosen again, unless the user
    // resized it meanwhile. Wide frames keep the window as it is.
    void GiveThePreviewRoomForTheFrame();
    // Runs a command; an error it raises reaches ShowError and the window goes on.
    void Guarded(const std::function<void()>& Command);
    // Shows texts the project imported from an audio file.
    void ShowImportedTags(const std::optional<workflow::ImportedTags>& Tags);

    controls::TFlatBtnVCL* NewToolButton(QFrame* Panel, QPoint At, std::u16string_view Name, uint32_t Color,
                                         const char16_t* Glyph, void (TFrmMain::*Execute)());
    // What is enabled follows the job's state at once.
    void JobStateChanged(int State);

    QFileDialog* FSaveDialog = nullptr;
    TFilesDlg* FFilesDialog = nullptr;
    TAboutDlg* FAboutDialog = nullptr;
    TFrmFFMPEG* FFfmpegMissingDialog = nullptr;
    bool FCentred = false;
    int FGrownBy = 0;      // what GiveThePreviewRoomForTheFrame added to the height
    int FGrownHeight = 0;  // the height it left the window at
};

} // namespace sonimage::app::window
