#include "Startup.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "ErrorDisplay.h"
#include "EventFailures.h"

namespace app {

namespace {

// For the start-up benchmark: with QUORLAN_EXIT_AFTER_FIRST_PAINT set, the
// tool says "first-paint" once its window has been painted, and quits.
class FirstPaintWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Queued, so it runs once the whole window has been painted.
            QTimer::singleShot(0, qApp, [] {
                std::fputs("first-paint\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

}  // namespace

QPoint desktopCentre(const QSize& desktop, const QSize& window) {
    return QPoint(std::max(0, (desktop.width() - window.width()) / 2),
                  std::max(0, (desktop.height() - window.height()) / 2));
}

int runQuorlan(const WindowFactory& createWindow) {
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

    // The desktop: all monitors together.
    const QSize desktop = QGuiApplication::primaryScreen()->virtualGeometry().size();
    window->move(desktopCentre(desktop, window->size()));
    FirstPaintWatch firstPaint;
    if (!qEnvironmentVariableIsEmpty("QUORLAN_EXIT_AFTER_FIRST_PAINT"))
        window->installEventFilter(&firstPaint);
    window->show();
    const int code = QApplication::exec();
    window.reset();
    return code;
}

}  // namespace app
