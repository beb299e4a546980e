#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace app {

// The error box's text: the failure's message, with "." appended when the
// message is not empty and its last byte sorts after "." (unsigned). A message
// ending in a letter, a digit, "?", ":" or a Chinese character gets a full
// stop; one ending in ".", "!", ")", "," or a blank does not.
std::string errorBoxText(const std::string& message);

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
