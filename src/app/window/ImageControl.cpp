/*
 * Two widgets that turn a mouse press and release into one Clicked signal: one paints a picture,
 * the other its text cut to the width. A press sets a flag and accepts the event, so the matching
 * release comes back here; the signal goes out only if that release falls inside the widget.
 */
#include "app/window/ImageControl.h"

#include "title/TitleComposition.h"

#include <QMouseEvent>
#include <QPainter>


namespace sonimage::app::window {

QImage BitmapToImage(const imaging::TBitmap& Bitmap)
{
    // The same reading of the pixels as the title picture's drawing uses, copied.
    return workflow::WrapBitmap(Bitmap).copy();
}

TImageControl::TImageControl(QWidget* Parent) : QWidget(Parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TImageControl::SetPicture(QImage Picture)
{
    FPicture = std::move(Picture);
    update();
}

void TImageControl::paintEvent(QPaintEvent*)
{
    if (FPicture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, FPicture);
}

void TImageControl::mousePressEvent(QMouseEvent* Event)
{
    FPressed = true;
    Event->accept();
}

void TImageControl::mouseReleaseEvent(QMouseEvent* Event)
{
    // Copied and cleared before the signal goes out, so a slot that opens a dialog does not find
    // the control still pressed.
    const bool wasPressed = FPressed;
    FPressed = false;
    Event->accept();
    if (wasPressed && rect().contains(Event->position().toPoint()))
        emit Clicked(Event->modifiers());
}

TClickLabel::TClickLabel(QWidget* Parent) : QLabel(Parent) {}

QString TClickLabel::ShownText() const
{
    // Measured anew at each call, so a resized label shows more or less of its text without any
    // stored state.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void TClickLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(contentsRect(), static_cast<int>(alignment()), ShownText());
}

void TClickLabel::mousePressEvent(QMouseEvent* Event)
{
    FPressed = true;
    Event->accept();
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* Event)
{
    const bool wasPressed = FPressed;
    FPressed = false;
    Event->accept();
    if (wasPressed && rect().contains(Event->position().toPoint()))
        emit Clicked();
}

} // namespace sonimage::app::window
