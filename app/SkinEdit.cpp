#include "SkinEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <limits>

#include "WindowFont.h"

namespace app {

SkinEdit::SkinEdit(QWidget* parent) : QLineEdit(parent) {
    setProperty("skin", QStringLiteral("edit"));
    setMaxLength(std::numeric_limits<int>::max());
    const QFont arial = windowFont(QStringLiteral("Arial"), 14);
    setFont(arial);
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
