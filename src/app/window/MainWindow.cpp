/*
 * Builds the main window in code and passes the user's commands to one VideoProject and its
 * encoding job. The constructor creates and places the controls, then StartUp fills the lists from
 * Setup, makes the project and connects the job's signals. List changes, dropped files and the
 * files dialog change the project; UpdateTitleImage then composes the title picture from the edits
 * and shows it in the preview. While a job runs, JobStateChanged disables the controls for these
 * and UpdateTitleImage does nothing. An exception inside a guarded command ends as a message from
 * ShowError.
 */
#include "app/window/MainWindow.h"

#include "app/window/AboutDialog.h"
#include "app/window/Banner.h"
#include "app/window/ControlPlacement.h"
#include "app/window/FfmpegMissingDialog.h"
#include "app/window/FilesDialog.h"
#include "app/window/FontList.h"
#include "app/window/ImageControl.h"
#include "app/window/ShellHelpers.h"
#include "controls/FlatButton.h"
#include "jobs/EncodingJob.h"
#include "project/VideoProject.h"
#include "settings/Fonts.h"
#include "settings/MediaTypes.h"
#include "settings/Settings.h"
#include "title/TitleComposition.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace sonimage::app::window {

using workflow::Setup;
using workflow::VideoSizes;

// A replaceable function: Guarded reports through it, so whoever assigns another one decides how
// the failures of guarded commands are shown.
std::function<void(QWidget*, const QString&)> TFrmMain::ShowError = [](QWidget* Owner, const QString& Message) {
    QMessageBox::critical(Owner, QStringLiteral("SONIMAGE"), Message);
};

namespace {

// Agrees with the two sizes below: 700x500 outside less the assumed frame of 16x39 is 684x461
// inside.
constexpr QSize kDesignClientSize(684, 461);
// The outer size the window may not go below.
constexpr QSize kMinimumOuterSize(700, 500);
// The frame around the client area where the window system reports none.
constexpr QSize kAssumedFrame(16, 39);
// The preview's height for upright and square frames: a 1080x1920 frame is then about 200
// pixels wide, and its texts can be read.
constexpr int kUprightPreviewHeight = 360;

QFont Font(const char* Family, int PixelSize, bool Bold = false, bool Italic = false)
{
    QFont font(QString::fromLatin1(Family));
    // Pixels, not points: the controls are placed at fixed pixel positions, so the text must not
    // grow with the screen's DPI.
    font.setPixelSize(PixelSize);
    font.setBold(Bold);
    font.setItalic(Italic);
    return font;
}

// Colours of the form's design are 0x00BBGGRR values.
QColor CanvasColor(uint32_t BGR) { return QColor(BGR & 0xFF, (BGR >> 8) & 0xFF, (BGR >> 16) & 0xFF); }

QFrame* NewPanel(QWidget* Parent, const char* Name)
{
    auto* panel = new QFrame(Parent);
    panel->setObjectName(QString::fromLatin1(Name));
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

void Colour(QWidget* W, QPalette::ColorRole Role, const QColor& C)
{
    // The palette is copied, changed in one role and set back, so colours given earlier for other
    // roles stay. A child widget does not paint its Window colour unless auto-fill is on, hence
    // the extra step for that role.
    QPalette p = W->palette();
    p.setColor(Role, C);
    W->setPalette(p);
    if (Role == QPalette::Window)
        W->setAutoFillBackground(true);
}

QLabel* NewLabel(QWidget* Parent, const QString& Text, QPoint At)
{
    auto* label = new QLabel(Text, Parent);
    label->move(At);
    // The label gets the size of its text in the font it has now; after a font change adjustSize
    // has to be called again.
    label->adjustSize();
    return label;
}

// The memo keeps lines joined by CR LF, as the title's texts are handled elsewhere.
std::u16string MemoText(const QPlainTextEdit& Memo)
{
    // toPlainText separates lines with a single LF, so "A\nB" leaves here as "A\r\nB".
    QString text = Memo.toPlainText();
    text.replace(u'\n', QStringLiteral("\r\n"));
    return U(text);
}

void SetMemoText(QPlainTextEdit& Memo, const std::u16string& Text)
{
    QString text = Q(Text);
    // Pairs first, then single CRs. The other way round "A\r\nB" would become "A\n\nB", with an
    // empty line between.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    Memo.setPlainText(text);
}

std::filesystem::path ToPath(const std::u16string& Text) { return std::filesystem::path(Text); }

// "contain" → "Contain": the lists show the command line's names as words.
QString Capitalised(const char* Name)
{
    QString text = QString::fromLatin1(Name);
    // An empty name has no first character to write to.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// The window was laid out for Tahoma and Segoe UI; where they are missing, narrow faces keep
// the captions inside their controls.
void InstallLayoutFontSubstitutions()
{
    // Substitutions belong to the whole application, so a second window must not add the same
    // faces again.
    static bool done = false;
    if (done)
        return;
    done = true;
    const QStringList narrow = {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                                QStringLiteral("Arial Narrow")};
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), narrow);
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"), narrow);
}

// Shows the wait cursor for the length of a scope, also when the work throws. Qt keeps override
// cursors on a stack, so scopes may nest; copying is forbidden because a copy would take one
// cursor too many off it.
class TWaitCursor {
public:
    TWaitCursor()
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // Let the cursor show; input waits until the work is done.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace

TFrmMain::TFrmMain(QWidget* Parent) : QWidget(Parent)
{
    // Comes first, since CreateComponents measures captions in Tahoma and Segoe UI and must
    // measure the faces that will be drawn.
    InstallLayoutFontSubstitutions();
    CreateComponents();
    StartUp();
}

// The child widgets still exist while ShutDown runs; QWidget's destructor deletes them afterwards.
TFrmMain::~TFrmMain() { ShutDown(); }

// Creates the controls with their design positions and connects their signals. There is no project
// yet, so nothing called from here may rely on one; StartUp makes it afterwards.
void TFrmMain::CreateComponents()
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("SONIMAGE"));
    setFont(Font("Tahoma", 11));
    Colour(this, QPalette::Window, Qt::white);
    resize(kDesignClientSize);
    // Positions are given in the coordinates of the 684x461 design. The preview panel, for
    // instance, ends at 8 + 668 = 676, 8 pixels from the right edge, and at 228 + 163 = 391, 6
    // above the banner's top at 461 - 64 = 397.
    auto* form = new TControlPlacement(this, kDesignClientSize);

