#include "app/TestHooks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QtGlobal>
#include <chrono>
#include <cstdio>
#include <limits>
#include <utility>

#include "app/TerminationWatch.h"
#include "db/Termination.h"

namespace app {

namespace {

DialogHook& currentHook() {
    static DialogHook hook;
    return hook;
}

EventHook& currentEventHook() {
    static EventHook hook;
    return hook;
}

void printWithMonotonicTime(const char* what) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::printf("%s %.6f\n", what, seconds);
    std::fflush(stdout);
}

// Prints the "idle" line once a turn of its event through the queue met no other event: events
// posted while the queue is being worked go behind everything already in it, whatever their
// priority, so one turn alone would only see the handler's own.
class IdleLine : public QObject {
public:
    IdleLine() {
        qApp->installEventFilter(this);
        post();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != this) ++m_othersSeen;
        return QObject::eventFilter(watched, event);
    }

    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        if (m_othersSeen > 0) {
            m_othersSeen = 0;
            post();
            return true;
        }
        printWithMonotonicTime("idle");
        qApp->removeEventFilter(this);
        deleteLater();
        return true;
    }

private:
    void post() {
        QCoreApplication::postEvent(this, new QEvent(QEvent::User),
                                    std::numeric_limits<int>::min());
    }

    long m_othersSeen = 0;
};

}  // namespace

DialogHook setDialogHook(DialogHook hook) { return std::exchange(currentHook(), std::move(hook)); }

bool answeredWithoutDialog(DialogRequest& request) {
    if (db::terminationRequested()) {
        tellOnTheWayOut(request.text);
        return true;
    }
    const DialogHook& hook = currentHook();
    if (!hook) return false;
    hook(request);
    return true;
}

EventHook setEventHook(EventHook hook) {
    return std::exchange(currentEventHook(), std::move(hook));
}

bool eventTakenByHook(WindowEvent event, db::DataAccess& data, vendor_code::VendorCodeForm& form) {
    const EventHook& hook = currentEventHook();
    if (!hook) return false;
    hook(event, data, form);
    return true;
}

bool exitAfterFirstPaintAsked() {
    return !qEnvironmentVariableIsEmpty("QUORLAN_EXIT_AFTER_FIRST_PAINT");
}

bool okToIdleReportAsked() { return !qEnvironmentVariableIsEmpty("QUORLAN_REPORT_OK_TO_IDLE"); }

void reportOkPress() { printWithMonotonicTime("ok-press"); }

void reportIdleWhenDone() {
    // Of the least priority, so that a turn lets the handler's repaints (posted at low
    // priority) and everything else it posted go first.
    new IdleLine;
}

}  // namespace app
