#include "TestHooks.h"

#include <QtGlobal>
#include <utility>

#include "Termination.h"

namespace app {

namespace {

DialogHook& currentHook() {
    static DialogHook hook;
    return hook;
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

}  // namespace app
