#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "db/DataAccess.h"
#include "vendor_code/VendorCodeForm.h"

// The only ways in which tests and the benchmark reach into the shipped
// program; nothing else in it exists for them.
//  - The dialog hook: every modal message can be answered and recorded
//    instead of shown (the tests).
//  - The event hook: the window's two events that enter the maintenance
//    logic can run a test's stand-in in place of the tool's own (the tests).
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
    Question,      // a question with 是 and 否
    Password,      // a password typed hidden, with OK and cancel
};

struct DialogRequest {
    DialogKind kind;
    QString caption;
    QString text;
    // The answer a hook gives to a question (是 when true) or a password box
    // (the text typed; nothing for cancel). Unanswered, a question is 否 and
    // a password box cancelled: nothing is done that nobody chose.
    bool yes = false;
    std::optional<QString> typed;
};

// Every modal message passes here before its dialog is made. A hook, when one
// is set, takes the message in place of the dialog, and the caller goes on as
// if the operator had pressed OK, or answered as the hook filled in the
// request; this is how the tests answer and record them.
// Once the process has been asked to end, no message is shown or handed to
// the hook at all: its text goes to standard error (tellOnTheWayOut) and the
// caller goes on as if OK had been pressed (a question: 否), on its way out.
using DialogHook = std::function<void(DialogRequest&)>;

// Sets the hook (an empty one restores the real dialogs); returns the one it replaces.
DialogHook setDialogHook(DialogHook hook);

// True when no dialog is to be shown: the process is being ended, or a hook
// has taken the message. Only the message box seam (MessageBoxes.h) asks.
bool answeredWithoutDialog(DialogRequest& request);

// The window's two events that enter the maintenance logic.
enum class WindowEvent {
    OldCodeExit,  // the focus left the old code box for another control of the window
    UpdateClick,  // OK was pressed
};

// A hook, when one is set, runs in place of the tool's maintenance for both
// events, over the window's database and its narrow interface; tests stand
// in for the lookup, or make an event fail, this way.
using EventHook =
    std::function<void(WindowEvent, db::DataAccess& data, vendor_code::VendorCodeForm& form)>;

// Sets the hook (an empty one restores the tool's maintenance); returns the one it replaces.
EventHook setEventHook(EventHook hook);

// Runs the hook for the event and returns true; false when none is set.
bool eventTakenByHook(WindowEvent event, db::DataAccess& data, vendor_code::VendorCodeForm& form);

// True when the environment asks the tool to quit after its first paint.
bool exitAfterFirstPaintAsked();

// True when the environment asks for the OK-to-idle lines.
bool okToIdleReportAsked();
// Prints the "ok-press" line now.
void reportOkPress();
// Prints the "idle" line once the events posted so far, and those they post, are delivered.
void reportIdleWhenDone();

}  // namespace app
