#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/CommandLineAnswer.h"
#include "app/FrmQuorlan.h"
#include "app/QuorlanApplication.h"
#include "app/Startup.h"

namespace {

QtMessageHandler g_messagesBeforeStart = nullptr;

// Qt ends a program whose window has nowhere to show (no display, or one that is gone) with a
// fatal message and abort(): a crash's status, perhaps a core, and the advice to reinstall. While
// the application is made, that is the tool failing to start: its status 1 and what to do.
void whileTheApplicationIsMade(QtMsgType type, const QMessageLogContext& context,
                               const QString& message) {
    g_messagesBeforeStart(type, context, message);
    if (type != QtFatalMsg) return;
    std::fputs(
        "quorlan: the window needs a display, and Qt found none it could open (above): start it "
        "in the desktop session (DISPLAY or WAYLAND_DISPLAY set); quorlan-preview and "
        "quorlan-batch work without one.\n",
        stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (auto answer = app::commandLineAnswer(argc, argv)) {
        std::fputs(answer->c_str(), stdout);
        return 0;
    }
    g_messagesBeforeStart = qInstallMessageHandler(whileTheApplicationIsMade);
    app::QuorlanApplication application(argc, argv);
    qInstallMessageHandler(g_messagesBeforeStart);
    if (auto refusal = app::commandLineRefusal(argc, argv)) {
        std::fputs(refusal->c_str(), stderr);
        return 2;
    }
    return app::runQuorlan([] { return std::make_unique<app::TFormQuorlan>(); });
}
