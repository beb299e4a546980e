#include "app/ErrorDisplay.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

#include "app/StandardBox.h"
#include "app/TerminationWatch.h"
#include "app/TestHooks.h"
#include "vendor_code/ErrorBoxText.h"

namespace app {

std::string errorBoxText(const std::string& message) { return vendor_code::errorBoxText(message); }

std::string fatalErrorText(const std::string& kind, const std::string& module,
                           std::uintptr_t address, const std::string& message) {
    char where[2 * sizeof(std::uintptr_t) + 1];
    std::snprintf(where, sizeof where, "%0*llX", static_cast<int>(2 * sizeof(std::uintptr_t)),
                  static_cast<unsigned long long>(address));
    std::string text =
        "Exception " + kind + " in module " + module + " at " + where + ".\n" + message;
    if (!message.empty() && message.back() != '.') text += ".";
    return text;
}

void showErrorBox(const QString& text) {
    const QString caption = QGuiApplication::applicationDisplayName();
    if (answeredWithoutDialog({DialogKind::ErrorBox, caption, text})) return;
    execStandardBox(QMessageBox::Critical, caption, text);
    tellIfClosedByTheEnd(text);
}

void showFatalError(const QString& text) {
    const QString caption = QStringLiteral("Application Error");
    if (answeredWithoutDialog({DialogKind::FatalError, caption, text})) return;
    execStandardBox(QMessageBox::Critical, caption, text);
}

}  // namespace app