    toolBar = NewPanel(this, "toolBar");
    // 2236962 is 0x222222, which CanvasColor turns into the dark grey 34, 34, 34.
    Colour(toolBar, QPalette::Window, CanvasColor(2236962));
    form->Align(toolBar, TAlign::alTop, 70);
    auto* top = new TControlPlacement(toolBar, QSize(684, 70));
    commandButtons = NewPanel(toolBar, "commandButtons");
    top->Align(commandButtons, TAlign::alLeft, 265);
    jobButtons = NewPanel(toolBar, "jobButtons");
    top->Align(jobButtons, TAlign::alRight, 135);
    productPanel = NewPanel(toolBar, "productPanel");
    top->Align(productPanel, TAlign::alClient);

    openButton = NewToolButton(commandButtons, {5, 5}, u"openButton", 0xFF8CBF26, u"TOOLOPEN",
                               &TFrmMain::OpenClicked);
    updateButton = NewToolButton(commandButtons, {70, 4}, u"updateButton", 0xFF1BA1E2, u"TOOLUPDATE",
                                 &TFrmMain::UpdateClicked);
    saveButton = NewToolButton(commandButtons, {135, 5}, u"saveButton", 0xFF8CBF26, u"TOOLSAVE",
                               &TFrmMain::SaveClicked);
    encodeButton = NewToolButton(commandButtons, {200, 5}, u"encodeButton", 0xFFE51400, u"TOOLENCODE",
                                 &TFrmMain::EncodeClicked);
    cancelButton = NewToolButton(jobButtons, {5, 5}, u"cancelButton", 0xFFE51400, u"TOOLCANCEL",
                                 &TFrmMain::CancelClicked);
    aboutButton = NewToolButton(jobButtons, {70, 5}, u"aboutButton", 0xFFF09609, u"TOOLABOUT",
                                &TFrmMain::AboutClicked);

    // The width left between the two button panels: 684 - 265 - 135 = 284.
    auto* middle = new TControlPlacement(productPanel, QSize(284, 70));
    productNameLabel = new QLabel(QStringLiteral("SONIMAGE"), productPanel);
    productNameLabel->setFont(Font("Tahoma", 27, true, true));
    Colour(productNameLabel, QPalette::WindowText, Qt::white);
    middle->Anchor(productNameLabel, QRect(3, 4, 174, 33));
    versionLabel = new QLabel(productPanel);
    versionLabel->setFont(Font("Segoe UI", 12));
    Colour(versionLabel, QPalette::WindowText, Qt::white);
    middle->Anchor(versionLabel, QRect(3, 34, 114, 17));
    productPageLink = new TClickLabel(productPanel);
    productPageLink->setFont(Font("Segoe UI", 13));
    productPageLink->setAlignment(Qt::AlignRight | Qt::AlignTop);
    productPageLink->setCursor(Qt::PointingHandCursor);
    // 15457484 is 0xEBDCCC with blue in the high byte, so the link is drawn in red 204, green 220,
    // blue 235, a pale blue.
    Colour(productPageLink, QPalette::WindowText, CanvasColor(15457484));
    middle->Align(productPageLink, TAlign::alBottom, 20);
    projectLabel = new QLabel(QStringLiteral("QUORVEL PROJECT"), productPanel);
    projectLabel->setFont(controls::NarrowedToFit(Font("Segoe UI", 12), projectLabel->text(), 91));
    Colour(projectLabel, QPalette::WindowText, Qt::white);
    middle->Anchor(projectLabel, QRect(194, 5, 91, 17), akRightTop);

