#pragma once

#include <QString>
#include <functional>

namespace app {

// The tool's modal messages.
enum class DialogKind {
    Notice,        // the skinned warning notice
    PlainWarning,  // the standard warning dialog
    ErrorBox,      // a failure that left an event handler
    FatalError,    // a failure while the window was being made
};

struct DialogRequest {
    DialogKind kind;
    QString caption;
    QString text;
};

// Every modal message passes here before its dialog is made. A hook, when one
// is set, takes the message in place of the dialog, and the caller goes on as
// if the operator had pressed OK; this is how the tests answer and record them.
// Once the process has been asked to end, no message is shown or handed to
// the hook at all: the caller goes on as if OK had been pressed, on its way out.
using DialogHook = std::function<void(const DialogRequest&)>;

// Sets the hook (an empty one restores the real dialogs); returns the one it replaces.
DialogHook setDialogHook(DialogHook hook);

// True when no dialog is to be shown: the process is being ended, or a hook
// has taken the message.
bool answeredWithoutDialog(const DialogRequest& request);

}  // namespace app
