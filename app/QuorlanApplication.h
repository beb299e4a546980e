#pragma once

#include <QApplication>

#include "app/FontconfigPreload.h"

namespace app {

// The application object. Its title follows the executable's file name, and
// it is the last line of defence for failures: one that escapes an event
// handler is shown the way the event loop shows failures, and the loop goes on.
class QuorlanApplication : public QApplication {
    Q_OBJECT

public:
    QuorlanApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    // The preload, an argument of the constructor above to this one, starts before the QApplication
    // part is made and lasts until this constructor has returned.
    QuorlanApplication(int& argc, char** argv, FontconfigPreload&& fontconfig);
};

}  // namespace app
