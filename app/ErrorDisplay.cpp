/*
 * Builds the text of a start-up failure and passes failure texts on to showMessageBox under the
 * caption that fits each kind.
 */
#include "app/ErrorDisplay.h"

#include <QGuiApplication>
#include <cstdio>

#include "app/MessageBoxes.h"

namespace app {

std::string fatalErrorText(const std::string& kind, const std::string& module,
                           std::uintptr_t address, const std::string& message) {
    char where[2 * sizeof(std::uintptr_t) + 1];
    // Padded with zeros to two digits a byte: with 8-byte addresses, 0x401000 becomes
    // 0000000000401000.
    std::snprintf(where, sizeof where, "%0*llX", static_cast<int>(2 * sizeof(std::uintptr_t)),
                  static_cast<unsigned long long>(address));
    std::string text =
        "Exception " + kind + " in module " + module + " at " + where + ".\n" + message;
    // The empty check comes first because back() needs at least one character.
    if (!message.empty() && message.back() != '.') text += ".";
    return text;
}

void showErrorBox(const QString& text) {
    showMessageBox(DialogKind::ErrorBox, QGuiApplication::applicationDisplayName(), text);
}

void showFatalError(const QString& text) {
    showMessageBox(DialogKind::FatalError, QStringLiteral("Application Error"), text);
}

}  // namespace app
