// A song without a title in the window: the title field shows its file name, and the log
// says where the title came from, as the command line does.
#include "app/window/ImageControl.h"
#include "app/window/MainWindow.h"
#include "settings/Settings.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace sonimage;
using namespace sonimage::test;
using app::window::TFrmMain;

TEST(UntitledSongWindow, TheTitleIsTheFileNameAndTheLogSaysSo)
{
    TempDir dir;
    setenv("SONIMAGE_SETTINGS_FILE", (dir / "sonimage.ini").c_str(), 1);
    workflow::DefaultSetup(workflow::Setup);
    MakeMp3(dir / "Evening take.mp3", 0.5);
    MakeMp3(dir / "titled.mp3", 0.5);
    const ProcessResult tagged = RunProcess({"mid3v2", "-t", "Named", "--", (dir / "titled.mp3").string()});
    ASSERT_EQ(tagged.ExitCode, 0) << tagged.Errors;
    {
        TFrmMain w;
        w.show();
        QTest::mouseClick(w.preview, Qt::LeftButton, Qt::ControlModifier); // shows the log
        ASSERT_FALSE(w.logView->isHidden());
        w.ImportTags((dir / "Evening take.mp3").u16string());
        EXPECT_EQ(w.titleEdit->toPlainText(), QStringLiteral("Evening take"));
        EXPECT_EQ(w.logView->toPlainText(), QStringLiteral("No title in the tags: the file name is used"));
        w.ImportTags((dir / "titled.mp3").u16string());
        EXPECT_EQ(w.titleEdit->toPlainText(), QStringLiteral("Named"));
        EXPECT_EQ(w.logView->toPlainText(), QStringLiteral("No title in the tags: the file name is used"));
    }
    unsetenv("SONIMAGE_SETTINGS_FILE");
}
