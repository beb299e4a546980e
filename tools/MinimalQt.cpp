// The yardstick for the tool's start-up: the least a Qt Widgets program does to put a window on
// the screen. It shows one QWidget. With QUORLAN_EXIT_AFTER_FIRST_PAINT set it prints
// "first-paint" once that has been painted, and quits, which is what the benchmark asks of the
// tool through the same variable; without it, it stays open like any window.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class FirstPaintWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Queued, so that it runs once the whole window (children included) has been painted
            // and flushed, not at the start of the first paint.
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

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    FirstPaintWatch watch;
    if (!qEnvironmentVariableIsEmpty("QUORLAN_EXIT_AFTER_FIRST_PAINT"))
        window.installEventFilter(&watch);
    window.show();
    return QApplication::exec();
}
