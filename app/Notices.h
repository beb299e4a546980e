#pragma once

#include <QString>

namespace app {

class SkinMessage;

// The skinned warning notice of the window's message component, caption
// "Warning", one OK; returns once it is closed.
void ShowNotice(SkinMessage& message, const QString& text);

// The standard warning dialog, caption "Warning", one OK; returns once it is closed.
void ShowPlainWarning(const QString& text);

}  // namespace app
