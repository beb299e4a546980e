/*
 * Replaces the platform's frame of a top-level window with a caption bar, which is this widget,
 * and a border, which is the strip of the window left free around the bar and the client. The
 * bar's own mouse handlers move the window. Events of the window arrive through eventFilter(),
 * which redoes the layout, title and pictures and passes mouse events to windowMouseEvent() for
 * resizing. Both kinds of drag share m_dragging, m_dragStart and m_startGeometry; m_dragEdges
 * tells them apart, being empty for a move.
 */
#include "app/SkinForm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

#include "app/SkinData.h"

namespace app {

namespace {

constexpr int kButtonWidth = 22;
constexpr int kButtonHeight = 20;

Qt::CursorShape cursorFor(Qt::Edges edges) {
    const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
    // Corners come first, because a corner also has a left or right edge set and would otherwise
    // get the plain horizontal arrow.
    if ((left && top) || (right && bottom)) return Qt::SizeFDiagCursor;
    if ((right && top) || (left && bottom)) return Qt::SizeBDiagCursor;
    if (left || right) return Qt::SizeHorCursor;
    if (top || bottom) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

// A frame button: only its picture, on a rounded shade while the mouse is over
// it or it is pressed.
class CaptionButton : public QToolButton, public SkinnedControl {
public:
    // WA_Hover makes Qt repaint the button when the mouse enters or leaves, which the underMouse()
    // shade in paintEvent() depends on.
    explicit CaptionButton(QWidget* parent) : QToolButton(parent) { setAttribute(Qt::WA_Hover); }

    void applySkin(const SkinPart& part) override {
        // The object name picks the hover colour, so it has to be set before the skin is applied;
        // addButton() sets it right after construction.
        const bool close = objectName() == QLatin1String("closeButton");
        m_hover = part.color(close ? "CloseHover" : "Hover", m_hover);
        m_pressed = part.color("Pressed", m_pressed);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Pressed wins over hover, and an invalid colour means no shade at all.
        const QColor shade = isDown() ? m_pressed : underMouse() ? m_hover : QColor();
        if (shade.isValid()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shade);
            painter.drawRoundedRect(rect(), 3, 3);
        }
        const QPixmap picture =
            icon().pixmap(iconSize(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
        // Centring needs the size in logical pixels. At a device ratio of 2, a 32-pixel picture
        // counts as 16 and lands at (22 - 16) / 2 = 3 across and (20 - 16) / 2 = 2 down.
        const QSize size = picture.deviceIndependentSize().toSize();
        painter.drawPixmap((width() - size.width()) / 2, (height() - size.height()) / 2, picture);
    }

private:
    QColor m_hover{255, 255, 255, 45};
    QColor m_pressed{0, 0, 0, 60};
};

}  // namespace

// The frame keeps a reference to the skin and plain pointers to the window and client, so all
// three must outlive its use of them. The client is placed in the window's coordinates and so has
// to be the window's direct child.
SkinForm::SkinForm(QWidget* window, QWidget* client, const SkinData& skin, Buttons buttons,
                   bool sizeable)
    : QWidget(window), m_window(window), m_client(client), m_skin(skin), m_sizeable(sizeable) {
    setProperty("skin", QStringLiteral("caption"));
    // Children show their parent's cursor; the resize arrows belong to the border only.
    setCursor(Qt::ArrowCursor);
    m_client->setCursor(Qt::ArrowCursor);

    // Changing a window flag hides a window that is already visible, so the frame should be built
    // before the window is shown.
    m_window->setWindowFlag(Qt::FramelessWindowHint);
    m_window->setProperty("skin", QStringLiteral("form"));
    // Without tracking, moves arrive only while a button is held, and the cursor wouldn't change
    // over the border.
    m_window->setMouseTracking(m_sizeable);
    m_window->installEventFilter(this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 0, 3, 0);
    row->setSpacing(2);
    if (buttons & SystemMenu) {
        m_systemMenuButton = addButton("systemMenuButton", tr("System menu"));
        row->addWidget(m_systemMenuButton);
        connect(m_systemMenuButton, &QToolButton::clicked, this, &SkinForm::showSystemMenu);
    }
    m_title = new QLabel(m_window->windowTitle(), this);
    m_title->setObjectName(QStringLiteral("captionText"));
    m_title->setProperty("skin", QStringLiteral("captiontext"));
    m_title->setContentsMargins(8, 0, 0, 0);
    m_title->setTextFormat(Qt::PlainText);
    // A narrow window cuts the title short rather than growing for it.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 1);
    if (buttons & RollUp) {
        m_rollUpButton = addButton("rollUpButton", tr("Roll up"));
        row->addWidget(m_rollUpButton);
        connect(m_rollUpButton, &QToolButton::clicked, this, &SkinForm::toggleRollUp);
    }
    if (buttons & Minimize) {
        m_minimizeButton = addButton("minimizeButton", tr("Minimize"));
        row->addWidget(m_minimizeButton);
        connect(m_minimizeButton, &QToolButton::clicked, m_window, &QWidget::showMinimized);
    }
    if (buttons & Maximize) {
        m_maximizeButton = addButton("maximizeButton", tr("Maximize"));
        row->addWidget(m_maximizeButton);
        connect(m_maximizeButton, &QToolButton::clicked, this, &SkinForm::toggleMaximized);
    }
    if (buttons & Close) {
        m_closeButton = addButton("closeButton", tr("Close"));
        row->addWidget(m_closeButton);
        connect(m_closeButton, &QToolButton::clicked, m_window, &QWidget::close);
    }

    // The frame's own minimum: its buttons and a little of the title.
    const int buttonCount = row->count() - 1;
    // The row also holds the title, hence the count less one. With all five buttons the minimum is
    // 8 + 6 + 5 * 24 + 40 = 174 wide and 8 + 26 = 34 high. Dragging an edge stops at this size
    // too, unless a larger minimum is set later.
    m_window->setMinimumSize(2 * kBorder + 6 + buttonCount * (kButtonWidth + 2) + 40,
                             rolledUpHeight());
    // The event filter only answers later changes, so the first pictures and layout are set by
    // hand.
    updatePictures();
    layOutWindow();
}

// The inverse of layOutWindow(): a client of 400 x 300 needs a window of 408 x 334.
QSize SkinForm::windowSizeFor(const QSize& clientSize) {
    return clientSize + QSize(2 * kBorder, 2 * kBorder + kCaptionHeight);
}

QToolButton* SkinForm::addButton(const char* name, const QString& toolTip) {
    auto* button = new CaptionButton(this);
    button->setObjectName(QLatin1String(name));
    button->setProperty("skin", QStringLiteral("captionbutton"));
    button->setToolTip(toolTip);
    // Frame buttons never take the focus, so they never end an edit box's input.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(kButtonWidth, kButtonHeight);
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    return button;
}

void SkinForm::applySkin(const SkinPart& part) {
    m_captionTop = part.color("Top", m_captionTop);
    m_captionBottom = part.color("Bottom", m_captionBottom);
    update();
}

void SkinForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, m_captionTop);
    fill.setColorAt(1, m_captionBottom);
    painter.fillRect(rect(), fill);
}

void SkinForm::toggleRollUp() {
    if (!m_rolledUp) {
        // The maximized state is left before the height is noted, since the noted height is the
        // one rolling down returns to.
        if (m_window->isMaximized()) m_window->showNormal();
        m_unrolledHeight = m_window->height();
        m_rolledUp = true;
        m_window->resize(m_window->width(), rolledUpHeight());
    } else {
        m_rolledUp = false;
        // Only the height is restored. A width changed while rolled up stays, as the side edges
        // still work then.
        m_window->resize(m_window->width(), m_unrolledHeight);
    }
    updatePictures();
}

void SkinForm::toggleMaximized() {
    // Rolling down first gives the window its height back and clears m_rolledUp, so a maximized
    // window is never marked as rolled up by this path. The pictures follow from the
    // WindowStateChange event.
    if (m_rolledUp) toggleRollUp();
    if (m_window->isMaximized())
        m_window->showNormal();
    else
        m_window->showMaximized();
}

void SkinForm::layOutWindow() {
    const int width = m_window->width();
    setGeometry(kBorder, kBorder, width - 2 * kBorder, kCaptionHeight);
    // The client gets the height the frame leaves: 300 in a window 334 high, and 0 when rolled up
    // to 34. The limit keeps a still lower window from giving a negative height.
    m_client->setGeometry(kBorder, kBorder + kCaptionHeight, width - 2 * kBorder,
                          std::max(0, m_window->height() - rolledUpHeight()));
}

void SkinForm::updatePictures() {
    // A button exists only if its flag was given to the constructor, so each pointer is checked.
    if (m_systemMenuButton) m_systemMenuButton->setIcon(m_skin.picture(QStringLiteral("sysmenu")));
    if (m_minimizeButton) m_minimizeButton->setIcon(m_skin.picture(QStringLiteral("minimize")));
    if (m_maximizeButton) {
        const bool maximized = m_window->isMaximized();
        m_maximizeButton->setIcon(
            m_skin.picture(maximized ? QStringLiteral("restore") : QStringLiteral("maximize")));
        m_maximizeButton->setToolTip(maximized ? tr("Restore") : tr("Maximize"));
    }
    if (m_rollUpButton) {
        m_rollUpButton->setIcon(
            m_skin.picture(m_rolledUp ? QStringLiteral("rolldown") : QStringLiteral("rollup")));
        m_rollUpButton->setToolTip(m_rolledUp ? tr("Roll down") : tr("Roll up"));
    }
    if (m_closeButton) m_closeButton->setIcon(m_skin.picture(QStringLiteral("close")));
}

Qt::Edges SkinForm::edgesAt(const QPoint& pos) const {
    if (!m_sizeable || m_window->isMaximized()) return {};
    const int width = m_window->width();
    const int height = m_window->height();
    const bool left = pos.x() < kBorder, right = pos.x() >= width - kBorder;
    const bool top = pos.y() < kBorder, bottom = pos.y() >= height - kBorder;
    Qt::Edges edges;
    // The border is 4 pixels thick, but a corner reaches 12 along it. Position (2, 8) gives left
    // and top, (2, 50) in a window 100 high gives left alone, and (6, 6) gives nothing because it
    // lies inside the border.
    if (left || right) {
        edges |= left ? Qt::LeftEdge : Qt::RightEdge;
        if (pos.y() < kCornerGrip) edges |= Qt::TopEdge;
        if (pos.y() >= height - kCornerGrip) edges |= Qt::BottomEdge;
    }
    if (top || bottom) {
        edges |= top ? Qt::TopEdge : Qt::BottomEdge;
        if (pos.x() < kCornerGrip) edges |= Qt::LeftEdge;
        if (pos.x() >= width - kCornerGrip) edges |= Qt::RightEdge;
    }
    // Rolled up, the window keeps the caption bar's height.
    if (m_rolledUp) edges &= ~Qt::Edges(Qt::TopEdge | Qt::BottomEdge);
    return edges;
}

bool SkinForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window) return false;
    switch (event->type()) {
        case QEvent::Resize:
            layOutWindow();
            break;
        case QEvent::WindowTitleChange:
            m_title->setText(m_window->windowTitle());
            break;
        case QEvent::WindowStateChange:
            updatePictures();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            return windowMouseEvent(event);
        default:
            break;
    }
    // Returning false lets the window process the event as usual; only mouse events used for
    // resizing are held back.
    return false;
}

