// The About box, the ffmpeg dialog, the banner and the shell helpers, on the real widgets.
#include "WindowTestSupport.h"

#include "app/window/AboutDialog.h"
#include "app/window/Banner.h"
#include "app/window/FfmpegMissingDialog.h"
#include "app/window/ImageControl.h"
#include "app/window/ShellHelpers.h"
#include "imaging/QVBitmap.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace sonimage::app::window;
using namespace sonimage::test;

// The pattern is anchored at both ends, so a version of three parts or one with a suffix such as
// "-rc1" fails. The second check compares only the beginning with the project version the build
// passes in as a macro, which leaves the digits after it free.
TEST(ShellHelpers, VersionIsTheBuildsFourPartVersion)
{
    const QString version = Q(GetVersionText());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(version).hasMatch())
        << version.toStdString();
    EXPECT_TRUE(version.startsWith(QStringLiteral(SONIMAGE_TEST_PROJECT_VERSION))) << version.toStdString();
}

TEST(ShellHelpers, OnlyJapanInJapaneseIsTheJapaneseLocale)
{
    // This process runs in the C locale.
    EXPECT_FALSE(IsJapaneseLocale());
    // The ja_JP child process further down expects 1041 from the same call, so the number follows
    // the locale the process was started with.
    EXPECT_EQ(UserDefaultLocaleId(), 4096);
}

TEST(ShellHelpers, OpenURLHandsLocalPathsAndAddressesToTheDesktop)
{
    // It has to exist before the first OpenURL, because the checks read the addresses from its
    // list in the order of the calls.
    UrlRecorder urls;
    OpenURL(u"https://ffmpeg.org/");
    OpenURL(u"/some folder/");
    ASSERT_EQ(urls.Opened.size(), 2);
    EXPECT_EQ(urls.Opened[0], QStringLiteral("https://ffmpeg.org/"));
    // QUrl::toLocalFile gives an empty string for an address without the file scheme, so this also
    // proves that the bare path was turned into a file URL. The space and the closing slash must
    // survive the trip.
    EXPECT_EQ(QUrl(urls.Opened[1]).toLocalFile(), QStringLiteral("/some folder/"));
}

// The address labels keep two texts: text() is the whole address, ShownText() what fits into the
// label. The layout checks measure the shown text, and the click checks compare with the whole
// one.
TEST(AboutBox, ShowsNameVersionAndOpensTheAddressOfTheClickedLabel)
{
    TAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About This Program"));
    EXPECT_EQ(about.size(), QSize(392, 182));
    EXPECT_EQ(about.nameLabel->text(), QStringLiteral("SONIMAGE ") + Q(GetVersionText()));
    EXPECT_EQ(about.nameLabel->geometry(), QRect(152, 8, 201, 19));
    EXPECT_EQ(about.okButton->geometry(), QRect(159, 152, 75, 25));
    EXPECT_EQ(about.ffmpegLink->text(), QStringLiteral("https://ffmpeg.org/"));
    EXPECT_TRUE(about.productPageLink->text().startsWith(QStringLiteral("file://")))
        << about.productPageLink->text().toStdString();
    EXPECT_TRUE(about.productPageLink->text().endsWith(QStringLiteral("/share/sonimage/README.md")));
    // Long addresses stay inside the box, shown shortened, and still open whole.
    for (TClickLabel* link : {about.productPageLink, about.ffmpegLink, about.tagLibrariesLink}) {
        // QRect::right() is the last pixel column inside the label, here at most 392 - 8 = 384.
        EXPECT_LE(link->geometry().right(), about.width() - 8) << link->text().toStdString();
        EXPECT_LE(link->fontMetrics().horizontalAdvance(link->ShownText()), link->width());
        EXPECT_EQ(link->toolTip(), link->text());
    }
    // This address is short enough to be shown whole, so shortening must happen only where the
    // width demands it.
    EXPECT_EQ(about.ffmpegLink->ShownText(), about.ffmpegLink->text());

    UrlRecorder urls;
    about.show();
    QTest::mouseClick(about.ffmpegLink, Qt::LeftButton);
    QTest::mouseClick(about.productPageLink, Qt::LeftButton);
    QTest::mouseClick(about.tagLibrariesLink, Qt::LeftButton);
    ASSERT_EQ(urls.Opened.size(), 3);
    // Compared with text(), since a shortened label text would not be a usable address.
    EXPECT_EQ(urls.Opened[0], about.ffmpegLink->text());
    EXPECT_EQ(urls.Opened[1], about.productPageLink->text());
    EXPECT_EQ(urls.Opened[2], about.tagLibrariesLink->text());

    // A press on a label released elsewhere opens nothing.
    QTest::mousePress(about.ffmpegLink, Qt::LeftButton);
    // The point (-5, -5) lies outside the label's own rectangle, so press and release do not make
    // a click and the count stays at the three from above.
    QTest::mouseRelease(about.ffmpegLink, Qt::LeftButton, {}, QPoint(-5, -5));
    EXPECT_EQ(urls.Opened.size(), 3);

    // Qt ignores a change of modality while a window is visible. The box shown for the clicks is
    // therefore hidden first, so that exec() can open it as a modal dialog.
    about.hide();
    // The handler is set before exec(), which returns only when the dialog has closed; the click
    // on OK comes from inside its event loop.
    OnNextModal([](QWidget* dialog) { static_cast<TAboutDlg*>(dialog)->okButton->click(); });
    EXPECT_EQ(about.exec(), QDialog::Accepted);
}

