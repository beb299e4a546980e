#include "app/SkinButton.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>

#include "app/FocusOnPress.h"

namespace app {

namespace {

constexpr qreal kRadius = 3;

}  // namespace

SkinButton::SkinButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setProperty("skin", QStringLiteral("button"));
    // Enter presses the button that has the focus, in a dialog or not.
    setAutoDefault(true);
    // Repainted as the mouse comes and goes.
    setAttribute(Qt::WA_Hover);
    FocusOnPress::install(this);
}

void SkinButton::applySkin(const SkinPart& part) {
    m_top = part.color("Top", m_top);
    m_bottom = part.color("Bottom", m_bottom);
    m_hoverTop = part.color("HoverTop", m_hoverTop);
    m_hoverBottom = part.color("HoverBottom", m_hoverBottom);
    m_pressed = part.color("Pressed", m_pressed);
    m_border = part.color("Border", m_border);
    m_focusBorder = part.color("FocusBorder", m_focusBorder);
    // The text colour goes into the palette and not into a member; paintEvent reads it back from
    // there.
    setPaletteColors(*this, {{QPalette::ButtonText, part.color("Color")}});
    update();
}

void SkinButton::keyPressEvent(QKeyEvent* event) {
    // A held Enter repeats its press, and each press would click again: OK would run the update
    // once more for every repeat. Space already clicks only once, on its release.
    if (event->isAutoRepeat() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void SkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the one-pixel border falls on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isDown()) {
        painter.setBrush(m_pressed);
    } else {
        // A disabled button keeps the plain fill even under the mouse.
        const bool hovered = underMouse() && isEnabled();
        QLinearGradient fill(box.topLeft(), box.bottomLeft());
        fill.setColorAt(0, hovered ? m_hoverTop : m_top);
        fill.setColorAt(1, hovered ? m_hoverBottom : m_bottom);
        painter.setBrush(fill);
    }
    painter.setPen(QPen(hasFocus() ? m_focusBorder : m_border, 1));
    painter.drawRoundedRect(box, kRadius, kRadius);

    painter.setRenderHint(QPainter::Antialiasing, false);
    // Enabled text uses the Active group even in an inactive window, so its colour does not change
    // when another window comes to the front.
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

}  // namespace app
