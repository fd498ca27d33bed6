#pragma once
// The square tile button of the tool bar: a coloured square with a glyph
// and a short caption, shaded under the pointer, shifted while pressed, with a "down" state
// and a veil when disabled. It paints itself entirely in paintEvent and emits OnExecute when
// a click completes.
#include "controls/DrawingHelpers.h"
#include "imaging/Bitmap.h"

#include <QWidget>

#include <string>

namespace sonimage::controls {

enum TFlatBtnType {
    mtSingle,
    mtDouble,
    mtPicture,
    mtSmallSingle,
    mtSmallDouble,
    mtiOS,
    mtSmalliOS,
    mtSmalliOSDouble,
};

// bgColor value that selects the diagonal stripes instead of a flat fill.
constexpr TAlphaColor kStripesColor = 1;

// The check marks shown on a "down" button whose caption starts with "#": 60 and 90 pixels.
const imaging::TBitmap& CheckedGlyphSmall();
const imaging::TBitmap& CheckedGlyphLarge();

// The caption's face; the name of the face asked for, which Qt may substitute.
QFont CaptionFont(int ControlHeight);

class TFlatBtnVCL : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int FlatBtnType READ FlatBtnTypeOrdinal WRITE SetFlatBtnTypeOrdinal)
    Q_PROPERTY(uint Color READ Color WRITE SetColor)
    Q_PROPERTY(uint bgColor READ bgColor WRITE SetBgColor)
    Q_PROPERTY(uint fgColor READ fgColor WRITE SetFgColor)
    Q_PROPERTY(QString Text READ QText WRITE SetText)
    Q_PROPERTY(bool Down READ Down WRITE SetDown)
    Q_PROPERTY(bool isToggle READ isToggle WRITE SetIsToggle)
    Q_PROPERTY(bool isColorDot READ isColorDot WRITE SetIsColorDot)

public:
    explicit TFlatBtnVCL(QWidget* AOwner = nullptr);
    ~TFlatBtnVCL() override;

    // Resizes the control, resets bgColor, clears the glyph and chooses the painter; set it
    // before the colours and the glyph.
    TFlatBtnType FlatBtnType() const { return FFlatBtnType; }
    void SetFlatBtnType(TFlatBtnType Value);

    // Color and bgColor are one field. 1 (kStripesColor) draws stripes.
    TAlphaColor Color() const { return FbgColor; }
    void SetColor(TAlphaColor Value) { FbgColor = Value; }
    TAlphaColor bgColor() const { return FbgColor; }
    void SetBgColor(TAlphaColor Value) { FbgColor = Value; }
    // Glyph, caption and dot of the iOS styles.
    TAlphaColor fgColor() const { return FfgColor; }
    void SetFgColor(TAlphaColor Value) { FfgColor = Value; }

    // The glyph: 32 bits with alpha; writing copies size and pixels.
    const imaging::TBitmap& bgBitmap() const { return FBitmap; }
    void SetBgBitmap(const imaging::TBitmap& Value) { FBitmap.Assign(Value); }
    // Loads an embedded PNG picture as the glyph; a failure keeps the glyph. No repaint.
    void BgBitmapPNGResSet(const std::u16string& rn);

    const std::u16string& Text() const { return FText; }
    void SetText(const std::u16string& Value) { FText = Value; }
    void SetText(const QString& Value);
    QString QText() const;
    // The face the caption is drawn in at the control's present size.
    QFont CaptionFontInUse() const;
    // Off: a caption wider than the tile is cut at its margin. On: it is narrowed to fit (a
    // condensed face, then smaller), for captions that fit the design's face but not the
    // face that stands in for it here.
    bool NarrowCaption() const { return FNarrowCaption; }
    void SetNarrowCaption(bool Value) { FNarrowCaption = Value; }

    // Set by the application, never by a click; repaints when it changes.
    bool Down() const { return FDown; }
    void SetDown(bool Value);
    // The iOS styles: hovering a down button shows it inactive.
    bool isToggle() const { return FToggle; }
    void SetIsToggle(bool Value) { FToggle = Value; }
    bool isColorDot() const { return FColorDot; }
    void SetIsColorDot(bool Value) { FColorDot = Value; }

    // Only Down repaints on its own; after other changes the owner calls update().

    // Paints the control at the painter's origin with the painter of its style.
    void PaintTo(QPainter& Canvas);

    QSize sizeHint() const override { return size(); }

signals:
    // A click completed on the control: press and release of any button with the pointer
    // staying on it.
    void OnExecute(sonimage::controls::TFlatBtnVCL* Sender);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    int FlatBtnTypeOrdinal() const { return FFlatBtnType; }
    void SetFlatBtnTypeOrdinal(int Value);
    void MouseEnter();
    void MouseLeave();
    void PaintFlat(QPainter& Canvas);
    void PaintIOS(QPainter& Canvas);

    TFlatBtnType FFlatBtnType = mtSmallSingle;
    TAlphaColor FbgColor = 0;
    TAlphaColor FfgColor = 0;
    imaging::TBitmap FBitmap;
    std::u16string FText;
    bool FNarrowCaption = false;
    bool FToggle = false;
    bool Enter = false; // the pointer is over the control
    bool MDown = false; // a button went down here and was neither released nor cancelled
    bool FDown = false;
    bool FColorDot = false;
    void (TFlatBtnVCL::*FPainter)(QPainter&) = &TFlatBtnVCL::PaintFlat;
};

} // namespace sonimage::controls
