// sonimage gallery OUT.png: every style and visual state of the tile button on one sheet.
#include "app/cli/Commands.h"
#include "app/cli/Usage.h"
#include "app/cli/QtApplication.h"
#include "controls/FlatButton.h"
#include "imaging/QVBitmap.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sonimage::app::cli {
namespace {

using controls::TAlphaColor;
using controls::TFlatBtnType;
using controls::TFlatBtnVCL;

// One column of the sheet. kStates fills the fields by position, so a new field belongs at the
// end, or the flags in its rows shift to other meanings.
struct TState {
    const char* Label;
    bool Hovered = false;
    bool Pressed = false;
    bool Down = false;
    bool Hash = false;
    bool Disabled = false;
};

// RenderSheet takes its column count from this array, so one more entry widens the sheet by one
// cell. The pressed entry also sets Hovered, because a pointer that presses is already over the
// button.
const TState kStates[] = {
    {"normal"},
    {"hovered", true},
    {"pressed", true, true},
    {"down", false, false, true},
    {"down, hovered", true, false, true},
    {"down, caption \"#\"", false, false, true, true},
    {"disabled", false, false, false, false, true},
};

// One row of the sheet: a button style and what MakeButton sets on it. A zero colour or a null
// Glyph makes MakeButton skip the matching setter.
struct TCase {
    TFlatBtnType Type;
    const char* Name;
    std::string Note;
    TAlphaColor Background = 0; // 0: the style's own
    const char16_t* Glyph = nullptr;
    std::u16string Caption;
    bool ColorDot = false;
    bool Toggle = false;
    TAlphaColor Foreground = 0; // 0: the control's default
};

// Builds the rows in sheet order. Note is only text for the label column, so the sizes and colours
// it mentions must be kept in step with the other fields by hand. The fields are positional here
// too: to reach Foreground, the mtSmalliOSDouble row has to spell out both flags, true for the dot
// and false for the toggle.
std::vector<TCase> Cases()
{
    using namespace controls;
    return {
        {mtSmallSingle, "mtSmallSingle", "tool bar: Open, 0xFF8CBF26", 0xFF8CBF26, u"TOOLOPEN", u"Open"},
        {mtSmallSingle, "mtSmallSingle", "tool bar: Update, 0xFF1BA1E2", 0xFF1BA1E2, u"TOOLUPDATE", u"Update"},
        {mtSmallSingle, "mtSmallSingle", "tool bar: Save, 0xFF8CBF26", 0xFF8CBF26, u"TOOLSAVE", u"Save"},
        {mtSmallSingle, "mtSmallSingle", "tool bar: Encode, 0xFFE51400", 0xFFE51400, u"TOOLENCODE", u"Encode"},
        {mtSmallSingle, "mtSmallSingle", "tool bar: Cancel, 0xFFE51400", 0xFFE51400, u"TOOLCANCEL", u"Cancel"},
        {mtSmallSingle, "mtSmallSingle", "tool bar: About, 0xFFF09609", 0xFFF09609, u"TOOLABOUT", u"About ..."},
        {mtSmallSingle, "mtSmallSingle", "light ground 0xFFEEEEEE", 0xFFEEEEEE, u"TOOLABOUT", u"Light"},
        {mtSmallSingle, "mtSmallSingle", "bgColor 1: stripes", kStripesColor, u"TOOLOPEN", u"Stripes"},
        {mtSmallDouble, "mtSmallDouble", "130 x 60, bgColor 1: stripes", kStripesColor, u"TOOLENCODE", u"Stripes"},
        {mtSmallDouble, "mtSmallDouble", "130 x 60", 0, u"TOOLSAVE", u"Save"},
        {mtSingle, "mtSingle", "90 x 90", 0, u"TOOLUPDATE", u"Update"},
        {mtDouble, "mtDouble", "190 x 90", 0, u"TOOLENCODE", u"Encode"},
        {mtPicture, "mtPicture", "90 x 90, white ground", 0, u"TOOLOPEN", u"Open"},
        {mtiOS, "mtiOS", "90 x 90", 0, u"TOOLABOUT", u"About"},
        {mtSmalliOS, "mtSmalliOS", "isColorDot", 0, u"TOOLSAVE", u"Save", true},
        {mtSmalliOS, "mtSmalliOS", "isToggle", 0, u"TOOLUPDATE", u"Toggle", false, true},
        {mtSmalliOSDouble, "mtSmalliOSDouble", "130 x 60, fgColor white, dot", 0, u"TOOLOPEN", u"Open", true, false,
         0xFFFFFFFF},
        {mtSmalliOS, "mtSmalliOS", "bgColor = fgColor: fill only", 0xFF34AADC, u"TOOLOPEN", u"Open"},
    };
}

// Delivers the event at once and leaves it with the caller, so events on the stack will do;
// posting would need heap events and a running event loop.
void Send(QWidget& Target, QEvent& Event)
{
    QCoreApplication::sendEvent(&Target, &Event);
}

// Brings the control into a state through the same events the pointer would cause.
void ApplyState(TFlatBtnVCL& Button, const TState& State)
{
    // One point serves as local, window and global position, since the button is never shown on a
    // screen.
    const QPointF centre(Button.width() / 2.0, Button.height() / 2.0);
    if (State.Hovered) {
        QEnterEvent enter(centre, centre, centre);
        Send(Button, enter);
    }
    // No release follows, so the button is still held down when RenderSheet draws it.
    if (State.Pressed) {
        QMouseEvent press(QEvent::MouseButtonPress, centre, centre, centre, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        Send(Button, press);
    }
    Button.SetDown(State.Down);
    // Disabling comes last, since Qt withholds mouse events from a disabled widget.
    Button.setEnabled(!State.Disabled);
}

// Makes a fresh button for one cell, so no hover, press or down state carries over to the next
// column.
std::unique_ptr<TFlatBtnVCL> MakeButton(const TCase& Case, const TState& State)
{
    auto button = std::make_unique<TFlatBtnVCL>();
    // The style comes first because the glyph below is fitted to the height it gives the button.
    button->SetFlatBtnType(Case.Type);
    if (Case.Background)
        button->SetBgColor(Case.Background);
    if (Case.Foreground)
        button->SetFgColor(Case.Foreground);
    if (Case.Glyph) {
        // The glyphs are drawn for the 60-pixel tiles; larger tiles get them resampled.
        imaging::TQVBitmap glyph;
        // A glyph that does not load leaves the button without a picture, and the sheet is still
        // drawn.
        if (glyph.PNGLoadFromResource(Case.Glyph)) {
            // Both sides take the button's height, so a resampled glyph is square: a 60-pixel
            // glyph becomes 90 x 90 on a tile 90 pixels high and stays as loaded on one of 60.
            if (glyph.Height() != button->height())
                glyph.Resample(button->height(), button->height(), imaging::rfLanczos3);
            button->SetBgBitmap(glyph);
        }
    }
    // With Hash, the caption "Open" becomes "#Open".
    button->SetText(State.Hash ? u"#" + Case.Caption : Case.Caption);
    button->SetIsColorDot(Case.ColorDot);
    button->SetIsToggle(Case.Toggle);
    ApplyState(*button, State);
    return button;
}

QFont SheetFont(int Pixels, bool Bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(Pixels);
    font.setBold(Bold);
    return font;
}

// Goes over the cases twice: first to measure the rows, since the image needs its height before
// painting can start, then to paint the name, the note and one button per state.
QImage RenderSheet()
{
    constexpr int labelWidth = 250, cellWidth = 206, margin = 16, headerHeight = 70, rowGap = 18;
    const std::vector<TCase> cases = Cases();
    constexpr int columns = static_cast<int>(std::size(kStates));

    std::vector<int> rowHeights;
    int height = headerHeight + margin;
    for (const TCase& c : cases) {
        // A throwaway button of the same style supplies the height: a tile of 60 pixels makes a
        // row of 60 + 18 = 78.
        TFlatBtnVCL probe;
        probe.SetFlatBtnType(c.Type);
        rowHeights.push_back(probe.height() + rowGap);
        height += rowHeights.back();
    }
    // With the seven states this is 16 + 250 + 7 * 206 = 1708 pixels.
    const int width = margin + labelWidth + columns * cellWidth;

    QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    painter.setFont(SheetFont(18, true));
    painter.drawText(QPoint(margin, 28), QStringLiteral("SONIMAGE tile button: every style in every state"));
    painter.setFont(SheetFont(12, true));
    for (int col = 0; col < columns; ++col)
        painter.drawText(QRect(margin + labelWidth + col * cellWidth, 40, cellWidth - 10, 24),
                         Qt::AlignLeft | Qt::AlignBottom, QString::fromUtf8(kStates[col].Label));
    painter.fillRect(QRect(margin, headerHeight - 4, width - 2 * margin, 1), QColor(0xBB, 0xBB, 0xBB));

    // Rows start at 70 + 8 = 78 while the height began at 70 + 16 = 86, which leaves 8 pixels
    // below the last row.
    int y = headerHeight + margin / 2;
    for (size_t row = 0; row < cases.size(); ++row) {
        const TCase& c = cases[row];
        painter.setPen(QColor(0x22, 0x22, 0x22));
        painter.setFont(SheetFont(13, true));
        painter.drawText(QPoint(margin, y + 16), QString::fromUtf8(c.Name));
        painter.setPen(QColor(0x55, 0x55, 0x55));
        painter.setFont(SheetFont(11));
        painter.drawText(QRect(margin, y + 22, labelWidth - 12, rowHeights[row] - 24), Qt::TextWordWrap,
                         QString::fromStdString(c.Note));
        for (int col = 0; col < columns; ++col) {
            auto button = MakeButton(c, kStates[col]);
            // The empty region stands for the whole button. Without DrawWindowBackground the
            // sheet's grey shows wherever the button paints nothing.
            button->render(&painter, QPoint(margin + labelWidth + col * cellWidth, y), QRegion(),
                           QWidget::DrawChildren);
        }
        y += rowHeights[row];
    }
    // Ends painting before the image is returned, because the painter still refers to it.
    painter.end();
    return sheet;
}

} // namespace

// Checks the arguments before Qt starts. Wrong usage and a missing widget application are thrown
// to the caller; only a failed save is reported here, with exit code 1.
int RunGalleryCommand(const CommandArgs& Args)
{
    // A leading "--" is taken for an option; such a file name can still be given as
    // "./--name.png".
    if (Args.size() != 1 || Args[0].empty() || Args[0].rfind("--", 0) == 0)
        throw UsageError(UsageLine("gallery"));
    // The sheet is drawn offscreen like every subcommand's pictures: no display is needed.
    QtApplication application(QtApplication::Widgets);
    // QtApplication keeps an application that already exists, whatever its kind, and widgets
    // cannot be created under a plain QGuiApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("the gallery needs a widget application");

    const QImage sheet = RenderSheet();
    const QString out = QString::fromStdString(Args[0]);
    // The format is fixed, so the file holds a PNG whatever its extension says.
    if (!sheet.save(out, "PNG")) {
        std::fprintf(stderr, "sonimage gallery: cannot write '%s'\n", Args[0].c_str());
        return 1;
    }
    std::printf("%s: %dx%d\n", Args[0].c_str(), sheet.width(), sheet.height());
    return 0;
}

} // namespace sonimage::app::cli
