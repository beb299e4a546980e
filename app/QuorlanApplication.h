#pragma once

#include <QApplication>

namespace app {

// The application object. Its title follows the executable's file name, and
// it is the last line of defence for failures: one that escapes an event
// handler is shown the way the event loop shows failures, and the loop goes on.
class QuorlanApplication : public QApplication {
    Q_OBJECT

public:
    QuorlanApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace app
