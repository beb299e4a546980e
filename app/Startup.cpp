#include "app/Startup.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <algorithm>

#include "app/ErrorDisplay.h"
#include "app/EventFailures.h"
#include "app/FirstPaintWatch.h"
#include "app/TerminationWatch.h"
#include "app/TestHooks.h"

namespace app {

QPoint desktopCentre(const QSize& desktop, const QSize& window) {
    return QPoint(std::max(0, (desktop.width() - window.width()) / 2),
                  std::max(0, (desktop.height() - window.height()) / 2));
}

void centreOnDesktop(QWidget& window, const QScreen* screen) {
    // A platform may come up without any screen; there is no desktop to centre
    // on then, and the window stays where it was made.
    if (screen == nullptr) return;
    // The desktop: all monitors together.
    const QSize desktop = screen->virtualGeometry().size();
    window.move(desktopCentre(desktop, window.size()));
}

int runQuorlan(const WindowFactory& createWindow) {
    // Declared first, so that it is gone last: a request that comes while
    // the window and its connection go has nothing left to end.
    TerminationWatch termination;
    std::unique_ptr<QWidget> window;
    try {
        window = createWindow();
    } catch (...) {
        // The failure never reached the loop; the code address is that of
        // the start-up, the nearest the program can tell.
        std::string message;
        try {
            throw;
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
        const std::string module =
            QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
        showFatalError(QString::fromStdString(
            fatalErrorText(currentExceptionKind(), module,
                           reinterpret_cast<std::uintptr_t>(&runQuorlan), message)));
        return 1;
    }

    centreOnDesktop(*window, QGuiApplication::primaryScreen());
    FirstPaintWatch firstPaint;
    if (exitAfterFirstPaintAsked()) window->installEventFilter(&firstPaint);
    window->show();
    const int code = QApplication::exec();
    window.reset();
    return updateWasCutShort() ? kUpdateCutShort : code;
}

}  // namespace app
