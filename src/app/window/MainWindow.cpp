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
#include "workflow/BlankPicture.h"
#include "workflow/EncodingJob.h"
#include "workflow/Fonts.h"
#include "workflow/Settings.h"
#include "workflow/TagTransfer.h"
#include "workflow/TitleComposition.h"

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
#include <QTimer>

#include <algorithm>
#include <exception>

namespace sonimage::app::window {

using workflow::Setup;
using workflow::VideoSizes;

std::function<void(QWidget*, const QString&)> TFrmMain::ShowError = [](QWidget* Owner, const QString& Message) {
    QMessageBox::critical(Owner, QStringLiteral("SONIMAGE"), Message);
};

namespace {

constexpr QSize kDesignClientSize(684, 461);
// The outer size the window may not go below.
constexpr QSize kMinimumOuterSize(700, 500);
// The frame around the client area where the window system reports none.
constexpr QSize kAssumedFrame(16, 39);

QFont Font(const char* Family, int PixelSize, bool Bold = false, bool Italic = false)
{
    QFont font(QString::fromLatin1(Family));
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
    label->adjustSize();
    return label;
}

// The memo keeps lines joined by CR LF, as the title's texts are handled elsewhere.
std::u16string MemoText(const QPlainTextEdit& Memo)
{
    QString text = Memo.toPlainText();
    text.replace(u'\n', QStringLiteral("\r\n"));
    return U(text);
}

void SetMemoText(QPlainTextEdit& Memo, const std::u16string& Text)
{
    QString text = Q(Text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    Memo.setPlainText(text);
}

// From the file name's last dot, in lower case; empty when the name has no dot.
QString LowerExtension(const QString& Path)
{
    const qsizetype dot = Path.lastIndexOf(u'.');
    const qsizetype slash = std::max(Path.lastIndexOf(u'/'), Path.lastIndexOf(u'\\'));
    return dot > slash ? Path.mid(dot).toLower() : QString();
}

std::filesystem::path ToPath(const std::u16string& Text) { return std::filesystem::path(Text); }

// "contain" → "Contain": the lists show the command line's names as words.
QString Capitalised(const char* Name)
{
    QString text = QString::fromLatin1(Name);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// The window was laid out for Tahoma and Segoe UI; where they are missing, narrow faces keep
// the captions inside their controls.
void InstallLayoutFontSubstitutions()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QStringList narrow = {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Liberation Sans Narrow"),
                                QStringLiteral("Arial Narrow")};
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), narrow);
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"), narrow);
}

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
    InstallLayoutFontSubstitutions();
    CreateComponents();
    FormCreate();
    FilesDlg = new TFilesDlg(this);
    AboutDlg = new TAboutDlg(this);
    FrmFFMPEG = new TFrmFFMPEG(this);
}

TFrmMain::~TFrmMain() { FormDestroy(); }

