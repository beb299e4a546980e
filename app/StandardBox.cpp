#include "app/StandardBox.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace app {

void execStandardBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
    const QPointer<QWidget> wasActive = QApplication::activeWindow();

    // No owner: the box centres itself on the screen, and exec() makes it
    // application-modal, so every window of the tool takes no input meanwhile.
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();

    if (wasActive && wasActive->isVisible()) wasActive->activateWindow();
}

}  // namespace app
