#pragma once
// A picture shown at its own size in the top-left corner, with a click notification: the
// preview, the banner and the dialogs' pictures.
#include "imaging/Bitmap.h"

#include <QImage>
#include <QLabel>
#include <QWidget>

namespace sonimage::app::window {

// A deep copy of a 32- or 24-bit bitmap as a QImage (empty for an empty bitmap).
QImage BitmapToImage(const imaging::TBitmap& Bitmap);

class TImageControl : public QWidget {
    Q_OBJECT
public:
    explicit TImageControl(QWidget* Parent = nullptr);

    const QImage& Picture() const { return FPicture; }
    void SetPicture(QImage Picture);

signals:
    // A press and release of a mouse button inside the control; Modifiers as at the release.
    void Clicked(Qt::KeyboardModifiers Modifiers);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    QImage FPicture;
    bool FPressed = false;
};

// A label that reports clicks (the address labels). An address longer than the label is
// shown shortened in the middle; text() and the click keep the whole address.
class TClickLabel : public QLabel {
    Q_OBJECT
public:
    explicit TClickLabel(QWidget* Parent = nullptr);

    // The text as painted: the whole text, or the middle elided when it does not fit.
    QString ShownText() const;

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    bool FPressed = false;
};

} // namespace sonimage::app::window