    tagsBox = new QGroupBox(QStringLiteral("MP3 Tag"), this);
    form->Anchor(tagsBox, QRect(8, 78, 451, 118), akLeftTopRight);
    auto* box = new TControlPlacement(tagsBox, QSize(451, 118));
    artistLabel = NewLabel(tagsBox, QStringLiteral("Artist:"), {16, 18});
    artistEdit = new QLineEdit(tagsBox);
    box->Anchor(artistEdit, QRect(71, 14, 370, 21), akLeftTopRight);
    titleLabel = NewLabel(tagsBox, QStringLiteral("Title:"), {16, 44});
    titleEdit = new QPlainTextEdit(tagsBox);
    titleEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->Anchor(titleEdit, QRect(71, 41, 370, 43), akLeftTopRight);
    commentLabel = NewLabel(tagsBox, QStringLiteral("Comment:"), {16, 93});
    // The edit starts at 71: a wider stand-in face would run the colon under it.
    commentLabel->setFont(controls::NarrowedToFit(commentLabel->font(), commentLabel->text(), 71 - 16 - 1));
    // NewLabel sized the label for the wider font; it is measured again after narrowing to at most
    // 71 - 16 - 1 = 54 pixels.
    commentLabel->adjustSize();
    commentEdit = new QLineEdit(tagsBox);
    box->Anchor(commentEdit, QRect(71, 90, 370, 21), akLeftTopRight);

    fontLabel = NewLabel(this, QStringLiteral("Font:"), {494, 81});
    // The geometry that NewLabel measured serves as the design rectangle, so the label keeps its
    // text's size and only its place is tied to the right and top edges.
    form->Anchor(fontLabel, fontLabel->geometry(), akRightTop);
    fontList = new TFontComboBox(this);
    form->Anchor(fontList, QRect(531, 78, 145, 21), akRightTop);
    videoSizeLabel = NewLabel(this, QStringLiteral("Video Size:"), {468, 108});
    form->Anchor(videoSizeLabel, videoSizeLabel->geometry(), akRightTop);
    videoSizeList = new QComboBox(this);
    form->Anchor(videoSizeList, QRect(531, 105, 145, 21), akRightTop);
    fitLabel = NewLabel(this, QStringLiteral("Fit:"), {468, 134});
    form->Anchor(fitLabel, fitLabel->geometry(), akRightTop);
    fitList = new QComboBox(this);
    form->Anchor(fitList, QRect(493, 131, 80, 21), akRightTop);
    textColourLabel = NewLabel(this, QStringLiteral("Text:"), {579, 134});
    form->Anchor(textColourLabel, textColourLabel->geometry(), akRightTop);
    textColourList = new QComboBox(this);
    form->Anchor(textColourList, QRect(611, 131, 65, 21), akRightTop);
    modeLabel = NewLabel(this, QStringLiteral("Mode:"), {494, 160});
    form->Anchor(modeLabel, modeLabel->geometry(), akRightTop);
    modeList = new QComboBox(this);
    modeList->setObjectName("modeList");
    form->Anchor(modeList, QRect(531, 157, 145, 21), akRightTop);
    progressBar = new QProgressBar(this);
    // The job's Progress values go straight to setValue, so they count in thousandths: 250 fills a
    // quarter of the bar.
    progressBar->setRange(0, 1000);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    form->Anchor(progressBar, QRect(465, 182, 211, 17), akRightTop);
    statusLabel = new QLabel(this);
    statusLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    form->Anchor(statusLabel, QRect(545, 205, 131, 13), akRightTop);