void TFrmMain::CreateComponents()
{
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("SONIMAGE"));
    setFont(Font("Tahoma", 11));
    Colour(this, QPalette::Window, Qt::white);
    resize(kDesignClientSize);
    auto* form = new TControlPlacement(this, kDesignClientSize);

    Panel0 = NewPanel(this, "Panel0");
    Colour(Panel0, QPalette::Window, CanvasColor(2236962));
    form->Align(Panel0, TAlign::alTop, 70);
    auto* top = new TControlPlacement(Panel0, QSize(684, 70));
    Panel1 = NewPanel(Panel0, "Panel1");
    top->Align(Panel1, TAlign::alLeft, 265);
    Panel2 = NewPanel(Panel0, "Panel2");
    top->Align(Panel2, TAlign::alRight, 135);
    Panel3 = NewPanel(Panel0, "Panel3");
    top->Align(Panel3, TAlign::alClient);

    FlatBtnVCLOpen = NewToolButton(Panel1, {5, 5}, u"FlatBtnVCLOpen", 0xFF8CBF26, u"TOOLOPEN",
                                   &TFrmMain::FlatBtnVCLOpenExecute);
    FlatBtnVCLUpdate = NewToolButton(Panel1, {70, 4}, u"FlatBtnVCLUpdate", 0xFF1BA1E2, u"TOOLUPDATE",
                                     &TFrmMain::FlatBtnVCLUpdateExecute);
    FlatBtnVCLSave = NewToolButton(Panel1, {135, 5}, u"FlatBtnVCLSave", 0xFF8CBF26, u"TOOLSAVE",
                                   &TFrmMain::FlatBtnVCLSaveExecute);
    FlatBtnVCLEncode = NewToolButton(Panel1, {200, 5}, u"FlatBtnVCLEncode", 0xFFE51400, u"TOOLENCODE",
                                     &TFrmMain::FlatBtnVCLEncodeExecute);
    FlatBtnVCLTerminate = NewToolButton(Panel2, {5, 5}, u"FlatBtnVCLTerminate", 0xFFE51400, u"TOOLCANCEL",
                                        &TFrmMain::FlatBtnVCLTerminateExecute);
    FlatBtnVCLAbout = NewToolButton(Panel2, {70, 5}, u"FlatBtnVCLAbout", 0xFFF09609, u"TOOLABOUT",
                                    &TFrmMain::FlatBtnVCLAboutExecute);

    auto* middle = new TControlPlacement(Panel3, QSize(284, 70));
    LbApp = new QLabel(QStringLiteral("SONIMAGE"), Panel3);
    LbApp->setFont(Font("Tahoma", 27, true, true));
    Colour(LbApp, QPalette::WindowText, Qt::white);
    middle->Anchor(LbApp, QRect(3, 4, 174, 33));
    LbVersion = new QLabel(Panel3);
    LbVersion->setFont(Font("Segoe UI", 12));
    Colour(LbVersion, QPalette::WindowText, Qt::white);
    middle->Anchor(LbVersion, QRect(3, 34, 114, 17));
    LbURL = new TClickLabel(Panel3);
    LbURL->setFont(Font("Segoe UI", 13));
    LbURL->setAlignment(Qt::AlignRight | Qt::AlignTop);
    LbURL->setCursor(Qt::PointingHandCursor);
    Colour(LbURL, QPalette::WindowText, CanvasColor(15457484));
    middle->Align(LbURL, TAlign::alBottom, 20);
    LbQuorvelProject = new QLabel(QStringLiteral("QUORVEL PROJECT"), Panel3);
    LbQuorvelProject->setFont(controls::NarrowedToFit(Font("Segoe UI", 12), LbQuorvelProject->text(), 91));
    Colour(LbQuorvelProject, QPalette::WindowText, Qt::white);
    middle->Anchor(LbQuorvelProject, QRect(194, 5, 91, 17), akRightTop);

    GroupBox1 = new QGroupBox(QStringLiteral("MP3 Tag"), this);
    form->Anchor(GroupBox1, QRect(8, 78, 451, 118), akLeftTopRight);
    auto* box = new TControlPlacement(GroupBox1, QSize(451, 118));
    Label2 = NewLabel(GroupBox1, QStringLiteral("Artist:"), {16, 18});
    Edit2 = new QLineEdit(GroupBox1);
    box->Anchor(Edit2, QRect(71, 14, 370, 21), akLeftTopRight);
    Label1 = NewLabel(GroupBox1, QStringLiteral("Title:"), {16, 44});
    Memo1 = new QPlainTextEdit(GroupBox1);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->Anchor(Memo1, QRect(71, 41, 370, 43), akLeftTopRight);
    Label3 = NewLabel(GroupBox1, QStringLiteral("Comment:"), {16, 93});
    // The edit starts at 71: a wider stand-in face would run the colon under it.
    Label3->setFont(controls::NarrowedToFit(Label3->font(), Label3->text(), 71 - 16 - 1));
    Label3->adjustSize();
    Edit3 = new QLineEdit(GroupBox1);
    box->Anchor(Edit3, QRect(71, 90, 370, 21), akLeftTopRight);

    Label4 = NewLabel(this, QStringLiteral("Font:"), {494, 81});
    form->Anchor(Label4, Label4->geometry(), akRightTop);
    ComboBox1 = new TFontComboBox(this);
    form->Anchor(ComboBox1, QRect(531, 78, 145, 21), akRightTop);
    Label5 = NewLabel(this, QStringLiteral("Video Size:"), {468, 108});
    form->Anchor(Label5, Label5->geometry(), akRightTop);
    ComboBox2 = new QComboBox(this);
    form->Anchor(ComboBox2, QRect(531, 105, 145, 21), akRightTop);
    LabelFit = NewLabel(this, QStringLiteral("Fit:"), {468, 134});
    form->Anchor(LabelFit, LabelFit->geometry(), akRightTop);
    ComboBoxFit = new QComboBox(this);
    form->Anchor(ComboBoxFit, QRect(493, 131, 80, 21), akRightTop);
    LabelTextColour = NewLabel(this, QStringLiteral("Text:"), {579, 134});
    form->Anchor(LabelTextColour, LabelTextColour->geometry(), akRightTop);
    ComboBoxTextColour = new QComboBox(this);
    form->Anchor(ComboBoxTextColour, QRect(611, 131, 65, 21), akRightTop);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    form->Anchor(ProgressBar1, QRect(465, 156, 211, 17), akRightTop);
    Label6 = new QLabel(this);
    Label6->setAlignment(Qt::AlignRight | Qt::AlignTop);
    form->Anchor(Label6, QRect(545, 179, 131, 13), akRightTop);

    PanelPreview = NewPanel(this, "PanelPreview");
    PanelPreview->setAcceptDrops(true);
    PanelPreview->installEventFilter(this);
    form->Anchor(PanelPreview, QRect(8, 202, 668, 189), akAll);
    auto* preview = new TControlPlacement(PanelPreview, QSize(668, 189));
    Memo2 = new QPlainTextEdit(PanelPreview);
    Memo2->setReadOnly(true);
    Memo2->setAcceptDrops(false);
    Memo2->hide();
    preview->Align(Memo2, TAlign::alBottom, 64);
    Image1 = new TImageControl(PanelPreview);
    Image1->installEventFilter(this);
    preview->Align(Image1, TAlign::alClient);
    connect(Image1, &TImageControl::Clicked, this, [this](Qt::KeyboardModifiers m) { Image1Click(m); });

    PanelBanner = NewPanel(this, "PanelBanner");
    PanelBanner->installEventFilter(this);
    form->Align(PanelBanner, TAlign::alBottom, 64);
    ImBanner = new TImageControl(PanelBanner);
    ImBanner->setGeometry(0, 0, 600, 64);
    ImBanner->setCursor(Qt::PointingHandCursor);
    connect(ImBanner, &TImageControl::Clicked, this, [this] { ImBannerClick(); });
    connect(LbURL, &TClickLabel::Clicked, this, [this] { LbURLClick(); });

    Timer1 = new QTimer(this);
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();
    TimerBanner = new QTimer(this);
    connect(TimerBanner, &QTimer::timeout, this, [this] { TimerBannerTimer(); });


    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { ComboBox1Change(); }); });
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { ComboBox2Change(); }); });
    connect(ComboBoxFit, &QComboBox::currentIndexChanged, this, [this] { Guarded([this] { ComboBoxFitChange(); }); });
    connect(ComboBoxTextColour, &QComboBox::currentIndexChanged, this,
            [this] { Guarded([this] { ComboBoxTextColourChange(); }); });

    form->Apply();
    FormConstrainedResize();
}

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

