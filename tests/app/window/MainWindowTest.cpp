// The main window on Qt's offscreen platform: its layout, the Files dialog, drops, the title
// picture, the lists and the settings they change, the log, saving, and the job with real
// ffmpeg.
#include "WindowTestSupport.h"

#include "app/window/Banner.h"
#include "app/window/FfmpegMissingDialog.h"
#include "app/window/FilesDialog.h"
#include "app/window/FontList.h"
#include "app/window/ImageControl.h"
#include "app/window/MainWindow.h"
#include "app/window/ShellHelpers.h"
#include "app/window/WindowApplication.h"
#include "controls/FlatButton.h"
#include "jobs/EncodingJob.h"
#include "project/VideoProject.h"
#include "settings/Fonts.h"
#include "settings/Settings.h"
#include "support/Ffprobe.h"
#include "support/Processes.h"
#include "support/RecordingFFmpeg.h"
#include "support/TaggedSongs.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <fstream>
#include <set>
#include <unistd.h>

using namespace sonimage;
using namespace sonimage::app::window;
using namespace sonimage::test;
namespace fs = std::filesystem;
using controls::TFlatBtnVCL;

namespace {

// A picture file of one colour, written by the program's own codecs.
void MakePicture(const fs::path& File, int Width, int Height, uint8_t Red)
{
    // A pixel is four bytes in the order blue, green, red, alpha. Blue and green are fixed and red
    // is the caller's, so tests can recognise a picture by its red value or by its width. The
    // callers choose the file format through the extension.
    imaging::TQVBitmap picture;
    picture.SetPixelFormat(imaging::pf32bit);
    picture.SetSize(Width, Height);
    for (int y = 0; y < Height; ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int x = 0; x < Width; ++x) {
            row[4 * x] = 40;
            row[4 * x + 1] = 90;
            row[4 * x + 2] = Red;
            row[4 * x + 3] = 255;
        }
    }
    picture.SaveToFile(File);
}

// An MP3 with an ID3v2 title, artist and comment, tagged by mutagen.
void MakeTaggedMp3(const fs::path& File, double Seconds, const std::string& Title, const std::string& Artist)
{
    MakeMp3(File, Seconds);
    // The file, title and artist travel as arguments, so quotes or other special characters in
    // them cannot break the script. With -c, sys.argv[0] is "-c" and the first argument after the
    // script is sys.argv[1].
    const ProcessResult r = RunProcess(
        {"/usr/bin/python3", "-c",
         "import sys\n"
         "from mutagen.id3 import ID3, TIT2, TPE1, COMM\n"
         "t = ID3()\n"
         "t.add(TIT2(encoding=3, text=sys.argv[2]))\n"
         "t.add(TPE1(encoding=3, text=sys.argv[3]))\n"
         "t.add(COMM(encoding=3, lang='eng', desc='', text='from mutagen'))\n"
         "t.save(sys.argv[1], v2_version=3)\n",
         File.string(), Title, Artist});
    // A failed ASSERT leaves only this helper, not the test that called it, and it compiles only
    // because the helper returns void.
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
}

QString Text(const std::u16string& S) { return Q(S); }

// Declared here because the caption check below uses it before its definition.
std::vector<TFlatBtnVCL*> Buttons(TFrmMain& W);

// Every tile's caption fits between its 6-pixel margins; a caption that needs no narrowing
// keeps the design's face.
void ExpectCaptionsInsideTheirTiles(TFrmMain& W)
{
    // A tile 60 pixels wide leaves 60 - 12 = 48 for its caption, measured in the font the button
    // really uses. If the caption fits in the design's font already, the font in use must be that
    // one, so a needless narrowing fails too.
    for (TFlatBtnVCL* button : Buttons(W)) {
        const QFont font = button->CaptionFontInUse();
        EXPECT_LE(QFontMetrics(font).horizontalAdvance(button->QText()), button->width() - 12)
            << button->QText().toStdString();
        const QFont design = sonimage::controls::CaptionFont(button->height());
        if (QFontMetrics(design).horizontalAdvance(button->QText()) <= button->width() - 12) {
            EXPECT_EQ(font, design) << button->QText().toStdString();
        }
    }
}

// The order matters: the Japanese test pairs these buttons by index with its table of captions and
// hints.
std::vector<TFlatBtnVCL*> Buttons(TFrmMain& W)
{
    return {W.openButton, W.updateButton, W.saveButton, W.encodeButton, W.cancelButton, W.aboutButton};
}