    previewPanel = NewPanel(this, "previewPanel");
    previewPanel->setAcceptDrops(true);
    // Drags and drops on the panel are handled in eventFilter, since the panel is a plain QFrame
    // without handlers of its own.
    previewPanel->installEventFilter(this);
    form->Anchor(previewPanel, QRect(8, 228, 668, 163), akAll);
    auto* previewArea = new TControlPlacement(previewPanel, QSize(668, 163));
    logView = new QPlainTextEdit(previewPanel);
    logView->setReadOnly(true);
    // A text edit takes drops by default. Turned off, a file dropped on the log goes to the panel
    // beneath, like one dropped on the preview.
    logView->setAcceptDrops(false);
    // Hidden until a Ctrl+click on the preview; AddLog drops the lines that come before that.
    logView->hide();
    previewArea->Align(logView, TAlign::alBottom, 64);
    preview = new TImageControl(previewPanel);
    // A resize of the preview reaches eventFilter, which renders the title picture again for the
    // new size.
    preview->installEventFilter(this);
    previewArea->Align(preview, TAlign::alClient);
    connect(preview, &TImageControl::Clicked, this, [this](Qt::KeyboardModifiers m) { PreviewClicked(m); });

    bannerPanel = NewPanel(this, "bannerPanel");
    bannerPanel->installEventFilter(this);
    form->Align(bannerPanel, TAlign::alBottom, 64);
    banner = new TImageControl(bannerPanel);
    // Of a fixed size and without a placement: BannerPanelResized puts it in its place whenever
    // the panel changes size.
    banner->setGeometry(0, 0, 600, 64);
    banner->setCursor(Qt::PointingHandCursor);
    connect(banner, &TImageControl::Clicked, this, [this] { BannerClicked(); });
    connect(productPageLink, &TClickLabel::Clicked, this, [this] { ProductPageLinkClicked(); });

    bannerTimer = new QTimer(this);
    connect(bannerTimer, &QTimer::timeout, this, [this] { BannerTimerFired(); });


    // currentIndexChanged also fires when code changes the index, not only for the user's choice,
    // so StartUp blocks these signals while it fills the lists.
    connect(fontList, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { FontListChanged(); }); });
    connect(videoSizeList, &QComboBox::currentIndexChanged, this,
            [this] { Guarded([this] { VideoSizeListChanged(); }); });
    connect(fitList, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { FitListChanged(); }); });
    connect(textColourList, &QComboBox::currentIndexChanged, this,
            [this] { Guarded([this] { TextColourListChanged(); }); });
    connect(modeList, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { ModeListChanged(); }); });

    // Comes after the last control has been registered with its placement.
    form->Apply();
    KeepMinimumSize();
}

// Makes one tool bar button. Name serves both as object name and as key to the button's texts, and
// it must be known to ToolBarTextsOf, because the result is used at once. Execute is the member
// function that a click runs.
controls::TFlatBtnVCL* TFrmMain::NewToolButton(QFrame* Panel, QPoint At, std::u16string_view Name, uint32_t Color,
                                               const char16_t* Glyph, void (TFrmMain::*Execute)())
{
    const TButtonTexts* texts = ToolBarTextsOf(Name);
    auto* button = new controls::TFlatBtnVCL(Panel);
    button->setObjectName(Q(Name));
    // The style first: it resets the colour and the glyph.
    button->SetFlatBtnType(controls::mtSmallSingle);
    button->move(At);
    button->SetColor(Color);
    button->SetBgColor(Color);
    button->SetFgColor(0xFF34AADC);
    button->BgBitmapPNGResSet(Glyph);
    button->SetText(std::u16string(texts->Text));
    // The Japanese captions fit the design's face, not always the faces standing in for it.
    button->SetNarrowCaption(true);
    button->setToolTip(Q(texts->Hint));
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &controls::TFlatBtnVCL::OnExecute, this, [this, Execute] { (this->*Execute)(); });
    return button;
}

// Made is a reference to the window's own pointer, so the first call stores the dialog there and
// later calls return the same one with its state. Owner becomes the Qt parent and deletes the
// dialog with the window.
template <typename Dialog> static Dialog& MadeOnFirstUse(Dialog*& Made, QWidget* Owner)
{
    if (!Made)
        Made = new Dialog(Owner);
    return *Made;
}

TFilesDlg& TFrmMain::filesDialog() { return MadeOnFirstUse(FFilesDialog, this); }
TAboutDlg& TFrmMain::aboutDialog() { return MadeOnFirstUse(FAboutDialog, this); }
TFrmFFMPEG& TFrmMain::ffmpegMissingDialog() { return MadeOnFirstUse(FFfmpegMissingDialog, this); }

QFileDialog& TFrmMain::saveDialog()
{
    if (!FSaveDialog) {
        FSaveDialog = new QFileDialog(this);
        FSaveDialog->setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets this one: "cover" is returned as "cover.jpg".
        FSaveDialog->setDefaultSuffix(QStringLiteral("jpg"));
        FSaveDialog->setNameFilters({QStringLiteral("JPEG File (*.jpg *.jpeg)"), QStringLiteral("PNG File (*.png)"),
                                     QStringLiteral("BMP File (*.bmp)")});
    }
    return *FSaveDialog;
}