QFileDialog& TFrmMain::SaveDialog1()
{
    if (!FSaveDialog1) {
        FSaveDialog1 = new QFileDialog(this);
        FSaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
        FSaveDialog1->setDefaultSuffix(QStringLiteral("jpg"));
        FSaveDialog1->setNameFilters({QStringLiteral("JPEG File (*.jpg *.jpeg)"), QStringLiteral("PNG File (*.png)"),
                                      QStringLiteral("BMP File (*.bmp)")});
    }
    return *FSaveDialog1;
}

void TFrmMain::FormCreate()
{
    LbVersion->setText(QStringLiteral("Var.") + Q(GetVersionText()));
    Label6->clear();

    ComboBox1Tag = 1;
    ComboBox1->clear();
    ComboBox1->addItems(workflow::ScreenFontNames());
    ComboBox1->setCurrentIndex(ComboBox1->findText(Q(Setup.FontName), Qt::MatchExactly));
    ComboBox1Tag = 0;

    ComboBox2Tag = 1;
    ComboBox2->clear();
    for (const workflow::TVideoSize& size : VideoSizes)
        ComboBox2->addItem(QString::number(size.Width) + u'x' + QString::number(size.Height));
    ComboBox2->setCurrentIndex(Setup.Size);
    ComboBox2Tag = 0;

    ComboBoxFitTag = 1;
    ComboBoxFit->clear();
    for (const char* name : workflow::kFitModeNames)
        ComboBoxFit->addItem(Capitalised(name));
    ComboBoxFit->setCurrentIndex(Setup.FitMode);
    ComboBoxFitTag = 0;

    ComboBoxTextColourTag = 1;
    ComboBoxTextColour->clear();
    for (const char* name : workflow::kTextColourNames)
        ComboBoxTextColour->addItem(Capitalised(name));
    ComboBoxTextColour->setCurrentIndex(Setup.TextColour);
    ComboBoxTextColourTag = 0;

    // Until a picture is chosen the texts go on a white picture of the video size, as in the
    // command line.
    for (auto* bitmap : {&SrcBitmap, &DstBitmap, &TmpBitmap})
        *bitmap = std::make_unique<imaging::TQVBitmap>(workflow::BlankPicture(Setup));

    StartBanner(*TimerBanner, *PanelBanner, *ImBanner);
    PanelBannerResize();

    LbURL->setText(Q(ProductPageURL()));
    if (IsJapaneseLocale()) {
        LbURL->setText(Q(ProductPageURLJapanese()));
        for (controls::TFlatBtnVCL* button : {FlatBtnVCLOpen, FlatBtnVCLUpdate, FlatBtnVCLSave, FlatBtnVCLEncode,
                                              FlatBtnVCLTerminate, FlatBtnVCLAbout}) {
            const TButtonTexts* texts = ToolBarTextsOf(U(button->objectName()));
            button->SetText(std::u16string(texts->JapaneseText));
            button->setToolTip(Q(texts->JapaneseHint));
            button->update();
        }
    }
    LbURL->setToolTip(LbURL->text());
    // The job starts idle (state 0).
    JvCreateProcess1 = std::make_unique<workflow::EncodingJob>();
    connect(JvCreateProcess1.get(), &workflow::EncodingJob::Log, this, [this](const QString& S) { JvCreateProcess1Read(S); });
    connect(JvCreateProcess1.get(), &workflow::EncodingJob::Status, this, [this](const QString& Text) {
        Label6->setText(Text);
        Label6->setToolTip(Text); // a failure's reason is longer than the label
    });
    connect(JvCreateProcess1.get(), &workflow::EncodingJob::Progress, ProgressBar1, &QProgressBar::setValue);
    connect(JvCreateProcess1.get(), &workflow::EncodingJob::StateChanged, this, [this](int State) { JobStateChanged(State); });
    connect(JvCreateProcess1.get(), &workflow::EncodingJob::Ended, this,
            [this](const workflow::EncodingJobResult& Result) { JvCreateProcess1Terminate(Result); });
}

