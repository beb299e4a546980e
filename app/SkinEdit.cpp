#include "SkinEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <limits>

#include "WindowFont.h"

namespace app {

SkinEdit::SkinEdit(QWidget* parent) : QLineEdit(parent) {
    setProperty("skin", QStringLiteral("edit"));
    setMaxLength(std::numeric_limits<int>::max());
    const QFont arial = windowFont(QStringLiteral("Arial"), 14);
    setFont(arial);
    // The skin draws a one-pixel border; the platform's frame would sit inside it. The margins
    // keep the text three pixels clear of the border, beside the box's own.
    setFrame(false);
    setTextMargins(4, 1, 4, 1);
}

void SkinEdit::applySkin(const SkinPart& part) {
    m_background = part.color("Background", m_background);
    m_border = part.color("Border", m_border);
    m_focusBorder = part.color("FocusBorder", m_focusBorder);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, m_background);
    colors.setColor(QPalette::Text, part.color("Color", colors.color(QPalette::Text)));
    colors.setColor(QPalette::Highlight,
                    part.color("Selection", colors.color(QPalette::Highlight)));
    colors.setColor(QPalette::HighlightedText,
                    part.color("SelectionColor", colors.color(QPalette::HighlightedText)));
    setPalette(colors);
    update();
}

void SkinEdit::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_background);
    }
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(hasFocus() ? m_focusBorder : m_border);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void SkinEdit::focusOutEvent(QFocusEvent* event) {
    // The line edit finishes losing the focus first, so that an exit handler
    // that puts the focus straight back finds the box in a consistent state.
    QLineEdit::focusOutEvent(event);
    // By now the application already names the widget that gets the focus.
    const QWidget* next = QApplication::focusWidget();
    if (next != nullptr && next != this && next->window() == window()) emit exited();
}

}  // namespace app