// Gives the finished controls their contents. The order matters: the lists are filled before the
// project is made from the same Setup, and job() can be used only once the project exists.
void TFrmMain::StartUp()
{
    versionLabel->setText(QStringLiteral("Var.") + Q(GetVersionText()));
    statusLabel->clear();

    // Filled by code: the change handlers stay quiet.
    {
        // Without the blocker, filling the list would run FontListChanged, which uses the project
        // before it has been made. The same holds for the lists below.
        const QSignalBlocker quiet(fontList);
        fontList->clear();
        fontList->addItems(workflow::ScreenFontNames());
        // findText gives -1 for a saved font that is not on this machine, and the list then shows
        // no selection.
        fontList->setCurrentIndex(fontList->findText(Q(Setup.FontName), Qt::MatchExactly));
    }
    {
        const QSignalBlocker quiet(videoSizeList);
        videoSizeList->clear();
        for (const workflow::TVideoSize& size : VideoSizes)
            videoSizeList->addItem(QString::number(size.Width) + u'x' + QString::number(size.Height));
        // Rows stand in the order of VideoSizes, so the saved number is the row and
        // VideoSizeListChanged can pass the row on as it is.
        videoSizeList->setCurrentIndex(Setup.Size);
    }
    {
        const QSignalBlocker quiet(fitList);
        fitList->clear();
        for (const char* name : workflow::kFitModeNames)
            fitList->addItem(Capitalised(name));
        fitList->setCurrentIndex(Setup.FitMode);
    }
    {
        const QSignalBlocker quiet(textColourList);
        textColourList->clear();
        for (const char* name : workflow::kTextColourNames)
            textColourList->addItem(Capitalised(name));
        textColourList->setCurrentIndex(Setup.TextColour);
    }
    {
        // A row per mode in the table's order, so a row is also the saved number.
        const QSignalBlocker quiet(modeList);
        modeList->clear();
        const auto use = [](workflow::EncodingMode Mode) {
            switch (Mode) {
            case workflow::EncodingMode::Fast:
                return "1 frame a second, an MP3's audio copied; for video sites, which re-encode";
            case workflow::EncodingMode::Compatible:
                return "H.264 and AAC at 30 fps; plays with sound in browsers, Apple's players and social sites";
            // Leaves the switch for the text after it, so the function returns a tip for whatever
            // value it gets.
            case workflow::EncodingMode::Standard:
                break;
            }
            return "H.264 at 29.98 fps with MP2 audio; the default, for video sites that encode every upload again";
        };
        for (const workflow::EncodingModeName& mode : workflow::kEncodingModeNames) {
            const QString name = Capitalised(mode.Word);
            modeList->addItem(name);
            const QString tip = name + QStringLiteral(": ") + QString::fromUtf8(use(mode.Mode));
            modeList->setItemData(modeList->count() - 1, tip, Qt::ToolTipRole);
        }
        modeList->setCurrentIndex(Setup.EncodeMode);
        // The row tips show only in the open list. The closed box needs the chosen row's tip as
        // its own, which ModeListChanged renews at each choice.
        modeList->setToolTip(modeList->itemData(Setup.EncodeMode, Qt::ToolTipRole).toString());
    }

    // Until a picture is chosen the texts go on a white picture of the video size.
    project = std::make_unique<workflow::VideoProject>(Setup);
    GiveThePreviewRoomForTheFrame();

    StartBanner(*bannerTimer, *bannerPanel, *banner);
    BannerPanelResized();

    productPageLink->setText(Q(ProductPageURL()));
    if (IsJapaneseLocale()) {
        productPageLink->setText(Q(ProductPageURLJapanese()));
        for (controls::TFlatBtnVCL* button :
             {openButton, updateButton, saveButton, encodeButton, cancelButton, aboutButton}) {
            // The object name set by NewToolButton leads back to the same row of texts, this time
            // for its Japanese half.
            const TButtonTexts* texts = ToolBarTextsOf(U(button->objectName()));
            button->SetText(std::u16string(texts->JapaneseText));
            button->setToolTip(Q(texts->JapaneseHint));
            button->update();
        }
    }
    // After the language is settled: tooltip, visibility and the click all use the address that
    // the label holds now. The tooltip shows it whole even where the label shortens it.
    productPageLink->setToolTip(productPageLink->text());
    // A link to a file that is not there would only open an error.
    productPageLink->setVisible(LinkTargetExists(U(productPageLink->text())));
    workflow::EncodingJob& encoding = job();
    connect(&encoding, &workflow::EncodingJob::Log, this, [this](const QString& S) { JobLogged(S); });
    connect(&encoding, &workflow::EncodingJob::Status, this, [this](const QString& Text) {
        statusLabel->setText(Text);
        statusLabel->setToolTip(Text); // a failure's reason is longer than the label
    });
    connect(&encoding, &workflow::EncodingJob::Progress, progressBar, &QProgressBar::setValue);
    connect(&encoding, &workflow::EncodingJob::StateChanged, this, [this](int State) { JobStateChanged(State); });
    connect(&encoding, &workflow::EncodingJob::Ended, this,
            [this](const workflow::EncodingJobResult& Result) { JobEnded(Result); });
    // Called by hand, as the job signals only changes; this puts the buttons into their idle
    // state, with Cancel disabled.
    JobStateChanged(workflow::jsIdle);
}

