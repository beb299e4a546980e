/*
 * Keeps one process-wide hook and lets it take a dialog request in place of the dialog.
 */
#include "DialogHook.h"

#include <utility>

namespace app {

namespace {

DialogHook& currentHook() {
    // Made on first use and empty until one is set.
    static DialogHook hook;
    return hook;
}

}  // namespace

DialogHook setDialogHook(DialogHook hook) { return std::exchange(currentHook(), std::move(hook)); }

bool answeredByHook(const DialogRequest& request) {
    const DialogHook& hook = currentHook();
    if (!hook) return false;
    hook(request);
    return true;
}

}  // namespace app
