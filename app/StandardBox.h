#pragma once

#include <QMessageBox>
#include <QString>
#include <optional>

namespace app {

// A standard (not skinned) message box with one OK button, centred on the
// screen and modal for the whole application; returns once it is closed. The
// window that was active before gets the activation back, and with it its focus.
void execStandardBox(QMessageBox::Icon icon, const QString& caption, const QString& text);

// The same kind of box with 是 and 否 (否 the default and the escape); true for 是.
bool execQuestionBox(const QString& caption, const QString& text);

// The same kind of box with a hidden text field, 確定 and 取消; nothing for 取消.
std::optional<QString> execPasswordBox(const QString& caption, const QString& text);

}  // namespace app
