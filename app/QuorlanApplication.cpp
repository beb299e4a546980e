#include "app/QuorlanApplication.h"

#include "app/ApplicationTitle.h"
#include "app/EventFailures.h"
#include "app/SkinStyle.h"
#include "app/WindowFont.h"

namespace app {

QuorlanApplication::QuorlanApplication(int& argc, char** argv)
    : QuorlanApplication(argc, argv, FontconfigPreload()) {}

QuorlanApplication::QuorlanApplication(int& argc, char** argv, FontconfigPreload&& fontconfig)
    : QApplication(argc, argv) {
    setApplicationName(applicationTitle(applicationFilePath()));
    setStyle(new SkinStyle);
    // Registering the window's font is the first thing that asks fontconfig for anything.
    fontconfig.wait();
    registerWindowFont();
}

bool QuorlanApplication::notify(QObject* receiver, QEvent* event) {
    // The window's own handlers are caught where they run (runHandler); this
    // catches whatever else escapes an event, before it can leave the loop.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleEventFailure(std::current_exception());
        return false;
    }
}

}  // namespace app
