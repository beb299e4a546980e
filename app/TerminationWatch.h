#pragma once

#include <signal.h>

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace app {

// Ends the tool when the process is asked to end (SIGTERM, SIGINT), as
// closing its window does: a modal dialog that is open is closed, the event
// loop ends and the window goes, the connection with it. A request that
// comes in the middle of the operator's action waits for the statement in
// flight; the database refuses the next one, and nothing more is shown.
//
// The signal handlers only remember the request and write a byte to a
// socket that the event loop watches. The client library, when it takes the
// signals over at its first attachment, keeps calling them; the handlers
// found before are put back when the watch goes, unless the library has
// taken over since. One watch at a time.
class TerminationWatch : public QObject {
public:
    TerminationWatch();
    ~TerminationWatch() override;
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    void endRun();

    int m_sockets[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previousTerm = {};
    struct sigaction m_previousInt = {};
};

// What the window can no longer tell once the process is being ended goes
// to standard error, a text (UTF-8) and a line break: a dialog that the end
// kept from showing or closed, and where an update cut short stopped.
void tellOnTheWayOut(const QString& text);
// The same for a dialog that has just closed, when the end of the process
// may have closed it before the operator read it.
void tellIfClosedByTheEnd(const QString& text);

// An update was cut short by the end of the process; the tool then exits
// with status 3 instead of 0, so that whoever ended it learns that the
// update must be finished.
void noteUpdateCutShort();
bool updateWasCutShort();

}  // namespace app