void TFrmMain::FormDestroy()
{
    SrcBitmap.reset();
    DstBitmap.reset();
    TmpBitmap.reset();
    // A running ffmpeg is killed and the job's temporary files are removed; no end notice
    // reaches the window any more.
    if (JvCreateProcess1) {
        JvCreateProcess1->disconnect(this);
        JvCreateProcess1.reset();
    }
}

int TFrmMain::JvCreateProcess1State() const
{
    return JvCreateProcess1 ? JvCreateProcess1->JvCreateProcess1State() : 0;
}

void TFrmMain::Guarded(const std::function<void()>& Command)
{
    try {
        Command();
    } catch (const std::exception& e) {
        ShowError(this, QString::fromUtf8(e.what()));
    }
}

void TFrmMain::FormConstrainedResize()
{
    // The frame is known once the window system has decorated the window.
    QSize frame = frameGeometry().size() - size();
    if (frame.width() <= 0 && frame.height() <= 0)
        frame = kAssumedFrame;
    if (minimumSize() != kMinimumOuterSize - frame)
        setMinimumSize(kMinimumOuterSize - frame);
}

void TFrmMain::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    if (!FCentred && isWindow()) {
        FCentred = true;
        if (QScreen* s = screen())
            move(s->availableGeometry().center() - frameGeometry().center() + pos());
    }
    FormConstrainedResize();
}

