// The tile button under a real pointer: events go in through the window, as the platform
// delivers them, with the toolkit's own grabbing and enter/leave handling.
#include "controls/FlatButton.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace sonimage::controls {
namespace {

// Installed on the tile as an event filter, it tallies the paint events delivered to it. Returning
// false passes each event on, so the tile still paints itself while being counted.
class PaintCounter : public QObject {
public:
    int Count = 0;
    bool eventFilter(QObject*, QEvent* Event) override
    {
        if (Event->type() == QEvent::Paint)
            ++Count;
        return false;
    }
};

// Each test gets a new host window with one tile in it. A fatal failure in SetUp keeps the test
// body from running, so the bodies use Window and Spy without checking them.
class FlatButtonMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        Host = std::make_unique<QWidget>();
        Host->resize(200, 200);
        // The host is the parent and deletes the tile, hence the raw pointer. Spy is declared
        // after Host and so is destroyed first, while the tile still exists.
        Button = new TFlatBtnVCL(Host.get());
        Button->move(50, 50);
        Button->SetBgColor(0xFF8CBF26);
        Host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Host.get()));
        // A widget has a native window handle only once it has been created for display, so this
        // must follow show().
        Window = Host->windowHandle();
        ASSERT_NE(Window, nullptr);
        Spy = std::make_unique<QSignalSpy>(Button, &TFlatBtnVCL::OnExecute);
        // Parking the pointer off the tile makes the first move to Inside a real entry and lets
        // tests start unhovered.
        QTest::mouseMove(Window, Outside);
    }

    // The tile's fill at a corner free of glyph and caption.
    QRgb Fill() { return Button->grab().toImage().pixel(57, 2) & 0xFFFFFF; }

    // Window coordinates: with the tile at (50, 50), this is the tile's own (30, 20).
    const QPoint Inside{80, 70};
    const QPoint Outside{170, 170};
    std::unique_ptr<QWidget> Host;
    TFlatBtnVCL* Button = nullptr;
    QWindow* Window = nullptr;
    std::unique_ptr<QSignalSpy> Spy;
};

const QRgb kGreen = 0x8CBF26;
// 0.9 of each channel, rounded: 140 gives 126, 191 gives 172, 38 gives 34, which is 7E AC 22.
const QRgb kGreenHovered = 0x7EAC22;

TEST_F(FlatButtonMouse, PressAndReleaseInsideFiresOnceWithTheControlAsSender)
{
    QTest::mouseMove(Window, Inside);
    QTest::mousePress(Window, Qt::LeftButton, {}, Inside);
    EXPECT_EQ(Spy->count(), 0) << "nothing happens on the press";
    QTest::mouseRelease(Window, Qt::LeftButton, {}, Inside);
    ASSERT_EQ(Spy->count(), 1);
    EXPECT_EQ(Spy->at(0).at(0).value<TFlatBtnVCL*>(), Button);
    EXPECT_FALSE(Button->Down()) << "a click never sets Down";
}

TEST_F(FlatButtonMouse, PressLeaveReleaseFiresNothing)
{
    QTest::mouseMove(Window, Inside);
    QTest::mousePress(Window, Qt::LeftButton, {}, Inside);
    QTest::mouseMove(Window, Outside);
    EXPECT_EQ(Fill(), kGreen) << "leaving ends the hover at once, though the button is held";
    QTest::mouseRelease(Window, Qt::LeftButton, {}, Outside);
    EXPECT_EQ(Spy->count(), 0);
}

// Leaving drops the pending press for good. Coming back restores the hover shade but not the
// press, so a click needs a new press.
TEST_F(FlatButtonMouse, LeavingAndComingBackStillCancelsThePress)
{
    QTest::mouseMove(Window, Inside);
    QTest::mousePress(Window, Qt::LeftButton, {}, Inside);
    QTest::mouseMove(Window, Outside);
    QTest::mouseMove(Window, Inside);
    EXPECT_EQ(Fill(), kGreenHovered) << "hovered again";
    QTest::mouseRelease(Window, Qt::LeftButton, {}, Inside);
    EXPECT_EQ(Spy->count(), 0);
    // The next ordinary click works.
    QTest::mouseClick(Window, Qt::LeftButton, {}, Inside);
    EXPECT_EQ(Spy->count(), 1);
}

