#pragma once

#include <QString>
#include <functional>

// The only ways in which tests and the benchmark reach into the shipped
// program; nothing else in it exists for them.
//  - The dialog hook: every modal message can be answered and recorded
//    instead of shown (the tests).
//  - QUORLAN_EXIT_AFTER_FIRST_PAINT: when set and not empty, the tool prints
//    "first-paint" once its window has been painted, and quits (the start-up
//    benchmark).
//  - QUORLAN_REPORT_OK_TO_IDLE: when set and not empty, the tool prints
//    "ok-press SECONDS" as the OK button's click arrives, before its handler,
//    and "idle SECONDS" once the handler has returned and every event it left
//    behind (the repaints among them), and every event those posted in turn,
//    has been delivered; SECONDS is the monotonic clock (CLOCK_MONOTONIC), the
//    one a benchmark in another process reads too (the window benchmark).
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
// the hook at all: its text goes to standard error (tellOnTheWayOut) and the
// caller goes on as if OK had been pressed, on its way out.
using DialogHook = std::function<void(const DialogRequest&)>;

// Sets the hook (an empty one restores the real dialogs); returns the one it replaces.
DialogHook setDialogHook(DialogHook hook);

// True when no dialog is to be shown: the process is being ended, or a hook
// has taken the message.
bool answeredWithoutDialog(const DialogRequest& request);

// True when the environment asks the tool to quit after its first paint.
bool exitAfterFirstPaintAsked();

// True when the environment asks for the OK-to-idle lines.
bool okToIdleReportAsked();
// Prints the "ok-press" line now.
void reportOkPress();
// Prints the "idle" line once the events posted so far, and those they post, are delivered.
void reportIdleWhenDone();

}  // namespace app
