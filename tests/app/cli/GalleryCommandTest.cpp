/*
 * Runs the gallery subcommand and judges it by its exit code, its error text and the picture it
 * writes. The picture is checked for which colours occur, not where, so items may move on the
 * sheet without breaking the test.
 */
#include "support/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

using namespace sonimage::test;

namespace {

TEST(GalleryCommand, DrawsEveryStateOnOneSheet)
{
    TempDir dir;
    const auto out = dir / "gallery.png";
    const ProcessResult r = RunSonimage({"gallery", out.string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Errors;
    QImage sheet;
    ASSERT_TRUE(sheet.load(QString::fromStdString(out.string())));
    EXPECT_GT(sheet.width(), 1000);
    EXPECT_GT(sheet.height(), 1000);

    // One flag per 24-bit colour, so a single pass over the pixels serves every lookup below.
    std::vector<bool> present(1 << 24);
    // Fixes pixels at 32 bits; reading scan lines as QRgb would be wrong for other depths.
    sheet = sheet.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < sheet.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(sheet.constScanLine(y));
        // The mask drops the top byte to keep the index in range: 0xFF8CBF26 sets entry 0x8CBF26.
        for (int x = 0; x < sheet.width(); ++x)
            present[row[x] & 0xFFFFFF] = true;
    }
    // Matches are exact: one pixel of the colour is enough, a near shade is not.
    const struct {
        QRgb Colour;
        const char* What;
    } expected[] = {
        {0x8CBF26, "the green tile"},        {0x7EAC22, "the green tile hovered"},
        {0xE51400, "the red tile"},          {0xCE1200, "the red tile hovered"},
        {0xF09609, "the orange tile"},       {0x1BA1E2, "the blue tile"},
        {0xCF1200, "the red tile disabled"}, {0x00FF00, "the first stripe"},
        {0x00E600, "the first stripe hovered"}, {0xC7C7CC, "the iOS ground"},
        {0x2A2A2A, "the iOS grey glyph"},    {0x34AADC, "the iOS active glyph and dot"},
    };
    for (const auto& e : expected)
        EXPECT_TRUE(present[e.Colour]) << e.What;
}

TEST(GalleryCommand, ReportsBadUsageAndUnwritablePaths)
{
    EXPECT_EQ(RunSonimage({"gallery"}).ExitCode, 2);
    EXPECT_EQ(RunSonimage({"gallery", "a.png", "b.png"}).ExitCode, 2);
    TempDir dir;
    // The parent folder is never created, so opening the file fails: exit code 1, against 2 for
    // bad usage.
    const auto out = dir / "missing-folder" / "gallery.png";
    const ProcessResult r = RunSonimage({"gallery", out.string()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Errors.find("cannot write"), std::string::npos) << r.Errors;
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
