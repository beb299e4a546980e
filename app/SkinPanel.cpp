/*
 * Paints a raised band and keeps one chosen child along its bottom edge. The child is placed when
 * it is registered and again on every resize, while applySkin replaces the colours that the next
 * paint uses.
 */
#include "app/SkinPanel.h"

#include <QPainter>

namespace app {

void drawRaisedBevel(QPainter& painter, const QRect& rect, const QColor& light,
                     const QColor& shadow) {
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), light);
    painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), light);
    // The shadow is drawn after the light, so it owns the top-right and bottom-left corner pixels.
    painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), shadow);
    painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), shadow);
}

SkinPanel::SkinPanel(QWidget* parent) : QFrame(parent) {
    setProperty("skin", QStringLiteral("panel"));
    setFocusPolicy(Qt::NoFocus);
    // Qt does not erase an opaque widget before painting, so paintEvent must fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SkinPanel::alignToBottom(QWidget* child) {
    m_bottomChild = child;
    placeBottomChild();
}

void SkinPanel::applySkin(const SkinPart& part) {
    m_background = part.color("Background", m_background);
    m_light = part.color("Light", m_light);
    m_shadow = part.color("Shadow", m_shadow);
    // Controls on the band that draw no background of their own show this one.
    setPaletteColors(*this, {{QPalette::Window, m_background}});
    update();
}

void SkinPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    drawRaisedBevel(painter, rect(), m_light, m_shadow);
}

void SkinPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    placeBottomChild();
}

void SkinPanel::placeBottomChild() {
    // The guarded pointer turns null if the child is destroyed. Otherwise, in a panel of 200 by
    // 100, a child 20 high goes to (1, 79) and is 198 wide.
    if (!m_bottomChild) return;
    const int height = m_bottomChild->height();
    m_bottomChild->setGeometry(kBevel, this->height() - kBevel - height, width() - 2 * kBevel,
                               height);
}

}  // namespace app
