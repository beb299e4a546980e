/*
 * Lets the base class paint the check box, then adds a dotted border over it while it has the
 * focus, in the colour applySkin() stored.
 */
#include "app/SkinCheckBox.h"

#include <QPainter>

#include "app/FocusOnPress.h"

namespace app {

SkinCheckBox::SkinCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setProperty("skin", QStringLiteral("checkbox"));
    FocusOnPress::install(this);
}

void SkinCheckBox::applySkin(const SkinPart& part) {
    m_focusBorder = part.color("FocusBorder", m_focusBorder);
    setPaletteColors(*this, {{QPalette::WindowText, part.color("Color")}});
    update();
}

void SkinCheckBox::paintEvent(QPaintEvent* event) {
    QCheckBox::paintEvent(event);
    if (!hasFocus()) return;
    // Around the whole box, where the platform would mark the caption alone.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_focusBorder, 1, Qt::DotLine));
    // Half a pixel in on each side centres the one-pixel pen on whole pixels, so the widget's edge
    // cuts none of it off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

}  // namespace app
