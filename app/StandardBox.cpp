#include "app/StandardBox.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace app {

namespace {

// Gives the activation back to the window that had it when the box opened.
class ActivationKept {
public:
    ActivationKept() : m_wasActive(QApplication::activeWindow()) {}
    ~ActivationKept() {
        if (m_wasActive && m_wasActive->isVisible()) m_wasActive->activateWindow();
    }
    ActivationKept(const ActivationKept&) = delete;
    ActivationKept& operator=(const ActivationKept&) = delete;

private:
    QPointer<QWidget> m_wasActive;
};

}  // namespace

void execStandardBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
    const ActivationKept activation;

    // No owner: the box centres itself on the screen, and exec() makes it
    // application-modal, so every window of the tool takes no input meanwhile.
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

bool execQuestionBox(const QString& caption, const QString& text) {
    const ActivationKept activation;
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    // A half-done update is finished only when the operator says so: Enter alone does not.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> execPasswordBox(const QString& caption, const QString& text) {
    const ActivationKept activation;
    QInputDialog box;
    box.setWindowTitle(caption);
    box.setLabelText(text);
    box.setTextEchoMode(QLineEdit::Password);
    box.setOkButtonText(QStringLiteral("確定"));
    box.setCancelButtonText(QStringLiteral("取消"));
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    return box.textValue();
}

}  // namespace app
