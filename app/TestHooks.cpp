#include "TestHooks.h"

#include <QAbstractEventDispatcher>
#include <QtGlobal>
#include <chrono>
#include <cstdio>
#include <utility>

#include "Termination.h"

namespace app {

namespace {

DialogHook& currentHook() {
    static DialogHook hook;
    return hook;
}

void printWithMonotonicTime(const char* what) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::printf("%s %.6f\n", what, seconds);
    std::fflush(stdout);
}

}  // namespace

DialogHook setDialogHook(DialogHook hook) { return std::exchange(currentHook(), std::move(hook)); }

bool answeredWithoutDialog(const DialogRequest& request) {
    if (db::terminationRequested()) return true;
    const DialogHook& hook = currentHook();
    if (!hook) return false;
    hook(request);
    return true;
}

bool exitAfterFirstPaintAsked() {
    return !qEnvironmentVariableIsEmpty("QUORLAN_EXIT_AFTER_FIRST_PAINT");
}

bool okToIdleReportAsked() { return !qEnvironmentVariableIsEmpty("QUORLAN_REPORT_OK_TO_IDLE"); }

void reportOkPress() { printWithMonotonicTime("ok-press"); }

void reportIdleWhenWaiting() {
    // aboutToBlock rather than a zero timer: it comes only once the events
    // the handler left behind (the button's own repaint among them) are done.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr) return;
    QObject::connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
        [] { printWithMonotonicTime("idle"); }, Qt::SingleShotConnection);
}

}  // namespace app
