/*
 * Shows font names in their own faces, both in the open list and in the closed box. The delegate
 * paints the list's items and gives them one height, while the combo box paints its closed state
 * itself. Both get the face from FaceFont, so a name resolves to the same family in either place.
 */
#include "app/window/FontList.h"

#include "settings/Fonts.h"

#include <QListView>
#include <QPainter>
#include <QStylePainter>

namespace sonimage::app::window {

namespace {

QFont FaceFont(const QString& Face, const QFont& Base)
{
    // Copies the base font so that its size and weight stay and only the family changes.
    QFont font(Base);
    font.setFamily(workflow::FontFamilyFor(Face.toStdU16String()));
    return font;
}

} // namespace

void TFontItemDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const
{
    const bool selected = Option.state & QStyle::State_Selected;
    // The view goes on using this painter for other items, so the font and pen set here are put
    // back at the end.
    Painter->save();
    Painter->fillRect(Option.rect, Option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    const QString face = Index.data(Qt::DisplayRole).toString();
    Painter->setFont(FaceFont(face, Option.font));
    Painter->setPen(selected ? Qt::white : Qt::black);
    Painter->drawText(Option.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, face);
    Painter->restore();
}

QSize TFontItemDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const
{
    // One height for every item, whatever the face.
    QSize size = QStyledItemDelegate::sizeHint(Option, Index);
    size.setHeight(Option.fontMetrics.height() + 2);
    return size;
}

TFontComboBox::TFontComboBox(QWidget* Parent) : QComboBox(Parent)
{
    setItemDelegate(new TFontItemDelegate(this));
    // Lets the view assume one size for its items, which suits the single height sizeHint gives
    // them.
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setUniformItemSizes(true);
}

void TFontComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The text is kept aside and cleared so that the style draws the frame, arrow and label
    // without it; otherwise the name would appear twice, once in the box's font and once in its
    // own face.
    const QString face = option.currentText;
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    if (face.isEmpty())
        return;
    const QRect text = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.setFont(FaceFont(face, font()));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(text.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, face);
}

} // namespace sonimage::app::window
