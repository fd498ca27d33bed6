#include "app/window/ImageControl.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstring>

namespace sonimage::app::window {

QImage BitmapToImage(const imaging::TBitmap& Bitmap)
{
    if (Bitmap.Empty())
        return {};
    if (Bitmap.PixelFormat() == imaging::pf24bit) {
        QImage image(Bitmap.Width(), Bitmap.Height(), QImage::Format_BGR888);
        for (int y = 0; y < Bitmap.Height(); ++y)
            std::memcpy(image.scanLine(y), Bitmap.ScanLine(y), Bitmap.BytesPerLine());
        return image;
    }
    // Rows of B, G, R, A bytes are Qt's 32-bit formats on a little-endian machine; outside
    // afIgnored the colour bytes are premultiplied.
    const QImage::Format format = Bitmap.AlphaFormat() == imaging::afIgnored ? QImage::Format_RGB32
                                                                               : QImage::Format_ARGB32_Premultiplied;
    QImage image(Bitmap.Width(), Bitmap.Height(), format);
    for (int y = 0; y < Bitmap.Height(); ++y)
        std::memcpy(image.scanLine(y), Bitmap.ScanLine(y), Bitmap.BytesPerLine());
    return image;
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
    const bool wasPressed = FPressed;
    FPressed = false;
    Event->accept();
    if (wasPressed && rect().contains(Event->position().toPoint()))
        emit Clicked(Event->modifiers());
}

TClickLabel::TClickLabel(QWidget* Parent) : QLabel(Parent) {}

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
