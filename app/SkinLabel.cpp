/*
 * Paints the label's background and raised bevel in the skin's colours and leaves the text to
 * QLabel.
 */
#include "app/SkinLabel.h"

#include <QPainter>

#include "app/SkinPanel.h"

namespace app {

SkinLabel::SkinLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setProperty("skin", QStringLiteral("label"));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::NoFocus);
    // The text stays inside the bevel.
    setContentsMargins(1, 1, 1, 1);
}

void SkinLabel::applySkin(const SkinPart& part) {
    m_background = part.color("Background", m_background);
    m_light = part.color("Light", m_light);
    m_shadow = part.color("Shadow", m_shadow);
    setPaletteColors(*this, {{QPalette::WindowText, part.color("Color")}});
    update();
}

void SkinLabel::paintEvent(QPaintEvent* event) {
    {
        // This painter must end before QLabel::paintEvent() opens its own, as a widget takes one
        // active painter at a time. The text comes last because the fill would cover it.
        QPainter painter(this);
        painter.fillRect(rect(), m_background);
        drawRaisedBevel(painter, rect(), m_light, m_shadow);
    }
    QLabel::paintEvent(event);
}

}  // namespace app
