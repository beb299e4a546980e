#include "app/TerminationWatch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "db/Termination.h"

namespace app {

namespace {

bool cutShort = false;

std::atomic<int> wakeSocket{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void wake() noexcept {
    const int saved = errno;
    const int socket = wakeSocket.load();
    if (socket >= 0) {
        const char byte = 1;
        // A full socket already holds a wake-up that has not been read.
        [[maybe_unused]] const ssize_t written = ::write(socket, &byte, 1);
    }
    errno = saved;
}

void onSignal(int) { db::requestTermination(); }

void installHandler(int signalNumber, struct sigaction& previous) {
    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // A statement waiting on the server goes on waiting.
    action.sa_flags = SA_RESTART;
    if (::sigaction(signalNumber, &action, &previous) != 0)
        throw std::system_error(errno, std::generic_category(), "sigaction");
}

void restoreHandler(int signalNumber, const struct sigaction& previous) {
    struct sigaction current = {};
    if (::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == &onSignal)
        ::sigaction(signalNumber, &previous, nullptr);
}

}  // namespace

TerminationWatch::TerminationWatch() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_sockets) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    m_notifier = new QSocketNotifier(m_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationWatch::endRun);
    wakeSocket.store(m_sockets[0]);
    db::setTerminationWake(&wake);
    installHandler(SIGTERM, m_previousTerm);
    installHandler(SIGINT, m_previousInt);
    // Asked before the watch was there: the event loop ends as soon as it runs.
    if (db::terminationRequested()) wake();
}

TerminationWatch::~TerminationWatch() {
    restoreHandler(SIGINT, m_previousInt);
    restoreHandler(SIGTERM, m_previousTerm);
    db::setTerminationWake(nullptr);
    wakeSocket.store(-1);
    delete m_notifier;
    ::close(m_sockets[0]);
    ::close(m_sockets[1]);
}

void tellOnTheWayOut(const QString& text) {
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void tellIfClosedByTheEnd(const QString& text) {
    if (db::terminationRequested()) tellOnTheWayOut(text);
}

void noteUpdateCutShort() { cutShort = true; }

bool updateWasCutShort() { return cutShort; }

void TerminationWatch::endRun() {
    char bytes[64];
    while (::read(m_sockets[1], bytes, sizeof bytes) > 0) {
    }
    // A modal dialog runs an event loop of its own inside the handler that
    // opened it. Closed, it returns there, and the handler goes on without a
    // statement or a message to the end of its event.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || !window->isModal()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(window)) {
            dialog->reject();
        } else {
            window->close();
        }
    }
    // Queued: the loop ends once the handler the dialog returned to is done.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace app