TEST(FfmpegDialog, NamesTheExecutableAndTheVersionAndOpensTheFolder)
{
    TFrmFFMPEG dialog;
    // The label names the running executable, which here is the test program, so the expected name
    // is worked out instead of written down.
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Can't find ffmpeg.exe"));
    EXPECT_EQ(dialog.size(), QSize(396, 117));
    EXPECT_EQ(dialog.missingLabel->text(), QStringLiteral("Can't find ffmpeg.exe."));
    EXPECT_EQ(dialog.placeLabel->text(), QStringLiteral("Please set ffmpegexe at same Folder of ") + exe);

    UrlRecorder urls;
    bool stayedOpen = false;
    OnNextModal([&](QWidget* shown) {
        auto* d = static_cast<TFrmFFMPEG*>(shown);
        d->browseButton->click();
        // Read between the two clicks: opening the folder must leave the dialog open, and after OK
        // it would be hidden in any case.
        stayedOpen = d->isVisible();
        d->okButton->click();
    });
    EXPECT_EQ(dialog.Execute(u"3.3.3"), QDialog::Accepted);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(dialog.versionLabel->text(), QStringLiteral("It has been confirmed by ffmpeg 3.3.3"));
    ASSERT_EQ(urls.Opened.size(), 1);
    // Both sides go through canonicalPath, so symbolic links or a closing slash cannot make the
    // same folder look different. That also drops the slash, which is why the slash has its own
    // check below.
    EXPECT_EQ(QDir(QUrl(urls.Opened[0]).toLocalFile()).canonicalPath(),
              QDir(QCoreApplication::applicationDirPath()).canonicalPath());
    EXPECT_TRUE(QUrl(urls.Opened[0]).toLocalFile().endsWith(u'/'));
}

