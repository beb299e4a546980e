#include "SkinPanel.h"

namespace app {

SkinPanel::SkinPanel(QWidget* parent) : QFrame(parent) {
    setProperty("skin", QStringLiteral("panel"));
    setFocusPolicy(Qt::NoFocus);
}

void SkinPanel::alignToBottom(QWidget* child) {
    m_bottomChild = child;
    placeBottomChild();
}

void SkinPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    placeBottomChild();
}

void SkinPanel::placeBottomChild() {
    if (!m_bottomChild) return;
    const int height = m_bottomChild->height();
    m_bottomChild->setGeometry(kBevel, this->height() - kBevel - height, width() - 2 * kBevel,
                               height);
}

}  // namespace app
