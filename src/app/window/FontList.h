#pragma once
// The font list of the main window: each face name drawn in its own face.
#include <QComboBox>
#include <QStyledItemDelegate>

namespace sonimage::app::window {

// Draws one item: the state's background, white text when selected and black otherwise, the
// item's text in the face it names, left-aligned and vertically centred on one line.
class TFontItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
};

// A list of fixed item height whose items and closed box show each face in itself.
class TFontComboBox : public QComboBox {
public:
    explicit TFontComboBox(QWidget* Parent = nullptr);

protected:
    void paintEvent(QPaintEvent* Event) override;
};

} // namespace sonimage::app::window
