#pragma once

#include <QColor>
#include <QFlags>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "app/SkinData.h"

class QLabel;
class QMenu;
class QToolButton;

namespace app {

// The skinned frame of a frameless top-level window: a border, and a caption
// bar with the window's title (no icon) and the frame buttons. It moves the
// window by its caption, resizes it by its edges, and rolls it up to the
// caption bar and down again to the height it had. The client widget fills
// what the frame leaves.
class SkinForm : public QWidget, public SkinnedControl {
    Q_OBJECT

public:
    enum Button {
        SystemMenu = 0x1,
        Minimize = 0x2,
        Maximize = 0x4,
        RollUp = 0x8,
        Close = 0x10,
    };
    Q_DECLARE_FLAGS(Buttons, Button)

    static constexpr int kBorder = 4;
    static constexpr int kCaptionHeight = 26;
    // How far into a corner the diagonal grips reach along each edge.
    static constexpr int kCornerGrip = 12;

    SkinForm(QWidget* window, QWidget* client, const SkinData& skin, Buttons buttons,
             bool sizeable);

    // The window size that gives the client this size.
    static QSize windowSizeFor(const QSize& clientSize);
    // The frame's minimum height: the caption bar with the border around it.
    static int rolledUpHeight() { return 2 * kBorder + kCaptionHeight; }

    bool rolledUp() const { return m_rolledUp; }
    void toggleRollUp();
    void toggleMaximized();
    // The caption bar's part.
    void applySkin(const SkinPart& part) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QToolButton* addButton(const char* name, const QString& toolTip);
    void layOutWindow();
    void updatePictures();
    Qt::Edges edgesAt(const QPoint& pos) const;
    bool windowMouseEvent(QEvent* event);
    void showSystemMenu();

    QWidget* m_window;
    QWidget* m_client;
    const SkinData& m_skin;
    bool m_sizeable;
    QLabel* m_title;
    QToolButton* m_systemMenuButton = nullptr;
    QToolButton* m_minimizeButton = nullptr;
    QToolButton* m_maximizeButton = nullptr;
    QToolButton* m_rollUpButton = nullptr;
    QToolButton* m_closeButton = nullptr;

    QColor m_captionTop{0x50, 0x6c, 0x88};
    QColor m_captionBottom{0x3b, 0x53, 0x6b};
    bool m_rolledUp = false;
    int m_unrolledHeight = 0;

    // A drag in progress: by the caption (no edges) or by the edges named.
    bool m_dragging = false;
    Qt::Edges m_dragEdges;
    QPoint m_dragStart;
    QRect m_startGeometry;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SkinForm::Buttons)

}  // namespace app