void TFrmMain::ShutDown()
{
    // A running ffmpeg is killed and the job's temporary files are removed; no end notice
    // reaches the window any more.
    if (project) {
        // Disconnected first, because ending the job could still send signals to the window. Both
        // steps need a project, and reset leaves the pointer null, so a second call does nothing
        // and a late preview resize is ignored by UpdateTitleImage.
        job().disconnect(this);
        project.reset();
    }
}

workflow::EncodingJob& TFrmMain::job() { return project->Job(); }

bool TFrmMain::JobIdle() const { return project->JobIdle(); }

// Runs a command called from a Qt event or signal. Exceptions must not travel through Qt's event
// loop, so a std::exception stops here and its text is shown as UTF-8. What the command had done
// before it threw stays done.
void TFrmMain::Guarded(const std::function<void()>& Command)
{
    try {
        Command();
    } catch (const std::exception& e) {
        ShowError(this, QString::fromUtf8(e.what()));
    }
}

// Turns the smallest outer size into the smallest client size, which is what setMinimumSize
// expects. With a frame of 16x39 that is 684x461.
void TFrmMain::KeepMinimumSize()
{
    // The frame is known once the window system has decorated the window.
    QSize frame = frameGeometry().size() - size();
    if (frame.width() <= 0 && frame.height() <= 0)
        frame = kAssumedFrame;
    // Set only when it differs: a new minimum can resize the window, and resizeEvent calls this
    // method again.
    if (minimumSize() != kMinimumOuterSize - frame)
        setMinimumSize(kMinimumOuterSize - frame);
}

void TFrmMain::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // Only at the first show, so a window hidden and shown again stays where the user put it. One
    // embedded in another widget is not moved at all.
    if (!FCentred && isWindow()) {
        FCentred = true;
        if (QScreen* s = screen())
            move(s->availableGeometry().center() - frameGeometry().center() + pos());
    }
    KeepMinimumSize();
}

void TFrmMain::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    KeepMinimumSize();
    // The preview follows in its own resize, which every resize of the window causes, also
    // those the window system makes on its own.
}