// Sends a real drag entering the preview and the drop of Files, in this order.
bool DropOnPreview(TFrmMain& W, const std::vector<fs::path>& Files, Qt::DropActions Actions = Qt::CopyAction)
{
    // The events only point to the mime data, so it has to outlive both. sendEvent is synchronous:
    // when this returns, the window's handlers have run and the test can look at the project. The
    // drop is sent even if the drag was refused, and the result is true only if both events were
    // accepted.
    QMimeData mime;
    QList<QUrl> urls;
    for (const fs::path& f : Files)
        urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
    mime.setUrls(urls);
    const QPointF at(20, 20);
    QDragEnterEvent enter(at.toPoint(), Actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(W.previewPanel, &enter);
    QDropEvent drop(at, Actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(W.previewPanel, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

// The running ffmpeg processes this process started.
std::set<int> ChildFFmpegs()
{
    // A process in state Z has ended and only waits to be reaped, so it does not count as running.
    std::set<int> found;
    for (const ProcessEntry& child : ChildProcesses())
        if (child.Name == "ffmpeg" && child.State != 'Z')
            found.insert(child.Pid);
    return found;
}

// Gives each window test its own settings file, its own documentation folder and default settings,
// and collects error messages in a list where a message box would otherwise stop the test.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = dir / "sonimage.ini";
        // Set before a test creates its window, so the window and the programs started from the
        // test use this file and not the user's own settings.
        setenv("SONIMAGE_SETTINGS_FILE", settings.c_str(), 1);
        // The documentation the header links to, as installed beside the program.
        fs::create_directories(docs.path() / "docs");
        std::ofstream(docs.path() / "README.md") << "# SONIMAGE\n";
        std::ofstream(docs.path() / "docs" / "README.ja.md") << "# SONIMAGE\n";
        setenv("SONIMAGE_DOCS_DIR", docs.path().c_str(), 1);
        // Setup is a global that the window's lists write to; without the reset, one test's
        // choices would reach the next.
        workflow::DefaultSetup(workflow::Setup);
        savedShowError = TFrmMain::ShowError;
        // The handler holds a pointer to this fixture object, so TearDown has to put the old one
        // back before the object is destroyed.
        TFrmMain::ShowError = [this](QWidget*, const QString& Message) { errors << Message; };
    }
    void TearDown() override
    {
        TFrmMain::ShowError = savedShowError;
        unsetenv("SONIMAGE_SETTINGS_FILE");
        unsetenv("SONIMAGE_DOCS_DIR");
    }

    // The media files of a test go here. Some job tests compare the complete listing of this
    // folder, so a new file put into it must be added to their expected names.
    TempDir dir;
    // Kept apart from dir, so that the documentation does not show up in those listings.
    TempDir docs;
    fs::path settings;
    // The messages passed to ShowError, in order; an empty list means that no error was reported.
    QStringList errors;
    std::function<void(QWidget*, const QString&)> savedShowError;
};

// Setup is filled before the window is created, because the constructor chooses the list entries
// from it. The geometry is written out in numbers, so a change of layout has to be made here as
// well.
TEST_F(MainWindow, StartsAsDesignedFromTheSettings)
{
    workflow::Setup.Size = 2;
    workflow::Setup.FontName = u"DejaVu Sans";
    TFrmMain w;
    // Filling the lists must not run their change handlers.
    EXPECT_EQ(workflow::Setup.Size, 2);
    EXPECT_EQ(Text(workflow::Setup.FontName), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(w.videoSizeList->currentText(), QStringLiteral("640x360"));
    EXPECT_EQ(w.videoSizeList->count(), 7);
    EXPECT_EQ(w.videoSizeList->itemText(0), QStringLiteral("1280x720"));
    EXPECT_EQ(w.videoSizeList->itemText(3), QStringLiteral("426x240"));
    EXPECT_EQ(w.videoSizeList->itemText(4), QStringLiteral("1920x1080"));
    EXPECT_EQ(w.videoSizeList->itemText(5), QStringLiteral("1080x1080"));
    EXPECT_EQ(w.videoSizeList->itemText(6), QStringLiteral("1080x1920"));
    EXPECT_EQ(w.fitList->currentText(), QStringLiteral("Stretch"));
    EXPECT_EQ(w.fitList->count(), 3);
    EXPECT_EQ(w.textColourList->currentText(), QStringLiteral("Black"));
    EXPECT_EQ(w.textColourList->count(), 3);
    EXPECT_EQ(w.fontList->currentText(), QStringLiteral("DejaVu Sans"));
    EXPECT_GE(w.fontList->findText(QStringLiteral("Default")), 0);
    const workflow::VideoProject& project = *w.project;
    for (const auto* b : {&project.SourcePicture(), &project.FittedPicture(), &project.TitlePicture()}) {
        EXPECT_EQ(b->Width(), 640);
        EXPECT_EQ(b->Height(), 360);
        // Before any picture the texts go on white, so they show.
        const auto* bytes = b->Bits();
        // 640 × 360 × 4 = 921600 bytes, and each must be 0xFF, the fourth byte of a pixel
        // included.
        EXPECT_EQ(std::count(bytes, bytes + 640 * 360 * 4, 0xFF), 640 * 360 * 4);
    }

    EXPECT_EQ(w.windowTitle(), QStringLiteral("SONIMAGE"));
    EXPECT_EQ(w.size(), QSize(684, 461));
    EXPECT_EQ(w.versionLabel->text(), QStringLiteral("Var.") + Q(GetVersionText()));
    EXPECT_TRUE(w.statusLabel->text().isEmpty());
    EXPECT_TRUE(w.logView->isHidden());
    EXPECT_TRUE(w.encodeButton->isEnabled());
    EXPECT_FALSE(w.cancelButton->isEnabled());
    EXPECT_EQ(w.progressBar->maximum(), 1000);
    EXPECT_TRUE(w.JobIdle());
    EXPECT_EQ(w.toolBar->geometry(), QRect(0, 0, 684, 70));
    EXPECT_EQ(w.toolBar->palette().color(QPalette::Window), QColor(0x22, 0x22, 0x22));
    // The three parts of the tool bar fill it without a gap: 265 + 284 + 135 = 684.
    EXPECT_EQ(w.commandButtons->geometry(), QRect(0, 0, 265, 70));
    EXPECT_EQ(w.productPanel->geometry(), QRect(265, 0, 284, 70));
    EXPECT_EQ(w.jobButtons->geometry(), QRect(549, 0, 135, 70));
    EXPECT_EQ(w.productPageLink->geometry(), QRect(0, 50, 284, 20));
    EXPECT_LE(w.productPageLink->fontMetrics().horizontalAdvance(w.productPageLink->ShownText()), 284);
    EXPECT_EQ(w.productPageLink->toolTip(), w.productPageLink->text());
    EXPECT_LT(w.commentLabel->geometry().right(), w.commentEdit->x()) << "the comment label ends before its edit";
    // The caption is narrowed to its 91 pixels, never cut off.
    EXPECT_LE(w.projectLabel->fontMetrics().horizontalAdvance(w.projectLabel->text()), 91);
    ExpectCaptionsInsideTheirTiles(w);
    EXPECT_EQ(w.productPageLink->palette().color(QPalette::WindowText), QColor(0xCC, 0xDC, 0xEB));
    EXPECT_EQ(w.tagsBox->geometry(), QRect(8, 78, 451, 118));
    EXPECT_EQ(w.titleEdit->geometry(), QRect(71, 41, 370, 43));
    EXPECT_EQ(w.fontList->geometry(), QRect(531, 78, 145, 21));
    EXPECT_EQ(w.videoSizeList->geometry(), QRect(531, 105, 145, 21));
    // The two new lists share the row beneath the size, ending at its right edge.
    EXPECT_EQ(w.fitList->geometry(), QRect(493, 131, 80, 21));
    // 611 + 65 = 676, which is also where the size list ends: 531 + 145.
    EXPECT_EQ(w.textColourList->geometry(), QRect(611, 131, 65, 21));
    EXPECT_LT(w.fitLabel->geometry().right(), w.fitList->x());
    EXPECT_LT(w.fitList->geometry().right(), w.textColourLabel->x());
    EXPECT_LT(w.textColourLabel->geometry().right(), w.textColourList->x());
    EXPECT_LT(w.fitList->geometry().bottom(), w.progressBar->y());
    EXPECT_EQ(w.modeList->geometry(), QRect(531, 157, 145, 21));
    EXPECT_EQ(w.progressBar->geometry(), QRect(465, 182, 211, 17));
    EXPECT_EQ(w.statusLabel->geometry(), QRect(545, 205, 131, 13));
    EXPECT_EQ(w.previewPanel->geometry(), QRect(8, 228, 668, 163));
    EXPECT_EQ(w.preview->geometry(), QRect(0, 0, 668, 163));
    EXPECT_EQ(w.bannerPanel->geometry(), QRect(0, 397, 684, 64));
    // The banner is centred in its panel: (684 - 600) / 2 = 42.
    EXPECT_EQ(w.banner->geometry(), QRect(42, 0, 600, 64));

    struct Expected {
        TFlatBtnVCL* Button;
        // Relative to the button's parent panel, which is why Open and Cancel can both stand at
        // (5, 5).
        QPoint At;
        const char* Text;
        const char* Hint;
        uint32_t Color;
    };
    const Expected table[] = {
        {w.openButton, {5, 5}, "Open", "Open Image / mp3 File", 0xFF8CBF26},
        {w.updateButton, {70, 4}, "Update", "Update Image", 0xFF1BA1E2},
        {w.saveButton, {135, 5}, "Save", "Save Title Image File", 0xFF8CBF26},
        {w.encodeButton, {200, 5}, "Encode", "Encode to mp4", 0xFFE51400},
        {w.cancelButton, {5, 5}, "Cancel", "Cancel Encoding", 0xFFE51400},
        {w.aboutButton, {70, 5}, "About ...", "About this application", 0xFFF09609},
    };
    // SCOPED_TRACE adds the English caption to a failure message, which otherwise would not tell
    // which row of the table failed.
    for (const Expected& e : table) {
        SCOPED_TRACE(e.Text);
        EXPECT_EQ(e.Button->geometry(), QRect(e.At, QSize(60, 60)));
        EXPECT_EQ(e.Button->QText(), QString::fromUtf8(e.Text));
        EXPECT_EQ(e.Button->toolTip(), QString::fromUtf8(e.Hint));
        EXPECT_EQ(e.Button->bgColor(), e.Color);
        EXPECT_EQ(e.Button->fgColor(), 0xFF34AADCu);
        EXPECT_EQ(e.Button->FlatBtnType(), controls::mtSmallSingle);
        EXPECT_FALSE(e.Button->bgBitmap().Empty());
    }
    EXPECT_EQ(w.cancelButton->parentWidget(), w.jobButtons);

    // Shown, the window composes the title picture from the blank (transparent) fitted
    // picture: a grey preview until there are texts, which are drawn on it.
    w.show();
    QApplication::processEvents();
    // Counts pixels with a grey value below 128. Neither the grey ground nor the blank picture
    // reaches that, so dark pixels can only come from the black texts.
    auto darkPixels = [](const QImage& Image) {
        int dark = 0;
        for (int y = 0; y < Image.height(); ++y)
            for (int x = 0; x < Image.width(); ++x)
                dark += qGray(Image.pixel(x, y)) < 128;
        return dark;
    };
    ASSERT_EQ(w.preview->Picture().size(), w.preview->size());
    EXPECT_EQ(darkPixels(w.preview->Picture()), 0);
    w.titleEdit->setPlainText(QStringLiteral("Title"));
    // The preview is read after Update, which takes the texts from the fields and composes the
    // picture again.
    QTest::mouseClick(w.updateButton, Qt::LeftButton);
    EXPECT_GT(darkPixels(w.preview->Picture()), 100);
}

// The window grows from 684 × 461 to 900 × 600, that is by 216 and 139. Controls held at the right
// edge move by 216, stretched ones become 216 wider, and the preview also takes the whole 139 in
// height. The sums are left in the code to show which of these applies.
TEST_F(MainWindow, AnchoredControlsFollowResizingAndTheSizeHasAFloor)
{
    TFrmMain w;
    w.show();
    w.resize(900, 600);
    QApplication::processEvents();
    // 900 - 135 = 765: the job buttons keep their width and follow the right edge.
    EXPECT_EQ(w.jobButtons->geometry(), QRect(765, 0, 135, 70));
    EXPECT_EQ(w.productPanel->width(), 900 - 265 - 135);
    EXPECT_EQ(w.projectLabel->x(), 194 + 900 - 684);
    EXPECT_EQ(w.tagsBox->geometry(), QRect(8, 78, 451 + 216, 118));
    EXPECT_EQ(w.artistEdit->width(), 370 + 216);
    EXPECT_EQ(w.fontList->geometry(), QRect(531 + 216, 78, 145, 21));
    EXPECT_EQ(w.fontLabel->x(), 494 + 216);
    EXPECT_EQ(w.progressBar->x(), 465 + 216);
    EXPECT_EQ(w.statusLabel->x(), 545 + 216);
    EXPECT_EQ(w.previewPanel->geometry(), QRect(8, 228, 668 + 216, 163 + 139));
    // 600 - 64 = 536 keeps the panel at the bottom, and the banner inside it is centred again at
    // (900 - 600) / 2 = 150.
    EXPECT_EQ(w.bannerPanel->geometry(), QRect(0, 536, 900, 64));
    EXPECT_EQ(w.banner->x(), 150);
    // The preview is redrawn at the new size.
    EXPECT_EQ(w.preview->Picture().size(), w.preview->size());

    // The outer size may not go below 700 × 500, whatever frame the platform draws.
    w.resize(600, 400);
    QApplication::processEvents();
    // Where the platform reports no frame, a frame of 16 × 39 is assumed. The smallest inner size
    // is then 700 - 16 = 684 by 500 - 39 = 461, just the size the window starts with.
    const QSize frame = w.frameGeometry().size() - w.size();
    EXPECT_EQ(w.minimumSize() + (frame.isEmpty() ? QSize(16, 39) : frame), QSize(700, 500));
    EXPECT_EQ(w.size(), w.minimumSize());
    // Only the lower bound may be set; a fixed size would pass the two checks above and fail here.
    EXPECT_EQ(w.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

TEST_F(MainWindow, FilesDialogOkTakesThePathsAndCancelKeepsThem)
{
    TFrmMain w;
    // Execute takes both strings by reference: they fill the fields when the dialog opens and
    // receive the fields' texts when it closes with OK.
    std::u16string mp3 = u"/old/a.mp3", picture = u"/old/b.jpg";
    // The answer is prepared before Execute, which blocks until the dialog is closed. The same
    // order holds for the other dialogs in these tests.
    OnNextModal([](QWidget* d) {
        auto* files = static_cast<TFilesDlg*>(d);
        EXPECT_EQ(files->audioEdit->text(), QStringLiteral("/old/a.mp3"));
        EXPECT_EQ(files->pictureEdit->text(), QStringLiteral("/old/b.jpg"));
        files->audioEdit->setText(QStringLiteral("/typed/x.mp3"));
        files->pictureEdit->setText(QStringLiteral("/typed/y.png"));
        files->okButton->click();
    });
    EXPECT_TRUE(w.filesDialog().Execute(mp3, picture));
    EXPECT_EQ(Text(mp3), QStringLiteral("/typed/x.mp3")); // taken as typed, not checked
    EXPECT_EQ(Text(picture), QStringLiteral("/typed/y.png"));

    OnNextModal([](QWidget* d) {
        auto* files = static_cast<TFilesDlg*>(d);
        files->audioEdit->setText(QStringLiteral("/other.mp3"));
        files->cancelButton->click();
    });
    // The new text was typed into the field but not confirmed, so the caller's strings must still
    // hold the paths from the first round.
    EXPECT_FALSE(w.filesDialog().Execute(mp3, picture));
    EXPECT_EQ(Text(mp3), QStringLiteral("/typed/x.mp3"));

    // Browse puts the chosen file's full path into its field.
    MakePicture(dir / "browsed.png", 8, 8, 10);
    OnNextModal([this](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("BgBitmap Open"));
        AnswerFileDialog(d, QString::fromStdString((dir / "browsed.png").string()));
    });
    // The slot is called directly, so the file dialog is the only modal window and the prepared
    // handler meets it and not the Files dialog.
    w.filesDialog().BrowsePictureClicked();
    EXPECT_EQ(w.filesDialog().pictureEdit->text(), QString::fromStdString((dir / "browsed.png").string()));
    // A browse closed without a choice changes nothing.
    const QString before = w.filesDialog().audioEdit->text();
    OnNextModal([](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("MP3File Open"));
        static_cast<QDialog*>(d)->reject();
    });
    w.filesDialog().BrowseAudioClicked();
    EXPECT_EQ(w.filesDialog().audioEdit->text(), before);
}

TEST_F(MainWindow, OpenActsOnlyOnWhatChanged)
{
    MakeTaggedMp3(dir / "song.mp3", 1, "Night Drive", "The Band");
    MakePicture(dir / "a.jpg", 64, 48, 200);
    MakePicture(dir / "b.png", 32, 32, 20);
    TFrmMain w;
    w.show();
    // Prepares the answer to the next Files dialog. A null string leaves that field as the window
    // filled it, which is how {} stands for "unchanged". The strings are captured by value, since
    // the handler runs after this lambda has returned.
    auto answer = [](QString Mp3, QString Picture) {
        OnNextModal([Mp3, Picture](QWidget* d) {
            auto* files = static_cast<TFilesDlg*>(d);
            if (!Mp3.isNull())
                files->audioEdit->setText(Mp3);
            if (!Picture.isNull())
                files->pictureEdit->setText(Picture);
            files->okButton->click();
        });
    };
    answer(QString::fromStdString((dir / "song.mp3").string()), QString::fromStdString((dir / "a.jpg").string()));
    QTest::mouseClick(w.openButton, Qt::LeftButton);
    EXPECT_EQ(w.titleEdit->toPlainText(), QStringLiteral("Night Drive"));
    EXPECT_EQ(w.artistEdit->text(), QStringLiteral("The Band"));
    // The widths 64 and 32 tell the two pictures apart.
    EXPECT_EQ(w.project->SourcePicture().Width(), 64);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();

    // OK without changes re-reads nothing: the files are gone and the edits stay.
    w.titleEdit->setPlainText(QStringLiteral("typed title"));
    // Two traps for an unwanted reload: reading the song again would bring back "Night Drive" over
    // the typed title, and loading the deleted picture would report an error.
    fs::remove(dir / "a.jpg");
    answer({}, {});
    QTest::mouseClick(w.openButton, Qt::LeftButton);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(w.titleEdit->toPlainText(), QStringLiteral("typed title"));

    // Only the picture changed: only the picture is loaded.
    answer({}, QString::fromStdString((dir / "b.png").string()));
    QTest::mouseClick(w.preview, Qt::LeftButton); // a plain click on the preview opens too
    EXPECT_EQ(w.project->SourcePicture().Width(), 32);
    // The song's path did not change, so its tags must not be read again and the typed title
    // stays.
    EXPECT_EQ(w.titleEdit->toPlainText(), QStringLiteral("typed title"));
}

TEST_F(MainWindow, DropsAreClassifiedByTheirLowerCasedExtensionInDropOrder)
{
    // The upper-case extensions are the point of this test: they must be recognised just like .mp3
    // and .jpg.
    MakeTaggedMp3(dir / "song.MP3", 1, "Dropped", "Someone");
    MakePicture(dir / "PHOTO.JPG", 80, 60, 250);
    MakePicture(dir / "second.png", 40, 30, 5);
    // Only the first bytes of a GIF; the extension already rules the file out, so the content does
    // not matter.
    std::ofstream(dir / "anim.gif") << "GIF89a";
    TFrmMain w;
    w.show();
    // The picture first, then the MP3, then a GIF that is ignored.
    EXPECT_TRUE(DropOnPreview(w, {dir / "PHOTO.JPG", dir / "song.MP3", dir / "anim.gif"}));
    EXPECT_EQ(Text(w.project->PictureFile().u16string()), QString::fromStdString((dir / "PHOTO.JPG").string()));
    EXPECT_EQ(Text(w.project->AudioFile().u16string()), QString::fromStdString((dir / "song.MP3").string()));
    EXPECT_EQ(w.project->SourcePicture().Width(), 80);
    // The default size is the first of the list, 1280x720, and the fitted picture has that width
    // however small the source is.
    EXPECT_EQ(w.project->FittedPicture().Width(), 1280);
    EXPECT_EQ(w.titleEdit->toPlainText(), QStringLiteral("Dropped"));
    EXPECT_EQ(Text(w.project->Texts().Title), QStringLiteral("Dropped")); // recomposed with the new texts
    EXPECT_EQ(w.commentEdit->text(), QStringLiteral("from mutagen"));

    // Two pictures: the last wins. A link drop is taken too.
    EXPECT_TRUE(DropOnPreview(w, {dir / "PHOTO.JPG", dir / "second.png"}, Qt::LinkAction));
    EXPECT_EQ(w.project->SourcePicture().Width(), 40);

    // A move-only drop is refused.
    EXPECT_FALSE(DropOnPreview(w, {dir / "PHOTO.JPG"}, Qt::MoveAction));
    // Still 40; the refused PHOTO.JPG would have made it 80.
    EXPECT_EQ(w.project->SourcePicture().Width(), 40);

    // A damaged picture: the error reaches the message box, the pictures stay.
    std::ofstream(dir / "broken.jpg") << "not a jpeg at all";
    // The drop itself is accepted, as the extension is known. The failure comes up only while
    // loading and takes the way through ShowError.
    EXPECT_TRUE(DropOnPreview(w, {dir / "broken.jpg"}));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(w.project->SourcePicture().Width(), 40);
    EXPECT_EQ(w.project->FittedPicture().Width(), 1280);
}

// Songs in the other formats, dropped alone: their texts fill the fields and their own cover
// becomes the picture; the Files dialog offers them all.
TEST_F(MainWindow, ADroppedSongOfEveryFormatBringsItsTextsAndCover)
{
    TFrmMain w;
    w.show();
    // Raised before each use, so the first cover is 91 pixels wide and no two songs share a width.
    // A cover left over from the song before would be noticed.
    int width = 90;
    for (const std::string& kind : TaggedSongFormats()) {
        SCOPED_TRACE(kind);
        // Each cover its own width, so the picture shown is known to be this song's.
        MakePicture(dir / "cover.png", ++width, 54, 220);
        const fs::path song = dir / ("song." + kind);
        // The title holds the bytes EF BC 91 and the comment EF BC A3. In the fields the title
        // comes back with a plain "1" in that place, while the comment comes back unchanged.
        MakeTaggedSong(song, {"\xE6\x9B\xB2\xEF\xBC\x91 " + kind, "\xE6\xAD\x8C\xE6\x89\x8B", "\xEF\xBC\xA3"},
                       dir / "cover.png");
        EXPECT_TRUE(DropOnPreview(w, {song}));
        EXPECT_EQ(Text(w.project->AudioFile().u16string()), QString::fromStdString(song.string()));
        // The literal is split in two because a hex escape takes all hex digits that follow; in
        // one piece, "\xB21" would be read as a single escape.
        EXPECT_EQ(w.titleEdit->toPlainText(), QString::fromUtf8("\xE6\x9B\xB2" "1 ") + QString::fromStdString(kind));
        EXPECT_EQ(w.artistEdit->text(), QString::fromUtf8("\xE6\xAD\x8C\xE6\x89\x8B"));
        EXPECT_EQ(w.commentEdit->text(), QString::fromUtf8("\xEF\xBC\xA3"));
        EXPECT_EQ(w.project->SourcePicture().Width(), width);
        // The red byte of the pixel at (40, 20), well inside the smallest cover. The cover was
        // made with red 220, and the limit of 200 leaves some slack for conversions.
        EXPECT_GT(w.project->SourcePicture().ScanLine(20)[4 * 40 + 2], 200);
        EXPECT_EQ(w.project->FittedPicture().Width(), 1280);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();

    OnNextModal([](QWidget* d) {
        // value(0) gives an empty string if there is no filter at all, so the checks fail instead
        // of reading past the list. The first filter is the one a user sees, so it must hold all
        // the patterns.
        const QString all = static_cast<QFileDialog*>(d)->nameFilters().value(0);
        for (const char* pattern : {"*.mp3", "*.flac", "*.ogg", "*.oga", "*.opus", "*.m4a"})
            EXPECT_TRUE(all.contains(QLatin1String(pattern))) << all.toStdString();
        static_cast<QDialog*>(d)->reject();
    });
    w.filesDialog().BrowseAudioClicked();
}

TEST_F(MainWindow, UpdateSizeAndFontRecompose)
{
    MakePicture(dir / "p.bmp", 100, 100, 128);
    TFrmMain w;
    w.show();
    w.DropFiles({(dir / "p.bmp").u16string()});
    w.titleEdit->setPlainText(QStringLiteral("First line\nSecond line"));
    w.artistEdit->setText(QStringLiteral("Artist"));
    // A copy, because Update replaces the picture in the project and the two are compared
    // afterwards.
    const imaging::TQVBitmap before = w.project->TitlePicture();
    QTest::mouseClick(w.updateButton, Qt::LeftButton);
    // The edit field separates lines with "\n", while the project keeps them with "\r\n".
    EXPECT_EQ(Text(w.project->Texts().Title), QStringLiteral("First line\r\nSecond line"));
    EXPECT_EQ(Text(w.project->Texts().Artist), QStringLiteral("Artist"));
    // An ASSERT, because the memcmp below reads 1280 × 720 × 4 bytes from both pictures and must
    // not run on a smaller one.
    ASSERT_EQ(w.project->TitlePicture().Width(), 1280);
    EXPECT_NE(std::memcmp(before.Bits(), w.project->TitlePicture().Bits(), 1280 * 720 * 4), 0);
    EXPECT_EQ(w.preview->Picture().size(), w.preview->size());

    // Changing the index runs the list's handler as a user's choice would, so the settings and all
    // pictures have to follow without a click on Update.
    w.videoSizeList->setCurrentIndex(3);
    EXPECT_EQ(workflow::Setup.Size, 3);
    EXPECT_EQ(w.project->SourcePicture().Width(), 100); // refitted from the picture as loaded
    EXPECT_EQ(w.project->FittedPicture().Width(), 426);
    EXPECT_EQ(w.project->TitlePicture().Width(), 426);
    EXPECT_EQ(w.project->TitlePicture().Height(), 240);

    w.fontList->setCurrentText(QStringLiteral("DejaVu Sans"));
    // The comparison is between two fonts chosen here, not with the starting font, which depends
    // on the machine. Both pictures are 426 × 240 at this point, which gives the length for
    // memcmp.
    const imaging::TQVBitmap withDejaVu = w.project->TitlePicture();
    EXPECT_EQ(Text(workflow::Setup.FontName), QStringLiteral("DejaVu Sans"));
    w.fontList->setCurrentText(QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(Text(workflow::Setup.FontName), QStringLiteral("DejaVu Serif"));
    EXPECT_NE(std::memcmp(withDejaVu.Bits(), w.project->TitlePicture().Bits(), 426 * 240 * 4), 0);
    EXPECT_TRUE(errors.isEmpty());
}

// The part of the preview that is not its grey ground: the title picture as drawn.
QRect DrawnPicture(const QImage& Preview)
{
    // Starts as a null rectangle, and uniting that with a pixel's rectangle gives just the pixel.
    // The result is the bounding box of the pixels that differ from the ground; a preview that is
    // all ground gives a null rectangle. The mask leaves the alpha byte out of the comparison.
    QRect drawn;
    for (int y = 0; y < Preview.height(); ++y)
        for (int x = 0; x < Preview.width(); ++x)
            if ((Preview.pixel(x, y) & 0xFFFFFF) != 0xEEEEEE)
                drawn |= QRect(x, y, 1, 1);
    return drawn;
}

// An upright frame gets a preview twice the size the wide window gave it, and a wide frame
// gives the room back; a size the user chose in between stays.
TEST_F(MainWindow, AnUprightFrameGetsARoomierPreview)
{
    TFrmMain w;
    w.show();
    w.artistEdit->setText(QStringLiteral("Artist"));
    w.commentEdit->setText(QStringLiteral("Recorded live at the seaside"));
    w.titleEdit->setPlainText(QStringLiteral("Title"));
    QTest::mouseClick(w.updateButton, Qt::LeftButton);
    // The window size and the drawn picture before the first change; going back to a wide frame
    // must restore both exactly.
    const QSize shown = w.size();
    const QRect wide = DrawnPicture(w.preview->Picture());
    // The design's window has a preview 163 pixels tall, which made 1080x1920 92 × 163.
    const int designHeight = 163, designWidth = 92;

    // The window can grow only as far as the screen allows. The upright picture must become at
    // least 2 × 163 = 326 pixels tall, and asking for room up to 360 leaves a little over that.
    const int screenRoom = w.screen()->availableGeometry().height() - w.frameGeometry().height();
    ASSERT_GE(screenRoom, 360 - w.preview->height()) << "the screen is too small for this test";
    w.videoSizeList->setCurrentIndex(6);
    const QRect upright = DrawnPicture(w.preview->Picture());
    // At least 326 tall and 184 wide. The window gets the room by growing in height alone, so its
    // width is checked to be unchanged.
    EXPECT_GE(upright.height(), 2 * designHeight);
    EXPECT_GE(upright.width(), 2 * designWidth);
    EXPECT_EQ(w.width(), shown.width());
    if (const char* keep = std::getenv("SONIMAGE_TEST_KEEP_PICTURES"))
        w.grab().save(QString::fromUtf8(keep) + QStringLiteral("/window-1080x1920.png"));
    w.videoSizeList->setCurrentIndex(5); // square: as roomy, no further growth
    EXPECT_EQ(DrawnPicture(w.preview->Picture()).height(), upright.height());

    w.videoSizeList->setCurrentIndex(0);
    EXPECT_EQ(w.size(), shown);
    EXPECT_EQ(DrawnPicture(w.preview->Picture()), wide);

    w.videoSizeList->setCurrentIndex(6);
    // A resize by hand between the two changes: now the return to a wide frame must leave the
    // window alone and not go back to the remembered size.
    w.resize(800, 700);
    // A window system may apply a resize later, so the test waits for it before it changes the
    // frame.
    ASSERT_TRUE(WaitFor([&] { return w.height() == 700; }));
    w.videoSizeList->setCurrentIndex(0);
    EXPECT_EQ(w.size(), QSize(800, 700));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(MainWindow, TheSettingsFileHoldsTheChoiceAfterExit)
{
    // A file of an older version: FastEncode=1 alone is the fast mode.
    std::ofstream(settings) << "[System]\nScreenSize=1\nFontName=DejaVu Sans\nFastEncode=1\n";
    // Set inside the callback and checked at the end; if the callback did not run, none of the
    // checks in it would run either and the test would pass unnoticed.
    bool shown = false;
    const int rc = RunMainWindow({}, [&shown](TFrmMain& w) {
        shown = true;
        EXPECT_EQ(w.videoSizeList->currentIndex(), 1);
        EXPECT_EQ(w.fontList->currentText(), QStringLiteral("DejaVu Sans"));
        w.videoSizeList->setCurrentIndex(6);
        w.fontList->setCurrentText(QStringLiteral("DejaVu Serif"));
        w.fitList->setCurrentIndex(1);
        w.textColourList->setCurrentIndex(2);
        ASSERT_EQ(w.modeList->count(), 3);
        EXPECT_EQ(w.modeList->currentText(), QStringLiteral("Fast"));
        EXPECT_EQ(w.project->Mode(), workflow::EncodingMode::Fast);
        // Under the video size, in the right-hand column; each mode says what it is for.
        EXPECT_EQ(w.modeList->x(), w.videoSizeList->x());
        EXPECT_GE(w.modeList->y(), w.videoSizeList->geometry().bottom());
        EXPECT_LT(w.modeList->geometry().bottom(), w.progressBar->y());
        // The tool tip of an entry must start with the entry's own text and a colon and stay on
        // one line.
        for (int i = 0; i < 3; ++i) {
            const QString tip = w.modeList->itemData(i, Qt::ToolTipRole).toString();
            EXPECT_TRUE(tip.startsWith(w.modeList->itemText(i) + ": ") && !tip.contains('\n')) << tip.toStdString();
        }
        w.modeList->setCurrentIndex(2);
        EXPECT_EQ(w.project->Mode(), workflow::EncodingMode::Compatible);
        EXPECT_TRUE(w.modeList->toolTip().startsWith(QStringLiteral("Compatible: ")));
        w.close();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(shown);
    // Opened only after the window has ended, so it reads what was really saved. The numbers are
    // the list indexes chosen above: size 6, mode 2, fit 1 and colour 2.
    QSettings ini(QString::fromStdString(settings.string()), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("System/ScreenSize")).toString(), QStringLiteral("6"));
    EXPECT_EQ(ini.value(QStringLiteral("System/FontName")).toString(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(ini.value(QStringLiteral("System/EncodeMode")).toString(), QStringLiteral("2"));
    EXPECT_EQ(ini.value(QStringLiteral("System/FitMode")).toString(), QStringLiteral("1"));
    EXPECT_EQ(ini.value(QStringLiteral("System/TextColour")).toString(), QStringLiteral("2"));
}

// A portrait picture: the fit list decides whether it is stretched, contained over its
// blurred copy or cropped; the colour list repaints the texts; both reach the preview.
TEST_F(MainWindow, FitAndTextColourListsRecomposeThePreview)
{
    // Uses the system's convert if it is there, otherwise whichever the PATH finds. The colour
    // #1030A0 has a blue part of 0xA0 = 160 and a green part of 0x30 = 48, which the limits below
    // are built on.
    const ProcessResult made = RunProcess({fs::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert", "-size",
                                           "90x160", "xc:#1030A0", (dir / "portrait.png").string()});
    ASSERT_EQ(made.ExitCode, 0) << made.Errors;
    workflow::Setup.Size = 2;
    workflow::Setup.FontName = u"DejaVu Sans";
    TFrmMain w;
    w.show();
    w.DropFiles({(dir / "portrait.png").u16string()});
    w.titleEdit->setPlainText(QStringLiteral("WIDE TITLE TEXT"));
    QTest::mouseClick(w.updateButton, Qt::LeftButton);
    // Blue is the first of a pixel's four bytes. A value above 0x90 means the picture itself with
    // its 0xA0; below 0x80 means the darker fill.
    const auto blueAt = [](const imaging::TQVBitmap& b, int x, int y) { return b.ScanLine(y)[4 * x]; };
    const auto& fitted = w.project->FittedPicture();
    // Stretched: the picture reaches the left edge.
    EXPECT_GT(blueAt(fitted, 2, 180), 0x90);
    const QImage stretchedPreview = w.preview->Picture();

    w.fitList->setCurrentIndex(1);
    EXPECT_EQ(workflow::Setup.FitMode, workflow::fitContain);
    // 90x160 contained in 640x360: 203 pixels wide from x 218; darker fill beside it.
    EXPECT_GT(blueAt(w.project->FittedPicture(), 222, 180), 0x90);
    EXPECT_LT(blueAt(w.project->FittedPicture(), 2, 180), 0x80);
    EXPECT_NE(w.preview->Picture(), stretchedPreview);
    // No text reaches this corner, so composing the title picture must leave the fitted picture as
    // it is there.
    EXPECT_EQ(blueAt(w.project->TitlePicture(), 2, 2), blueAt(w.project->FittedPicture(), 2, 2));

    w.fitList->setCurrentIndex(2);
    EXPECT_EQ(workflow::Setup.FitMode, workflow::fitCover);
    EXPECT_GT(blueAt(w.project->FittedPicture(), 2, 180), 0x90);

    // White texts on the dark picture: the title's band gains white pixels.
    const auto whitePixels = [&w] {
        int n = 0;
        for (int y = 90; y < 270; ++y)
            for (int x = 0; x < 640; ++x)
                n += w.project->TitlePicture().ScanLine(y)[4 * x + 1] > 240;
        return n;
    };
    EXPECT_EQ(whitePixels(), 0);
    w.textColourList->setCurrentIndex(1);
    EXPECT_EQ(workflow::Setup.TextColour, workflow::tcWhite);
    EXPECT_GT(whitePixels(), 500);
    w.textColourList->setCurrentIndex(2);
    EXPECT_EQ(workflow::Setup.TextColour, workflow::tcAuto);
    EXPECT_GT(whitePixels(), 500); // white on a dark picture, outlined in black
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(MainWindow, ASettingsFileThatCannotBeWrittenIsReportedNotFatal)
{
    // A plain file stands where the settings path needs a folder. That makes writing fail for any
    // user, also for root, whom folder permissions would not stop.
    std::ofstream(dir / "a file") << "in the way";
    setenv("SONIMAGE_SETTINGS_FILE", (dir / "a file" / "x.ini").c_str(), 1);
    const int rc = RunMainWindow({}, [](TFrmMain& w) { w.close(); });
    EXPECT_EQ(rc, 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("settings"))) << errors[0].toStdString();
}

// The log takes 64 pixels from the bottom of the preview panel and gives them back when it is
// hidden. The preview picture must follow the new height at once.
TEST_F(MainWindow, CtrlClickTogglesTheLogAndRedrawsThePreview)
{
    TFrmMain w;
    w.show();
    QApplication::processEvents();
    const int fullHeight = w.preview->height();
    QTest::mouseClick(w.preview, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_FALSE(w.logView->isHidden());
    const QSize panel = w.previewPanel->size();
    EXPECT_EQ(w.logView->geometry(), QRect(0, panel.height() - 64, panel.width(), 64));
    EXPECT_EQ(w.preview->height(), fullHeight - 64);
    EXPECT_EQ(w.preview->Picture().size(), w.preview->size());
    w.AddLog(QStringLiteral("a line"));
    EXPECT_EQ(w.logView->toPlainText(), QStringLiteral("a line"));
    QTest::mouseClick(w.preview, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(w.logView->isHidden());
    EXPECT_EQ(w.preview->height(), fullHeight);
    // Lines that arrive while the log is hidden are dropped, so the text still holds only the line
    // added while it was visible.
    w.AddLog(QStringLiteral("not shown"));
    EXPECT_EQ(w.logView->toPlainText(), QStringLiteral("a line"));
}

TEST_F(MainWindow, BannerAndAddressOpenWhatTheyShow)
{
    BannerIndex = -1; // as in a fresh process
    TFrmMain w;
    EXPECT_EQ(BannerIndex, 0);
    w.show();
    EXPECT_TRUE(w.bannerTimer->isActive());
    EXPECT_EQ(w.bannerTimer->interval(), 19999);
    EXPECT_EQ(w.banner->cursor().shape(), Qt::PointingHandCursor);
    UrlRecorder urls;
    QTest::mouseClick(w.banner, Qt::LeftButton);
    // The timer's handler is called directly, as the test cannot wait the nearly twenty seconds of
    // the interval.
    w.BannerTimerFired();
    QTest::mouseClick(w.banner, Qt::LeftButton);
    QTest::mouseClick(w.productPageLink, Qt::LeftButton);
    ASSERT_EQ(urls.Opened.size(), 3);
    EXPECT_NE(urls.Opened[0], urls.Opened[1]); // each picture has its own address
    // The index has not moved since the second click, so the address of the current banner must be
    // the one that was opened.
    EXPECT_EQ(urls.Opened[1], Q(BannerURL()));
    EXPECT_EQ(urls.Opened[2], w.productPageLink->text());
    EXPECT_TRUE(QUrl(w.productPageLink->text()).isLocalFile());
}

TEST_F(MainWindow, TheHeaderLinksToTheReadmeOnlyWhenItIsThere)
{
    {
        // The inner block destroys the first window before the README is removed, so the second
        // one looks for the file afresh.
        TFrmMain w;
        w.show();
        EXPECT_TRUE(w.productPageLink->isVisible());
        EXPECT_EQ(QUrl(w.productPageLink->text()).toLocalFile(),
                  QString::fromStdString((docs.path() / "README.md").string()));
    }
    fs::remove(docs.path() / "README.md");
    TFrmMain w;
    w.show();
    EXPECT_FALSE(w.productPageLink->isVisible());
    UrlRecorder urls;
    // The click goes to the panel at the place where the hidden link would be, because the link
    // itself is not there to be hit.
    QTest::mouseClick(w.productPanel, Qt::LeftButton, {}, w.productPageLink->geometry().center());
    EXPECT_TRUE(urls.Opened.isEmpty());
}

TEST_F(MainWindow, SaveWritesTheTitlePictureByExtensionWithJpgByDefault)
{
    TFrmMain w;
    w.show();
    EXPECT_EQ(w.saveDialog().defaultSuffix(), QStringLiteral("jpg"));
    EXPECT_EQ(w.saveDialog().nameFilters(),
              (QStringList{QStringLiteral("JPEG File (*.jpg *.jpeg)"), QStringLiteral("PNG File (*.png)"),
                           QStringLiteral("BMP File (*.bmp)")}));
    // Type is the index of the name filter: 0 for JPEG, 1 for PNG and 2 for BMP. File and type are
    // captured by value, as the handler runs later, inside the save dialog.
    auto saveAs = [&w](const fs::path& File, int Type = 0) {
        OnNextModal([File, Type](QWidget* d) { AnswerFileDialog(d, QString::fromStdString(File.string()), Type); });
        QTest::mouseClick(w.saveButton, Qt::LeftButton);
    };
    // Saved without an extension, so the file has to appear as title.jpg. The first bytes of each
    // file are checked as well, because the name alone would not show that the right codec wrote
    // it.
    saveAs(dir / "title");
    EXPECT_EQ(ReadFileBytes(dir / "title.jpg").substr(0, 2), std::string("\xFF\xD8"));
    saveAs(dir / "title.png", 1);
    // Starts at the second byte, since a PNG file begins with a byte that is not a letter.
    EXPECT_EQ(ReadFileBytes(dir / "title.png").substr(1, 3), std::string("PNG"));
    saveAs(dir / "title.bmp", 2);
    EXPECT_EQ(ReadFileBytes(dir / "title.bmp").substr(0, 2), std::string("BM"));
    EXPECT_TRUE(errors.isEmpty());

    // A folder that cannot be written: a message, and the window goes on.
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Root may write in spite of the permissions, so this part runs only where the folder is
    // really closed to the user.
    if (access((dir / "locked").c_str(), W_OK) != 0) {
        saveAs(dir / "locked" / "t.png", 1);
        EXPECT_EQ(errors.size(), 1);
    }
    // Gives the permissions back so that the temporary folder can be removed.
    fs::permissions(dir / "locked", fs::perms::owner_all);
}

// Adds a song of three seconds and a cover to the prepared window test. The base SetUp has to come
// first, because it resets Setup and would undo the size chosen here.
class MainWindowJob : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        MakeTaggedMp3(dir / "song.mp3", 3, "Encoded Title", "Encoded Artist");
        MakePicture(dir / "cover.jpg", 160, 90, 180);
        workflow::Setup.Size = 3; // 426x240 keeps the encodes that are cut short quick
    }
};

TEST_F(MainWindowJob, EncodeRunsFfmpegAndTheWindowFollowsTheJob)
{
    workflow::Setup.Size = 2; // long enough to watch the job
    TFrmMain w;
    w.show();
    w.DropFiles({(dir / "song.mp3").u16string(), (dir / "cover.jpg").u16string()});
    QTest::mouseClick(w.preview, Qt::LeftButton, Qt::ControlModifier); // show the log
    w.commentEdit->setText(QStringLiteral("typed comment"));
    QTest::mouseClick(w.updateButton, Qt::LeftButton);
    // ASSERT, because a click on a disabled button does nothing and the rest of the test would
    // watch a job that had not started.
    ASSERT_TRUE(WaitFor([&] { return w.encodeButton->isEnabled(); }, 500));

    QTest::mouseClick(w.encodeButton, Qt::LeftButton);
    EXPECT_FALSE(w.JobIdle());
    // The tool bar follows the job's state at once, not at a later tick.
    EXPECT_FALSE(w.encodeButton->isEnabled());
    EXPECT_TRUE(w.cancelButton->isEnabled());
    EXPECT_FALSE(w.tagsBox->isEnabled());
    EXPECT_FALSE(w.fontList->isEnabled());
    EXPECT_FALSE(w.videoSizeList->isEnabled());
    EXPECT_FALSE(w.modeList->isEnabled());
    EXPECT_FALSE(w.fitList->isEnabled());
    EXPECT_FALSE(w.textColourList->isEnabled());
    // These collect what the polling below sees. It takes samples, so a short state may be missed;
    // the checks afterwards ask only for things that last long enough.
    std::set<int> states;
    std::set<int> bars;
    QStringList labels;
    bool flipped = false;
    // The condition does the watching as well as the waiting: each poll records state, bar and
    // label. It ends the wait only when the job is idle again and the checks for a running job
    // have been made once.
    WaitFor([&] {
        states.insert(w.job().State());
        bars.insert(w.progressBar->value());
        if (labels.isEmpty() || labels.back() != w.statusLabel->text())
            labels << w.statusLabel->text();
        // Makes the checks for a running job a single time, on the first poll that finds Encode
        // disabled and Cancel enabled.
        if (!flipped && !w.encodeButton->isEnabled() && w.cancelButton->isEnabled()) {
            flipped = true;
            EXPECT_FALSE(w.openButton->isEnabled());
            EXPECT_FALSE(w.updateButton->isEnabled());
            EXPECT_FALSE(w.saveButton->isEnabled());
            EXPECT_TRUE(w.aboutButton->isEnabled());
            // A drop during the job is refused: the job's inputs stay.
            MakePicture(dir / "late.png", 10, 10, 1);
            EXPECT_FALSE(DropOnPreview(w, {dir / "late.png"}));
            // A plain click on the preview opens nothing; Ctrl+click still toggles the log.
            bool opened = false;
            // Queued before the click: if the click did open a dialog, its event loop would run
            // this timer and close the dialog, so the test would fail and not hang. processEvents
            // makes sure the timer has fired while the variable it refers to still exists.
            QTimer::singleShot(0, [&opened] {
                if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    opened = true;
                    modal->reject();
                }
            });
            QTest::mouseClick(w.preview, Qt::LeftButton);
            QApplication::processEvents();
            EXPECT_FALSE(opened);
            // The log was opened before the job, so the first Ctrl+click hides it and the second
            // brings it back for the log checks at the end.
            QTest::mouseClick(w.preview, Qt::LeftButton, Qt::ControlModifier);
            EXPECT_TRUE(w.logView->isHidden());
            QTest::mouseClick(w.preview, Qt::LeftButton, Qt::ControlModifier);
            EXPECT_FALSE(w.logView->isHidden());
        }
        return w.JobIdle() && flipped;
    }, 30000);
    EXPECT_TRUE(flipped);
    EXPECT_TRUE(states.count(1) && states.count(2)) << states.size();
    EXPECT_EQ(w.statusLabel->text(), QStringLiteral("Finished!"));
    EXPECT_EQ(w.progressBar->value(), 0);
    // bars holds at least one value, so one label with a remaining time, or a second position of
    // the bar, is enough. A quick machine may show only one of the two.
    EXPECT_TRUE(labels.filter(QStringLiteral("Time Remaining: ")).size() + bars.size() > 1)
        << labels.join(u'|').toStdString();
    EXPECT_TRUE(w.logView->toPlainText().contains(QStringLiteral("ffmpeg param:")));
    const QRegularExpressionMatch length =
        QRegularExpression(QStringLiteral("mp3Length: (\\d+)")).match(w.logView->toPlainText());
    ASSERT_TRUE(length.hasMatch());
    // The logged length is in milliseconds: three seconds give 3000, and 150 allows for what the
    // MP3 encoder adds.
    EXPECT_NEAR(length.captured(1).toInt(), 3000, 150);
    EXPECT_TRUE(w.tagsBox->isEnabled());
    EXPECT_NE(Text(w.project->PictureFile().u16string()).right(8), QStringLiteral("late.png"));
    EXPECT_TRUE(w.encodeButton->isEnabled() && !w.cancelButton->isEnabled());

    // The MP4 is beside the MP3, with the texts of the last composition; nothing else is left.
    EXPECT_EQ(FileNames(dir.path()), (std::set<std::string>{"cover.jpg", "late.png", "song.mp3", "song.mp4"}));
    auto probed = ProbeValues(dir / "song.mp4", "format_tags=title,comment");
    // The title comes from the song's tag, while the comment was typed over the tag's own and
    // taken in by Update.
    EXPECT_EQ(probed["TAG:title"], "Encoded Title");
    EXPECT_EQ(probed["TAG:comment"], "typed comment");
    EXPECT_EQ(ProbeText(dir / "song.mp4", "stream=width", "v:0"), "640\n");
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// The window and "sonimage encode" are two faces over one project: from the same files and
// settings, ffmpeg gets the same arguments and a byte-identical title picture from both.
TEST_F(MainWindowJob, TheWindowAndTheCommandLineMakeTheSameVideo)
{
    MakePicture(dir / "front.jpg", 120, 80, 30);
    // Opens the existing tag and adds the picture to it, so the title and artist written in SetUp
    // are kept.
    const ProcessResult tagged = RunProcess(
        {"/usr/bin/python3", "-c",
         "import sys\n"
         "from mutagen.id3 import ID3, APIC\n"
         "t = ID3(sys.argv[1])\n"
         "t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='', data=open(sys.argv[2], 'rb').read()))\n"
         "t.save(sys.argv[1], v2_version=3)\n",
         (dir / "song.mp3").string(), (dir / "front.jpg").string()});
    ASSERT_EQ(tagged.ExitCode, 0) << tagged.Errors;
    MakePicture(dir / "given.tga", 50, 40, 220);
    workflow::InstallFontSubstitutions(); // as the window's program does
    workflow::Setup.FontName = u"DejaVu Sans";
    // The command line runs as a process of its own and cannot see the global Setup; the settings
    // file named in the environment carries the font and the size to it.
    workflow::SaveSetup(workflow::Setup); // the command line reads the same settings

    const struct {
        const char* what;
        std::vector<fs::path> dropped;
        std::vector<std::string> options;
        // The red value of the expected picture: 30 for the embedded cover and 220 for the TGA,
        // far enough apart for a tolerance of 12 to separate them.
        int red; // of the picture under the texts
    } cases[] = {
        {"only an MP3: its front cover", {dir / "song.mp3"}, {}, 30},
        {"a TGA and the MP3", {dir / "given.tga", dir / "song.mp3"}, {"--image", (dir / "given.tga").string()}, 220},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> windowRun, lineRun;
        std::string windowPicture, linePicture;
        {
            // Each side has its own recorder in its own block, so the two recorded runs belong to
            // that side alone. What is needed later is copied out before the block ends.
            RecordingFFmpeg ffmpeg;
            TFrmMain w;
            w.show();
            ASSERT_TRUE(DropOnPreview(w, c.dropped));
            // The preview shows the picture under the texts, not white.
            const QImage& shown = w.preview->Picture();
            // Near the top edge and halfway across, above the texts, so it shows the picture's own
            // colour.
            const QColor corner = shown.pixelColor(shown.width() / 2, 2);
            EXPECT_NEAR(corner.red(), c.red, 12) << corner.name().toStdString();
            QTest::mouseClick(w.encodeButton, Qt::LeftButton);
            ASSERT_TRUE(WaitFor([&] { return w.JobIdle(); }, 60000));
            EXPECT_EQ(w.statusLabel->text(), QStringLiteral("Finished!"));
            const auto runs = ffmpeg.Runs();
            ASSERT_EQ(runs.size(), 2u);
            // Of the two runs the second is compared, together with the content of its first input
            // file, the title picture.
            windowRun = runs[1];
            windowPicture = ffmpeg.FirstInputOf(1);
        }
        {
            RecordingFFmpeg ffmpeg;
            std::vector<std::string> args{"encode", (dir / "song.mp3").string()};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const ProcessResult r = RunSonimage(args);
            ASSERT_EQ(r.ExitCode, 0) << r.Errors;
            const auto runs = ffmpeg.Runs();
            ASSERT_EQ(runs.size(), 2u);
            lineRun = runs[1];
            linePicture = ffmpeg.FirstInputOf(1);
        }
        // Only the temporary names differ: the time in the picture's, a random part in the MP4's.
        ASSERT_EQ(windowRun.size(), lineRun.size());
        for (size_t i = 0; i < windowRun.size(); ++i) {
            const bool temporary = windowRun[i].find("_quorvel") != std::string::npos ||
                                   windowRun[i].find(".partial-") != std::string::npos;
            if (!temporary) {
                EXPECT_EQ(windowRun[i], lineRun[i]) << i;
            }
        }
        // EXPECT_TRUE and not EXPECT_EQ, which would print both pictures' bytes on a failure; the
        // sizes say enough.
        EXPECT_TRUE(windowPicture == linePicture) << windowPicture.size() << " and " << linePicture.size() << " bytes";
        // Equal pictures could still be equally wrong, so the recorded one is decoded too. It must
        // have the width of size 3 and, at pixel (4, 4), the red of the expected source.
        WriteFileBytes(dir / "seen.jpg", windowPicture);
        imaging::TQVBitmap seen;
        seen.LoadFromFile(dir / "seen.jpg");
        ASSERT_EQ(seen.Width(), 426);
        EXPECT_NEAR(seen.ScanLine(4)[4 * 4 + 2], c.red, 12);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(MainWindowJob, CancelStopsFfmpegAndLeavesNoTemporaryFile)
{
    // Twenty seconds of sound keep ffmpeg busy long enough to be interrupted.
    MakeMp3(dir / "long.mp3", 20);
    TFrmMain w;
    w.show();
    w.DropFiles({(dir / "long.mp3").u16string(), (dir / "cover.jpg").u16string()});
    w.EncodeClicked();
    // Waits until the job is really encoding; cancelled earlier, the test would not show that a
    // running ffmpeg is stopped.
    ASSERT_TRUE(WaitFor([&] { return w.job().State() == workflow::jsEncoding; }, 10000));
    ASSERT_TRUE(WaitFor([&] { return w.cancelButton->isEnabled(); }, 1000));
    QTest::mouseClick(w.cancelButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return w.JobIdle(); }, 10000));
    EXPECT_EQ(w.statusLabel->text(), QStringLiteral("Terminated!"));
    EXPECT_EQ(w.progressBar->value(), 0);
    EXPECT_TRUE(ChildFFmpegs().empty());
    // No MP4, not even a partial one. song.mp3 is in the list because SetUp made it.
    EXPECT_EQ(FileNames(dir.path()), (std::set<std::string>{"cover.jpg", "long.mp3", "song.mp3"}));
}

TEST_F(MainWindowJob, ClosingDuringTheJobKillsFfmpegAndRemovesTheTemporaryFiles)
{
    MakeMp3(dir / "long.mp3", 20);
    // Held by a pointer so that the window can be destroyed in the middle of the test and the
    // remains looked at afterwards.
    auto w = std::make_unique<TFrmMain>();
    w->show();
    w->DropFiles({(dir / "long.mp3").u16string(), (dir / "cover.jpg").u16string()});
    w->EncodeClicked();
    ASSERT_TRUE(WaitFor(
        [&] { return w->job().State() == workflow::jsEncoding && !ChildFFmpegs().empty(); }, 10000));
    // The process numbers are noted while ffmpeg runs, for the check after the window is gone.
    const std::set<int> running = ChildFFmpegs();
    EXPECT_GT(FileNames(dir.path()).size(), 3u); // the temporary picture and the partial MP4
    w->close();
    w.reset();
    EXPECT_TRUE(ChildFFmpegs().empty());
    // Signal 0 is not delivered; kill only reports whether the process exists. A process that has
    // ended but was not reaped still exists, so this is stricter than ChildFFmpegs, which leaves
    // such processes out.
    for (int pid : running)
        EXPECT_NE(kill(pid, 0), 0) << pid;
    EXPECT_EQ(FileNames(dir.path()), (std::set<std::string>{"cover.jpg", "long.mp3", "song.mp3"}));
}

TEST_F(MainWindowJob, WithoutFfmpegTheDialogTellsWhereToPutIt)
{
    const QByteArray path = qgetenv("PATH");
    // The folder named here is never created, so no ffmpeg can be found through the PATH.
    qputenv("PATH", QByteArray::fromStdString((dir / "empty").string()));
    TFrmMain w;
    w.show();
    w.DropFiles({(dir / "song.mp3").u16string()});
    QString versionText;
    bool sawDialog = false;
    OnNextModal([&](QWidget* d) {
        // Null if another dialog turned up, which the test then reports through sawDialog instead
        // of using a wrong cast.
        auto* ffmpeg = qobject_cast<TFrmFFMPEG*>(d);
        sawDialog = ffmpeg != nullptr;
        if (ffmpeg) {
            versionText = ffmpeg->versionLabel->text();
            ffmpeg->okButton->click();
        }
    });
    QTest::mouseClick(w.encodeButton, Qt::LeftButton);
    // The dialog may come only after the click has returned, so the test gives it up to three
    // seconds.
    WaitFor([&] { return sawDialog; }, 3000);
    // Put back before the checks, since later tests in the same process need to find ffmpeg again.
    qputenv("PATH", path);
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(versionText, QStringLiteral("It has been confirmed by ffmpeg 3.3.3"));
    EXPECT_TRUE(w.JobIdle());
    EXPECT_TRUE(w.encodeButton->isEnabled());
}

// A plain TEST although it creates the main window: the suite JapaneseChild has another test
// without a fixture, and googletest requires one fixture class for a whole suite.
TEST(JapaneseChild, MainWindowUsesTheJapaneseTexts)
{
    if (!std::getenv("SONIMAGE_TEST_LOCALE"))
        GTEST_SKIP() << "runs inside JapaneseLocale.*";
    TFrmMain w;
    const char* expected[][2] = {{"開く", "画像ファイルとMP3ファイルを開く"},
                                 {"更新", "タイトル画像を更新する"},
                                 {"タイトル", "画像ファイルを出力する"},
                                 {"出力", "画像ファイルとMP3ファイルからMP4を出力する"},
                                 {"中止", "出力を中止する"},
                                 {"...について", "このソフトについて"}};
    // The rows above follow the order in which Buttons returns the tiles: open, update, save,
    // encode, cancel and about.
    const auto buttons = Buttons(w);
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->QText(), QString::fromUtf8(expected[i][0]));
        EXPECT_EQ(buttons[i]->toolTip(), QString::fromUtf8(expected[i][1]));
    }
    ExpectCaptionsInsideTheirTiles(w);
    EXPECT_TRUE(w.productPageLink->text().endsWith(QStringLiteral("README.ja.md")));
    EXPECT_EQ(w.fontLabel->text(), QStringLiteral("Font:")); // everything else stays English
}

} // namespace

namespace {

TEST(WindowCommandLine, WithoutADisplayTheProgramSaysSoInsteadOfAborting)
{
    // All three are saved, because the variables are removed from this very process so that the
    // program started below inherits none of them.
    const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY"),
                     platform = qgetenv("QT_QPA_PLATFORM");
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("QT_QPA_PLATFORM");
    const ProcessResult r = RunSonimage({});
    qputenv("QT_QPA_PLATFORM", platform);
    // qgetenv gives an empty value for a variable that was not set, so this keeps it from coming
    // back as set but empty.
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
    if (!wayland.isEmpty())
        qputenv("WAYLAND_DISPLAY", wayland);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Errors.find("no display"), std::string::npos) << r.Errors;
}

TEST(WindowCommandLine, FilesOnTheCommandLineOpenTheWindowWithThem)
{
    // A window on the offscreen platform that quits after its first paint: started, not
    // mistaken for an unknown subcommand, the files taken without a message.
    TempDir dir;
    MakePicture(dir / "cover.png", 16, 16, 90);
    setenv("SONIMAGE_SETTINGS_FILE", (dir / "s.ini").c_str(), 1);
    // Lets the started program end by itself; without it, RunSonimage would wait for a window that
    // nobody closes.
    setenv("SONIMAGE_EXIT_AFTER_FIRST_PAINT", "1", 1);
    const ProcessResult r = RunSonimage({(dir / "cover.png").string()});
    unsetenv("SONIMAGE_EXIT_AFTER_FIRST_PAINT");
    unsetenv("SONIMAGE_SETTINGS_FILE");
    EXPECT_EQ(r.ExitCode, 0) << r.Errors;
    EXPECT_TRUE(fs::exists(dir / "s.ini")); // settings saved after the window
    // A bare word that is no existing file has to be treated as a mistyped command and end with
    // code 2, not be opened in the window.
    const ProcessResult unknown = RunSonimage({"no-such-command"});
    EXPECT_EQ(unknown.ExitCode, 2);
    EXPECT_NE(unknown.Errors.find("unknown command"), std::string::npos) << unknown.Errors;
    // One good file does not excuse the missing one: the program must refuse and name the file it
    // could not find. The variable that ends the window after its first paint is no longer set, so
    // the refusal has to come before a window opens.
    const ProcessResult missing = RunSonimage({(dir / "cover.png").string(), (dir / "gone.mp3").string()});
    EXPECT_EQ(missing.ExitCode, 2);
    EXPECT_NE(missing.Errors.find("no such file to open in the window: '" + (dir / "gone.mp3").string() + "'"),
              std::string::npos)
        << missing.Errors;
}

} // namespace
