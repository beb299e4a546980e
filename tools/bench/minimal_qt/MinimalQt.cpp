// The yardstick for the tool's start-up: the least a Qt Widgets program does to put a window on
// the screen. It shows one QWidget. With QUORLAN_EXIT_AFTER_FIRST_PAINT set it prints
// "first-paint" once that has been painted, and quits, which is what the benchmark asks of the
// tool through the same variable; without it, it stays open like any window.

#include <QApplication>
#include <QWidget>

#include "app/FirstPaintWatch.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    app::FirstPaintWatch watch;
    if (!qEnvironmentVariableIsEmpty("QUORLAN_EXIT_AFTER_FIRST_PAINT"))
        window.installEventFilter(&watch);
    window.show();
    return QApplication::exec();
}