// Handles resizes of the banner panel and the preview, and drags over the preview panel. Resizes
// are passed on after the extra work; handled drag events return true, so the panel itself does
// not see them.
bool TFrmMain::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == bannerPanel && Event->type() == QEvent::Resize) {
        BannerPanelResized();
    } else if (Watched == preview && Event->type() == QEvent::Resize) {
        Guarded([this] { UpdateTitleImage(); });
    } else if (Watched == previewPanel) {
        switch (Event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Enter and move events both derive from QDropEvent, so one cast serves for both. The
            // answer is worked out again at each move, as a job may start or end while the drag
            // hovers.
            auto* drag = static_cast<QDropEvent*>(Event);
            const bool accept = JobIdle() && drag->mimeData()->hasUrls() &&
                                (drag->possibleActions() & (Qt::CopyAction | Qt::LinkAction));
            if (accept) {
                // Copy is preferred and link is the fallback. Move is not offered, since a drag
                // source may delete its file after a move.
                drag->setDropAction(drag->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(Event);
            // Tested again, because a job may have started since the last move event.
            if (!JobIdle() || !(drop->possibleActions() & (Qt::CopyAction | Qt::LinkAction))) {
                drop->ignore();
                return true;
            }
            // Holds only local files. Web addresses are skipped, and with none left the drop is
            // accepted but loads nothing.
            std::vector<std::u16string> files;
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile())
                    files.push_back(U(url.toLocalFile()));
            drop->setDropAction(drop->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
            drop->accept();
            DropFiles(files);
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

void TFrmMain::EncodeClicked()
{
    // Starts the job and returns to the event loop; progress and result come back through the
    // signals connected in StartUp.
    Guarded([this] { project->Encode(); });
}

void TFrmMain::CancelClicked()
{
    Guarded([this] { job().Cancel(); });
}

void TFrmMain::JobLogged(const QString& Line) { AddLog(Line); }

void TFrmMain::JobEnded(const workflow::EncodingJobResult& Result)
{
    // The status, the bar and the lists already follow the job; a missing ffmpeg needs
    // the dialog, shown once the job's notification has returned.
    if (Result.Outcome == workflow::EncodingOutcome::FFmpegMissing)
        QTimer::singleShot(0, this, [this] { ffmpegMissingDialog().Execute(u"3.3.3"); });
}

void TFrmMain::JobStateChanged(int State)
{
    // Any state other than jsIdle counts as busy. Cancel is the exact opposite of the other job
    // controls, and About stays usable throughout.
    const bool idle = State == workflow::jsIdle;
    encodeButton->setEnabled(idle);
    cancelButton->setEnabled(!idle);
    updateButton->setEnabled(idle);
    openButton->setEnabled(idle);
    saveButton->setEnabled(idle);
    aboutButton->setEnabled(true);
    fontList->setEnabled(idle);
    videoSizeList->setEnabled(idle);
    fitList->setEnabled(idle);
    textColourList->setEnabled(idle);
    modeList->setEnabled(idle);
    tagsBox->setEnabled(idle);
}

void TFrmMain::AddLog(const QString& Line)
{
    // Lines that arrive while the log is hidden are dropped, not kept for later.
    if (!logView->isHidden())
        logView->appendPlainText(Line);
}

// The dialog edits copies of the two paths, and only a path that really changed is loaded again.
// The audio goes first: it may bring in its own cover, and a picture chosen at the same time is
// then loaded after it.
void TFrmMain::OpenFile()
{
    const std::u16string audio = project->AudioFile().u16string();
    const std::u16string picture = project->PictureFile().u16string();
    std::u16string newAudio = audio, newPicture = picture;
    if (!filesDialog().Execute(newAudio, newPicture))
        return;
    if (newAudio != audio)
        ImportTags(newAudio);
    if (newPicture != picture)
        LoadPicture(newPicture);
}

void TFrmMain::OpenClicked()
{
    Guarded([this] { OpenFile(); });
}

void TFrmMain::UpdateClicked()
{
    // Typing in the tag edits does not redraw the picture by itself; this button brings the typed
    // texts into it.
    Guarded([this] { UpdateTitleImage(); });
}

void TFrmMain::SaveClicked()
{
    Guarded([this] {
        QFileDialog& dialog = saveDialog();
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        // Writes the full title picture held by the project, not the scaled copy in the preview.
        project->TitlePicture().SaveToFile(ToPath(U(dialog.selectedFiles().first())));
    });
}

void TFrmMain::AboutClicked() { aboutDialog().exec(); }

void TFrmMain::PreviewClicked(Qt::KeyboardModifiers Modifiers)
{
    Guarded([this, Modifiers] {
        // Ctrl+click shows or hides the log, also during a job. A plain click opens files and
        // needs an idle job.
        if (Modifiers & Qt::ControlModifier) {
            logView->setVisible(logView->isHidden());
            // The preview area changed size; its resize has usually redrawn it already.
            if (preview->Picture().size() != preview->size())
                UpdateTitleImage();
        } else if (JobIdle()) {
            OpenFile();
        }
    });
}

void TFrmMain::FilesDropped(const std::vector<std::u16string>& Files)
{
    if (!JobIdle())
        return;
    // Files are loaded in the order they were dropped, so of two pictures the second is set last.
    // Files of other kinds are passed over. DropFiles guards the whole loop: if one file throws,
    // those after it are not loaded.
    for (const std::u16string& file : Files) {
        switch (workflow::MediaKindOf(ToPath(file))) {
        case workflow::MediaKind::Audio:
            ImportTags(file);
            break;
        case workflow::MediaKind::Picture:
            LoadPicture(file);
            break;
        case workflow::MediaKind::None:
            break;
        }
    }
}

void TFrmMain::DropFiles(const std::vector<std::u16string>& Files)
{
    Guarded([this, &Files] { FilesDropped(Files); });
}

void TFrmMain::FontListChanged()
{
    project->SetFontName(U(fontList->currentText()));
    UpdateTitleImage();
}

void TFrmMain::VideoSizeListChanged()
{
    if (videoSizeList->currentIndex() < 0)
        return;
    {
        // Limited to the slow step: the cursor is restored before the window is resized and
        // redrawn.
        TWaitCursor wait;
        project->SetVideoSize(videoSizeList->currentIndex());
    }
    GiveThePreviewRoomForTheFrame();
    // Lets pending resizes reach the preview, so that the picture below is rendered for its new
    // size. User input stays out, or another choice could start in the middle of this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    UpdateTitleImage();
}

// Makes the window taller for upright and square frames, and takes that height back for wide ones.
// FGrownBy is the height added so far and FGrownHeight the window height it led to.
void TFrmMain::GiveThePreviewRoomForTheFrame()
{
    const workflow::TVideoSize frame = workflow::VideoSizeAt(videoSizeList->currentIndex());
    if (frame.Width > frame.Height) {
        // Shrinks only if the height is still the one set here. A user who has resized the window
        // since then keeps that height, and the growth is forgotten.
        if (FGrownBy > 0 && height() == FGrownHeight)
            resize(width(), height() - FGrownBy);
        FGrownBy = 0;
        return;
    }
    // A preview 163 pixels high asks for 360 - 163 = 197 more. On a screen with only 140 pixels to
    // spare above the window's outer height, it gets 140.
    int grow = kUprightPreviewHeight - preview->height();
    const QScreen* display = screen();
    if (display && isWindow())
        grow = std::min(grow, display->availableGeometry().height() - frameGeometry().height());
    if (grow <= 0)
        return;
    resize(width(), height() + grow);
    // Added up, as a second upright choice may grow the window further: 140 and later 57 are taken
    // back together as 197.
    FGrownBy += grow;
    FGrownHeight = height();
    // Kept on the screen: a window that grew past its bottom edge moves up.
    if (display && isVisible()) {
        // A window whose bottom is at 1079 on a screen usable down to 1039 moves up by 40.
        const int below = frameGeometry().bottom() - display->availableGeometry().bottom();
        if (below > 0)
            move(x(), y() - below);
    }
}

// Like the size: the fitted picture is made again from the picture as loaded.
void TFrmMain::FitListChanged()
{
    if (fitList->currentIndex() < 0)
        return;
    {
        TWaitCursor wait;
        project->SetFitMode(fitList->currentIndex());
    }
    UpdateTitleImage();
}

void TFrmMain::TextColourListChanged()
{
    if (textColourList->currentIndex() < 0)
        return;
    project->SetTextColour(textColourList->currentIndex());
    UpdateTitleImage();
}

void TFrmMain::ModeListChanged()
{
    const int index = modeList->currentIndex();
    // An emptied list reports -1, and the index goes straight into the table below, so both ends
    // are tested.
    if (index < 0 || index >= workflow::kEncodingModeCount)
        return;
    // Only the saved mode changes; the title picture does not depend on it here, so no redraw
    // follows.
    project->SetSavedMode(workflow::kEncodingModeNames[index].Mode);
    modeList->setToolTip(modeList->itemData(index, Qt::ToolTipRole).toString());
}

void TFrmMain::UpdateTitleImage()
{
    // The preview can be resized before StartUp has made the project or after ShutDown has dropped
    // it, hence the first test; JobIdle needs the project, so it comes second. During a job the
    // title picture is left as it is.
    if (!project || !JobIdle())
        return;
    // Composes at video size from what the edits hold now; only then is the result scaled to the
    // preview's present size.
    project->Compose({MemoText(*titleEdit), U(artistEdit->text()), U(commentEdit->text())});
    preview->SetPicture(workflow::RenderPreview(project->TitlePicture(), preview->width(), preview->height()));
}

void TFrmMain::LoadPicture(const std::u16string& File)
{
    {
        TWaitCursor wait;
        project->SetPictureFile(ToPath(File));
    }
    UpdateTitleImage();
}

void TFrmMain::ImportTags(const std::u16string& File)
{
    // Declared outside the block, so the tags outlive the wait cursor.
    std::optional<workflow::ImportedTags> tags;
    {
        // Without a picture of its own the audio's front cover is loaded and fitted.
        TWaitCursor wait;
        tags = project->SetAudioFile(ToPath(File));
    }
    // The edits come first, because UpdateTitleImage reads the texts from them. In the other order
    // the picture would show the previous song's texts.
    ShowImportedTags(tags);
    UpdateTitleImage();
}

void TFrmMain::ShowImportedTags(const std::optional<workflow::ImportedTags>& Tags)
{
    // Without tags the edits keep what the user typed.
    if (!Tags)
        return;
    SetMemoText(*titleEdit, Tags->Title);
    artistEdit->setText(Q(Tags->Artist));
    commentEdit->setText(Q(Tags->Comment));
    if (Tags->TitleFromFileName)
        AddLog(QStringLiteral("No title in the tags: the file name is used"));
}

// Opens what the label holds, so a Japanese address set in StartUp is followed without a second
// language test.
void TFrmMain::ProductPageLinkClicked() { OpenURL(U(productPageLink->text())); }
void TFrmMain::BannerClicked() { OpenURL(BannerURL()); }
void TFrmMain::BannerPanelResized() { CentreBanner(*bannerPanel, *banner); }
void TFrmMain::BannerTimerFired() { NextBanner(*banner); }

} // namespace sonimage::app::window
