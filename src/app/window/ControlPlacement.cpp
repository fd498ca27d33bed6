/*
 * Lays out a container's children by recorded rules instead of a Qt layout. Align and Anchor only
 * record items; Apply turns the record into geometry, first cutting the docked children off the
 * edges, then placing the anchored ones. The event filter calls Apply when the container is
 * resized or a docked child is shown or hidden, and Apply goes down into children that have a
 * placement of their own.
 */
#include "app/window/ControlPlacement.h"

#include <QEvent>
#include <QWidget>

namespace sonimage::app::window {

TControlPlacement::TControlPlacement(QWidget* Container, QSize DesignSize)
    : QObject(Container), FContainer(Container), FDesignSize(DesignSize)
{
    Container->installEventFilter(this);
}

TControlPlacement* TControlPlacement::Of(QWidget* Container)
{
    // Only direct children are searched, so a placement inside a nested widget is not taken for
    // this one's. Null when there is none.
    return Container->findChild<TControlPlacement*>(QString(), Qt::FindDirectChildrenOnly);
}

void TControlPlacement::Align(QWidget* W, TAlign Align, int Extent)
{
    // Items docked to the same edge stack in the order of these calls: extents 20 and 30 at the
    // top give y 0 and 20.
    FItems.push_back({W, Align, Extent, {}, 0});
    W->installEventFilter(this); // showing or hiding it moves the others
}

void TControlPlacement::Anchor(QWidget* W, QRect DesignRect, unsigned Anchors)
{
    FItems.push_back({W, TAlign::alNone, 0, DesignRect, Anchors});
}

void TControlPlacement::Apply()
{
    const QSize size = FContainer->size();
    QRect rest(QPoint(0, 0), size);
    auto place = [](QWidget* w, const QRect& r) {
        if (w->geometry() != r)
            w->setGeometry(r);
        // Run even when the geometry is unchanged, since then no resize event would reach the
        // nested placement.
        if (TControlPlacement* inner = Of(w))
            inner->Apply();
    };
    // Docked children take their edge in the order top, bottom, left, right, then the rest.
    for (TAlign pass : {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient}) {
        for (const Item& item : FItems) {
            if (item.Align != pass)
                continue;
            if (item.Widget->isHidden())
                continue; // a hidden docked control gives its edge to the rest
            QRect r;
            switch (pass) {
            case TAlign::alTop:
                r = QRect(rest.left(), rest.top(), rest.width(), item.Extent);
                rest.setTop(rest.top() + item.Extent);
                break;
            case TAlign::alBottom:
                // QRect::bottom() is the last row inside, hence the + 1: height 100 and extent 20
                // give rows 80 to 99, and rest then ends at 79.
                r = QRect(rest.left(), rest.bottom() + 1 - item.Extent, rest.width(), item.Extent);
                rest.setBottom(rest.bottom() - item.Extent);
                break;
            case TAlign::alLeft:
                r = QRect(rest.left(), rest.top(), item.Extent, rest.height());
                rest.setLeft(rest.left() + item.Extent);
                break;
            case TAlign::alRight:
                r = QRect(rest.right() + 1 - item.Extent, rest.top(), item.Extent, rest.height());
                rest.setRight(rest.right() - item.Extent);
                break;
            default:
                r = rest;
                break;
            }
            place(item.Widget, r);
        }
    }
    // Anchored children keep their design distance to each anchored edge.
    for (const Item& item : FItems) {
        if (item.Align != TAlign::alNone)
            continue;
        const QRect d = item.DesignRect;
        // In a design 667 wide, x 71 and width 508 leave a gap of 88; at width 767 a child
        // anchored left and right becomes 767 - 71 - 88 = 608 wide.
        const int rightGap = FDesignSize.width() - (d.x() + d.width());
        const int bottomGap = FDesignSize.height() - (d.y() + d.height());
        int x = d.x(), w = d.width(), y = d.y(), h = d.height();
        if ((item.Anchors & akRight) && (item.Anchors & akLeft))
            w = size.width() - d.x() - rightGap;
        else if (item.Anchors & akRight)
            x = size.width() - rightGap - w;
        if ((item.Anchors & akBottom) && (item.Anchors & akTop))
            h = size.height() - d.y() - bottomGap;
        else if (item.Anchors & akBottom)
            y = size.height() - bottomGap - h;
        place(item.Widget, QRect(x, y, std::max(w, 0), std::max(h, 0)));
    }
}

bool TControlPlacement::eventFilter(QObject* Watched, QEvent* Event)
{
    const QEvent::Type type = Event->type();
    if (Watched == FContainer ? type == QEvent::Resize
                              : (type == QEvent::ShowToParent || type == QEvent::HideToParent))
        Apply();
    // False lets the watched widget still get the event.
    return false;
}

} // namespace sonimage::app::window
