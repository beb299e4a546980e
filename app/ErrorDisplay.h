#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace app {

// The start-up failure's text:
//   Exception <kind> in module <module> at <address>.
//   <message>.
// with the last "." only when the message is not empty and lacks one.
std::string fatalErrorText(const std::string& kind, const std::string& module,
                           std::uintptr_t address, const std::string& message);

// The error box: the text under the application title, error icon, one OK.
void showErrorBox(const QString& text);

// The start-up failure box "Application Error": no owner window, error icon, one OK.
void showFatalError(const QString& text);

}  // namespace app