void TFrmMain::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    FormConstrainedResize();
    // FormResize: the preview follows in Image1's own resize, which every resize of the
    // window causes, also those the window system makes on its own.
}

bool TFrmMain::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == PanelBanner && Event->type() == QEvent::Resize) {
        PanelBannerResize();
    } else if (Watched == Image1 && Event->type() == QEvent::Resize) {
        Guarded([this] { UpdateTitleImage(); });
    } else if (Watched == PanelPreview) {
        switch (Event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(Event);
            const bool accept = JvCreateProcess1State() == 0 && drag->mimeData()->hasUrls() &&
                                (drag->possibleActions() & (Qt::CopyAction | Qt::LinkAction));
            if (accept) {
                drag->setDropAction(drag->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(Event);
            if (JvCreateProcess1State() != 0 || !(drop->possibleActions() & (Qt::CopyAction | Qt::LinkAction))) {
                drop->ignore();
                return true;
            }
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

void TFrmMain::Timer1Timer()
{
    const bool idle = JvCreateProcess1State() == 0;
    FlatBtnVCLEncode->setEnabled(idle);
    FlatBtnVCLTerminate->setEnabled(!idle);
    FlatBtnVCLUpdate->setEnabled(idle);
    FlatBtnVCLOpen->setEnabled(idle);
    FlatBtnVCLSave->setEnabled(idle);
    FlatBtnVCLAbout->setEnabled(true);
}

void TFrmMain::FlatBtnVCLEncodeExecute()
{
    Guarded([this] {
        workflow::EncodingJobInput input;
        input.Mp3FileName = ToPath(Edit4Text);
        input.DstBitmap = *DstBitmap;
        input.Title = Memo1Text;
        input.Artist = Edit2Text;
        input.Comment = Edit3Text;
        input.Size = Setup.Size;
        JvCreateProcess1->Encode(std::move(input));
    });
}

void TFrmMain::FlatBtnVCLTerminateExecute()
{
    Guarded([this] { JvCreateProcess1->Cancel(); });
}

void TFrmMain::JvCreateProcess1Read(const QString& S) { AddLog(S); }

void TFrmMain::JvCreateProcess1Terminate(const workflow::EncodingJobResult& Result)
{
    // The status, the bar and the lists already follow the job; a missing ffmpeg needs
    // the dialog, shown once the job's notification has returned.
    if (Result.Outcome == workflow::EncodingOutcome::FFmpegMissing)
        QTimer::singleShot(0, this, [this] { FrmFFMPEG->Execute(u"3.3.3"); });
}

void TFrmMain::JobStateChanged(int State)
{
    const bool idle = State == 0;
    ComboBox1->setEnabled(idle);
    ComboBox2->setEnabled(idle);
    ComboBoxFit->setEnabled(idle);
    ComboBoxTextColour->setEnabled(idle);
    GroupBox1->setEnabled(idle);
}

void TFrmMain::AddLog(const QString& Line)
{
    if (!Memo2->isHidden())
        Memo2->appendPlainText(Line);
}

void TFrmMain::OpenFile()
{
    const std::u16string mp3 = Edit4Text;
    const std::u16string picture = Edit5Text;
    if (!FilesDlg->Execute(Edit4Text, Edit5Text))
        return;
    if (Edit4Text != mp3)
        ImportTags();
    if (Edit5Text != picture)
        LoadPicture();
}

void TFrmMain::FlatBtnVCLOpenExecute()
{
    Guarded([this] { OpenFile(); });
}

void TFrmMain::FlatBtnVCLUpdateExecute()
{
    Guarded([this] { UpdateTitleImage(); });
}

void TFrmMain::FlatBtnVCLSaveExecute()
{
    Guarded([this] {
        QFileDialog& dialog = SaveDialog1();
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        DstBitmap->SaveToFile(ToPath(U(dialog.selectedFiles().first())));
    });
}

void TFrmMain::FlatBtnVCLAboutExecute() { AboutDlg->exec(); }

void TFrmMain::Image1Click(Qt::KeyboardModifiers Modifiers)
{
    Guarded([this, Modifiers] {
        if (Modifiers & Qt::ControlModifier) {
            Memo2->setVisible(Memo2->isHidden());
            // The preview area changed size; its resize has usually redrawn it already.
            if (Image1->Picture().size() != Image1->size())
                UpdateTitleImage();
        } else if (JvCreateProcess1State() == 0) {
            OpenFile();
        }
    });
}

void TFrmMain::DropFileTarget4Drop(const std::vector<std::u16string>& Files)
{
    if (JvCreateProcess1State() != 0)
        return;
    for (const std::u16string& file : Files) {
        const QString ext = LowerExtension(Q(file));
        if (ext == u".mp3") {
            Edit4Text = file;
            ImportTags();
        } else if (ext == u".jpg" || ext == u".jpeg" || ext == u".png" || ext == u".bmp" || ext == u".webp") {
            Edit5Text = file;
            LoadPicture();
        }
    }
}

void TFrmMain::DropFiles(const std::vector<std::u16string>& Files)
{
    Guarded([this, &Files] { DropFileTarget4Drop(Files); });
}

void TFrmMain::ComboBox1Change()
{
    if (ComboBox1Tag != 0)
        return;
    Setup.FontName = U(ComboBox1->currentText());
    UpdateTitleImage();
}

void TFrmMain::ComboBox2Change()
{
    if (ComboBox2Tag != 0 || ComboBox2->currentIndex() < 0)
        return;
    Setup.Size = ComboBox2->currentIndex();
    {
        TWaitCursor wait;
        workflow::FitToVideoSize(*SrcBitmap, *TmpBitmap, Setup);
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    UpdateTitleImage();
}

// Like the size: the fitted picture is made again from the picture as loaded.
void TFrmMain::ComboBoxFitChange()
{
    if (ComboBoxFitTag != 0 || ComboBoxFit->currentIndex() < 0)
        return;
    Setup.FitMode = ComboBoxFit->currentIndex();
    {
        TWaitCursor wait;
        workflow::FitToVideoSize(*SrcBitmap, *TmpBitmap, Setup);
    }
    UpdateTitleImage();
}

void TFrmMain::ComboBoxTextColourChange()
{
    if (ComboBoxTextColourTag != 0 || ComboBoxTextColour->currentIndex() < 0)
        return;
    Setup.TextColour = ComboBoxTextColour->currentIndex();
    UpdateTitleImage();
}

void TFrmMain::UpdateTitleImage()
{
    if (JvCreateProcess1State() != 0 || !DstBitmap)
        return;
    Memo1Text = MemoText(*Memo1);
    Edit2Text = U(Edit2->text());
    Edit3Text = U(Edit3->text());
    workflow::ComposeTitleImage(*TmpBitmap, *DstBitmap, Setup, Memo1Text, Edit2Text, Edit3Text);
    Image1->SetPicture(workflow::RenderPreview(*DstBitmap, Image1->width(), Image1->height()));
}

void TFrmMain::LoadPicture()
{
    {
        TWaitCursor wait;
        imaging::TQVBitmap picture;
        workflow::LoadPictureFile(ToPath(Edit5Text), picture);
        *SrcBitmap = picture;
        workflow::FitToVideoSize(*SrcBitmap, *TmpBitmap, Setup);
    }
    UpdateTitleImage();
}

void TFrmMain::ImportTags()
{
    if (const auto tags = workflow::ImportTags(ToPath(Edit4Text))) {
        SetMemoText(*Memo1, tags->Title);
        Edit2->setText(Q(tags->Artist));
        Edit3->setText(Q(tags->Comment));
    }
    UpdateTitleImage();
}

void TFrmMain::LbURLClick() { OpenURL(U(LbURL->text())); }
void TFrmMain::ImBannerClick() { OpenURL(BannerURL()); }
void TFrmMain::PanelBannerResize() { CentreBanner(*PanelBanner, *ImBanner); }
void TFrmMain::TimerBannerTimer() { NextBanner(*ImBanner); }

} // namespace sonimage::app::window