TEST(Banner, RotatesFromTheFirstPictureAndOpensTheAddressShown)
{
    // The index is a global shared by the banner tests and the main window. At -1 the first step
    // lands on picture 0, whatever ran before.
    BannerIndex = -1;
    QWidget panel;
    panel.resize(700, 64);
    TImageControl image(&panel);
    image.setGeometry(0, 0, 600, 64);
    QTimer timer;
    // Hidden on purpose, so the visible panel checked below must be the work of StartBanner.
    panel.hide();
    StartBanner(timer, panel, image);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 19999);
    EXPECT_EQ(BannerIndex, 0);
    sonimage::imaging::TQVBitmap banner0;
    ASSERT_TRUE(banner0.PNGLoadFromResource(u"BANNER0"));
    const QImage firstPicture = image.Picture();
    EXPECT_EQ(firstPicture.size(), QSize(600, 64));
    EXPECT_EQ(firstPicture, BannerPicture(0));
    // The sign on the left is the embedded picture as it stands.
    EXPECT_EQ(firstPicture.copy(0, 0, 64, 64).convertToFormat(QImage::Format_RGB32),
              BitmapToImage(banner0).convertToFormat(QImage::Format_RGB32));
    const std::u16string first = BannerURL();
    // The list starts with the index StartBanner left. Four steps then give 0, 1, 2, 3 and back to
    // 0, and the picture and address must be those of the start again. A fifth step leaves index
    // 1, whose address differs.
    std::vector<int> shown{BannerIndex};
    for (int i = 0; i < 4; ++i) {
        NextBanner(image);
        shown.push_back(BannerIndex);
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 0}));
    EXPECT_EQ(image.Picture(), firstPicture);
    EXPECT_EQ(BannerURL(), first);
    NextBanner(image);
    EXPECT_NE(BannerURL(), first);

    // (700 - 600) / 2 is exactly 50.
    CentreBanner(panel, image);
    EXPECT_EQ(image.x(), 50);
    panel.resize(701, 64); // a half pixel rounds to even
    CentreBanner(panel, image);
    EXPECT_EQ(image.x(), 50);
    // (703 - 600) / 2 = 51.5 becomes 52, while 50.5 above became 50. Only the pair tells rounding
    // to even from cutting off or rounding halves up.
    panel.resize(703, 64);
    CentreBanner(panel, image);
    EXPECT_EQ(image.x(), 52);
}

// The tips describe the program as it is: as many sizes as the size list has, each of them,
// and the album command for an album; every word inside the banner's right margin.
TEST(Banner, TipsComeFromTheProgramsOwnTables)
{
    QString all;
    for (int i = 0; i < kBannerCount; ++i) {
        const TBannerHint hint = BannerHint(i);
        all += hint.Heading + u'\n';
        for (const TBannerPiece& piece : hint.Line)
            all += piece.Text;
        all += u'\n';
    }
    const TBannerHint sizes = BannerHint(2);
    // The place of a word in the list is its number, so a heading that starts with "Seven" gives
    // 7. A word not listed gives -1 and fails; more than ten sizes need a longer list.
    const QStringList counts = {"No", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten"};
    EXPECT_EQ(counts.indexOf(sizes.Heading.section(u' ', 0, 0)), qsizetype(std::size(sonimage::workflow::VideoSizes)))
        << sizes.Heading.toStdString();
    // The first piece of the tip has to spell each size with a plain x, as in 1280x720.
    for (const sonimage::workflow::TVideoSize& size : sonimage::workflow::VideoSizes)
        EXPECT_TRUE(sizes.Line.at(0).Text.contains(QString::number(size.Width) + u'x' + QString::number(size.Height)));
    EXPECT_TRUE(all.contains(QStringLiteral("sonimage album "))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("sonimage encode *"))) << all.toStdString();

    for (int i = 0; i < kBannerCount; ++i) {
        const QImage picture = BannerPicture(i);
        ASSERT_EQ(picture.size(), QSize(600, 64));
        if (const char* keep = std::getenv("SONIMAGE_TEST_KEEP_PICTURES"))
            picture.save(QString::fromUtf8(keep) + QStringLiteral("/banner%1.png").arg(i));
        // Words: dark pixels right of the sign, above the rule, none past the right margin.
        int right = -1, dark = 0;
        for (int y = 0; y < 61; ++y)
            for (int x = 64; x < 600; ++x)
                if (qGray(picture.pixel(x, y)) < 160) {
                    right = std::max(right, x);
                    ++dark;
                }
        // This must hold for the margin check to mean anything: a picture without words leaves
        // right at -1, which would pass it.
        EXPECT_GT(dark, 500) << i;
        EXPECT_LT(right, 600 - 8) << i;
    }
}

