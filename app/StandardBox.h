#pragma once

#include <QMessageBox>
#include <QString>

namespace app {

// A standard (not skinned) message box with one OK button, centred on the
// screen and modal for the whole application; returns once it is closed. The
// window that was active before gets the activation back, and with it its focus.
void execStandardBox(QMessageBox::Icon icon, const QString& caption, const QString& text);

}  // namespace app