bool SkinForm::windowMouseEvent(QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            if (mouse->button() != Qt::LeftButton) return false;
            const Qt::Edges edges = edgesAt(mouse->position().toPoint());
            if (!edges) return false;
            m_dragging = true;
            m_dragEdges = edges;
            m_dragStart = global;
            m_startGeometry = m_window->geometry();
            return true;
        }
        case QEvent::MouseMove: {
            // With m_dragging set but no edges, the caption is being dragged and mouseMoveEvent()
            // does the work. The cursor changes only while no button is down.
            if (!m_dragging || !m_dragEdges) {
                if (mouse->buttons() == Qt::NoButton)
                    m_window->setCursor(cursorFor(edgesAt(mouse->position().toPoint())));
                return false;
            }
            // Each step starts from the geometry at the press, not from the last one, so an edge
            // held at the minimum size meets the pointer again at the same spot on the way back.
            const QPoint delta = global - m_dragStart;
            const QSize minimum = m_window->minimumSize();
            QRect geometry = m_startGeometry;
            // QRect::right() is left + width - 1, hence the 1 in these limits. With left 100,
            // right 399 and a minimum width of 174, the left edge stops at 399 + 1 - 174 = 226,
            // and the right edge, when dragged, at 100 - 1 + 174 = 273.
            if (m_dragEdges & Qt::LeftEdge)
                geometry.setLeft(
                    std::min(geometry.left() + delta.x(), geometry.right() + 1 - minimum.width()));
            if (m_dragEdges & Qt::RightEdge)
                geometry.setRight(
                    std::max(geometry.right() + delta.x(), geometry.left() - 1 + minimum.width()));
            if (m_dragEdges & Qt::TopEdge)
                geometry.setTop(
                    std::min(geometry.top() + delta.y(), geometry.bottom() + 1 - minimum.height()));
            if (m_dragEdges & Qt::BottomEdge)
                geometry.setBottom(
                    std::max(geometry.bottom() + delta.y(), geometry.top() - 1 + minimum.height()));
            m_window->setGeometry(geometry);
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (!m_dragging || !m_dragEdges) return false;
            m_dragging = false;
            return true;
        default:
            return false;
    }
}

void SkinForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_window->isMaximized()) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // Empty edges mark this drag as a move, so windowMouseEvent() leaves it alone.
    m_dragEdges = {};
    m_dragStart = event->globalPosition().toPoint();
    m_startGeometry = m_window->geometry();
}

void SkinForm::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging || m_dragEdges) return;
    // Pressed at (150, 110) with the window at (100, 100), a pointer at (170, 115) puts the window
    // at (120, 105). A frameless window has the same corner for geometry() and move().
    m_window->move(m_startGeometry.topLeft() + event->globalPosition().toPoint() - m_dragStart);
}

void SkinForm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_dragging = false;
}

void SkinForm::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class would treat a double click as another press and so start a drag; it isn't
    // called here. Without a maximize button the double click does nothing.
    if (event->button() == Qt::LeftButton && m_maximizeButton) toggleMaximized();
}

void SkinForm::showSystemMenu() {
    QMenu menu(this);
    const bool maximized = m_window->isMaximized();
    if (m_maximizeButton) {
        // Restore and Maximize run the same toggle, so only the one that fits the current state is
        // enabled.
        menu.addAction(tr("Restore"), this, &SkinForm::toggleMaximized)->setEnabled(maximized);
    }
    if (m_minimizeButton) menu.addAction(tr("Minimize"), m_window, &QWidget::showMinimized);
    if (m_maximizeButton) {
        menu.addAction(tr("Maximize"), this, &SkinForm::toggleMaximized)->setEnabled(!maximized);
    }
    if (m_rollUpButton) {
        menu.addAction(m_rolledUp ? tr("Roll down") : tr("Roll up"), this, &SkinForm::toggleRollUp);
    }
    menu.addSeparator();
    menu.addAction(tr("Close"), m_window, &QWidget::close);
    // exec() returns once the menu is closed, which is why the menu can live on the stack. It
    // opens under the button's lower left corner; only that button's click leads here, so the
    // pointer is set.
    menu.exec(m_systemMenuButton->mapToGlobal(QPoint(0, m_systemMenuButton->height())));
}

}  // namespace app