// Run by JapaneseLocale below in a child process whose locale is ja_JP.
TEST(JapaneseChild, DialogsUseTheJapaneseTexts)
{
    // In an ordinary run the variable is not set and the test is skipped. The parent test looks
    // for the "OK" line of this test, so a skip inside the child is noticed there.
    if (!std::getenv("SONIMAGE_TEST_LOCALE"))
        GTEST_SKIP() << "runs inside JapaneseLocale.*";
    EXPECT_TRUE(IsJapaneseLocale());
    EXPECT_EQ(UserDefaultLocaleId(), 1041);
    TAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QString::fromUtf8("このプログラムについて"));
    EXPECT_TRUE(about.productPageLink->text().endsWith(QStringLiteral("README.ja.md")));
    TFrmFFMPEG dialog;
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("ffmpeg.exeが見つかりません．"));
    // Pins the closing character to U+FF0E, which is easily mistaken for the full stop that ends
    // the version text below.
    EXPECT_EQ(dialog.windowTitle().back(), QChar(0xFF0E));
    EXPECT_EQ(dialog.missingLabel->text(), dialog.windowTitle());
    EXPECT_EQ(dialog.placeLabel->text(), exe + QString::fromUtf8("と同じフォルダにffmpeg.exeを配置してください"));
    // Fills the label without opening the dialog, so no modal handler is needed here.
    dialog.SetVersion(u"3.3.3");
    EXPECT_EQ(dialog.versionLabel->text(), QString::fromUtf8("ffmpeg 3.3.3 で動作を確認しています。"));
}

TEST(ChildLocale, OnlyJaJpCountsAsJapanese)
{
    if (!std::getenv("SONIMAGE_TEST_LOCALE"))
        GTEST_SKIP() << "runs inside JapaneseLocale.*";
    const std::string locale = std::getenv("SONIMAGE_TEST_LOCALE");
    // rfind with position 0 can match only at the start, so it is a test for a prefix: true for
    // "ja_JP.UTF-8", false for "ko_KR.UTF-8".
    EXPECT_EQ(IsJapaneseLocale(), locale.rfind("ja_JP", 0) == 0) << locale;
}

TEST(JapaneseLocale, JapaneseTextsOnJaJpOnly)
{
    std::string output;
    ASSERT_EQ(RunSelfWithLocale("ja_JP.UTF-8", "JapaneseChild.*:ChildLocale.*", output), 0) << output;
    // Exit code 0 is not proof enough, because googletest also returns it when tests were skipped
    // or the filter matched none. The "OK" lines show that each test really ran.
    EXPECT_NE(output.find("[       OK ] JapaneseChild.DialogsUseTheJapaneseTexts"), std::string::npos) << output;
    EXPECT_NE(output.find("[       OK ] JapaneseChild.MainWindowUsesTheJapaneseTexts"), std::string::npos) << output;
    EXPECT_NE(output.find("[       OK ] ChildLocale.OnlyJaJpCountsAsJapanese"), std::string::npos) << output;
    // Only ChildLocale runs here, since the JapaneseChild tests expect Japanese texts and would
    // fail in these locales.
    for (const char* other : {"en_GB.UTF-8", "zh_TW.UTF-8", "ko_KR.UTF-8"}) {
        ASSERT_EQ(RunSelfWithLocale(other, "ChildLocale.*", output), 0) << other << output;
        EXPECT_NE(output.find("[       OK ] ChildLocale.OnlyJaJpCountsAsJapanese"), std::string::npos) << output;
    }
}
