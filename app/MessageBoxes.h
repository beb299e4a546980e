#pragma once

#include <QString>
#include <optional>

#include "app/TestHooks.h"

namespace app {

class SkinMessage;

// The one way a modal message reaches the operator. The dialog hook and the
// process's ending are honoured here, once for every kind: the message goes to
// the hook, or to standard error on the way out, in place of its dialog. The
// notice is the window's skinned one (`notice` names it); the others are
// standard boxes with one OK. Returns once the message is closed.
void showMessageBox(DialogKind kind, const QString& caption, const QString& text,
                    SkinMessage* notice = nullptr);

// A standard question box with 是 and 否 (否 the default); true for 是.
bool askQuestion(const QString& caption, const QString& text);

// A standard box that asks for a password, typed hidden; nothing when cancelled.
std::optional<QString> askPassword(const QString& caption, const QString& text);

}  // namespace app
