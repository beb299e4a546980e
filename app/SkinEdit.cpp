#include "app/SkinEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <limits>

#include "app/WindowFont.h"

namespace app {

SkinEdit::SkinEdit(QWidget* parent) : QLineEdit(parent) {
    setProperty("skin", QStringLiteral("edit"));
    setMaxLength(std::numeric_limits<int>::max());
    const QFont arial = windowFont(QStringLiteral("Arial"), 14);
    setFont(arial);
    // The skin draws a one-pixel border; the platform's frame would sit inside it. The margins
    // put the text where the border and the skin's three-pixel padding would.
    setFrame(false);
    setTextMargins(4, 1, 4, 1);
}

void SkinEdit::applySkin(const SkinPart& part) {
    m_background = part.color("Background", m_background);
    m_border = part.color("Border", m_border);
    m_focusBorder = part.color("FocusBorder", m_focusBorder);
    setPaletteColors(*this, {{QPalette::Base, m_background},
                             {QPalette::Text, part.color("Color")},
                             {QPalette::Highlight, part.color("Selection")},
                             {QPalette::HighlightedText, part.color("SelectionColor")}});
    update();
}

void SkinEdit::showText(const QString& text) {
    setText(text);
    setCursorPosition(0);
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
