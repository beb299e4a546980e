#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>

class QScreen;

namespace app {

using WindowFactory = std::function<std::unique_ptr<QWidget>()>;

// Makes the one window, shows it centred on the desktop and runs the event
// loop until it is closed, or until the process is asked to end (SIGTERM,
// SIGINT), which ends it the same way; returns the exit code: 0 after the
// window closed or the process was asked to end, 1 when making the window
// failed (shown in the "Application Error" box), 3 (kUpdateCutShort) when
// the end of the process cut an update short.
// The application object must exist.
int runQuorlan(const WindowFactory& createWindow);
inline constexpr int kUpdateCutShort = 3;

// Where a window of this size is centred on a desktop of that size; never
// above or left of the desktop's corner.
QPoint desktopCentre(const QSize& desktop, const QSize& window);

// Moves the window to the centre of the desktop that `screen` belongs to;
// without a screen (null) leaves it where it is.
void centreOnDesktop(QWidget& window, const QScreen* screen);

}  // namespace app
