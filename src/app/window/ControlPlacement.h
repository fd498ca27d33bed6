#pragma once
// Places the children of a container the way the window was designed: docked to an edge
// (top, bottom, left, right, the rest) or kept at fixed distances from the anchored edges of
// the container's design size, so that the window's controls follow its resizing.
#include <QObject>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

namespace sonimage::app::window {

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
inline constexpr unsigned akLeftTop = akLeft | akTop;
inline constexpr unsigned akRightTop = akRight | akTop;
inline constexpr unsigned akLeftTopRight = akLeft | akTop | akRight;
inline constexpr unsigned akAll = akLeft | akTop | akRight | akBottom;

class TControlPlacement : public QObject {
    Q_OBJECT
public:
    // Lives as a child of Container and follows its resize events.
    TControlPlacement(QWidget* Container, QSize DesignSize);

    // Docks W to an edge; Extent is its height (top, bottom) or width (left, right).
    void Align(QWidget* W, TAlign Align, int Extent = 0);
    // W at DesignRect in the design size, keeping its distance to each anchored edge.
    void Anchor(QWidget* W, QRect DesignRect, unsigned Anchors = akLeftTop);
    // Places every child for the container's current size, then their own children.
    void Apply();

    static TControlPlacement* Of(QWidget* Container);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    struct Item {
        QWidget* Widget;
        TAlign Align;
        int Extent;
        QRect DesignRect;
        unsigned Anchors;
    };
    QWidget* FContainer;
    QSize FDesignSize;
    std::vector<Item> FItems;
};

} // namespace sonimage::app::window