TEST_F(FlatButtonMouse, AnyButtonClicks)
{
    QTest::mouseMove(Window, Inside);
    QTest::mousePress(Window, Qt::RightButton, {}, Inside);
    QTest::mouseRelease(Window, Qt::RightButton, {}, Inside);
    EXPECT_EQ(Spy->count(), 1);
    QTest::mousePress(Window, Qt::MiddleButton, {}, Inside);
    QTest::mouseRelease(Window, Qt::MiddleButton, {}, Inside);
    EXPECT_EQ(Spy->count(), 2);
}

TEST_F(FlatButtonMouse, TwoButtonsHeldTogetherMakeOneClick)
{
    QTest::mouseMove(Window, Inside);
    QTest::mousePress(Window, Qt::LeftButton, {}, Inside);
    QTest::mousePress(Window, Qt::RightButton, {}, Inside);
    QTest::mouseRelease(Window, Qt::RightButton, {}, Inside);
    // The count is read after both releases, so the test fixes one click for the overlapping pair
    // without saying which release makes it.
    QTest::mouseRelease(Window, Qt::LeftButton, {}, Inside);
    EXPECT_EQ(Spy->count(), 1);
}

TEST_F(FlatButtonMouse, ADisabledControlFiresNothing)
{
    Button->setEnabled(false);
    QTest::mouseMove(Window, Inside);
    QTest::mouseClick(Window, Qt::LeftButton, {}, Inside);
    QTest::mouseClick(Window, Qt::RightButton, {}, Inside);
    EXPECT_EQ(Spy->count(), 0);
    Button->setEnabled(true);
    // The pointer is already over the tile when it is enabled; going out and back in gives it a
    // fresh entry before the click.
    QTest::mouseMove(Window, Outside);
    QTest::mouseMove(Window, Inside);
    QTest::mouseClick(Window, Qt::LeftButton, {}, Inside);
    EXPECT_EQ(Spy->count(), 1);
}

TEST_F(FlatButtonMouse, HoverAndPressShowAndLeaveClears)
{
    EXPECT_EQ(Fill(), kGreen);
    QTest::mouseMove(Window, Inside);
    EXPECT_EQ(Fill(), kGreenHovered);
    QTest::mousePress(Window, Qt::LeftButton, {}, Inside);
    const QImage pressed = Button->grab().toImage();
    // The corner itself keeps the hover shade during a press, so the fill does not move.
    EXPECT_EQ(pressed.pixel(0, 0) & 0xFFFFFF, kGreenHovered);
    QTest::mouseRelease(Window, Qt::LeftButton, {}, Inside);
    QTest::mouseMove(Window, Outside);
    EXPECT_EQ(Fill(), kGreen);
}

TEST_F(FlatButtonMouse, DownRepaintsOnlyWhenItChanges)
{
    PaintCounter counter;
    // Fill() must not be used while the filter is installed: grab() renders the tile and sends it
    // a paint event, which would be counted.
    Button->installEventFilter(&counter);
    // Paints still pending from showing the window are flushed here, before the count is zeroed.
    QCoreApplication::processEvents();
    counter.Count = 0;
    Button->SetDown(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.Count, 1);
    Button->SetDown(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.Count, 1) << "no change, no repaint";
    Button->SetDown(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.Count, 2);
    // Other properties leave repainting to the owner.
    Button->SetBgColor(0xFFE51400);
    Button->SetText(u"Text");
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.Count, 2);
    Button->removeEventFilter(&counter);
}

} // namespace
} // namespace sonimage::controls
