#include "programs/support/HiddenInput.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <iostream>
#include <stdexcept>

namespace tool_support {

namespace {

// The terminal as it was before echo went off, for whichever way the program leaves: a return,
// an exception, or a signal (Ctrl-C, a closed terminal, kill), after which a shell would
// otherwise keep the operator's typing invisible.
termios g_savedTerminal{};
volatile sig_atomic_t g_echoOff = 0;

void restoreTerminal() {
    if (g_echoOff) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        g_echoOff = 0;
    }
}

extern "C" void leaveOnSignal(int signalNumber) {
    restoreTerminal();
    static const char newline = '\n';
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, &newline, 1);
    // Ended by the signal itself, so the shell sees 130 for Ctrl-C as it would have.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

constexpr std::array<int, 4> kLeavingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

class EchoOff {
public:
    EchoOff() {
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) return;
        struct sigaction action {};
        action.sa_handler = leaveOnSignal;
        ::sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kLeavingSignals.size(); ++i)
            ::sigaction(kLeavingSignals[i], &action, &m_before[i]);
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        g_echoOff = 1;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        m_active = true;
    }
    ~EchoOff() {
        if (!m_active) return;
        restoreTerminal();
        std::cerr << '\n';
        // Whoever watched the signals before the prompt watches them again: a program that
        // asks a password before its work (quorlan-batch) ends that work after the statement
        // in flight on Ctrl-C or a kill, not in the middle of it.
        for (std::size_t i = 0; i < kLeavingSignals.size(); ++i)
            ::sigaction(kLeavingSignals[i], &m_before[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool m_active = false;
    std::array<struct sigaction, kLeavingSignals.size()> m_before{};
};

}  // namespace

std::string askHidden(const char* prompt) {
    std::string line;
    bool got = false;
    {
        // Echo goes off before the prompt shows: switching it off drops what was typed ahead,
        // and a quick typist's first keys would be shown, then lost.
        EchoOff quiet;
        std::cerr << prompt << std::flush;
        got = static_cast<bool>(std::getline(std::cin, line));
    }
    if (!got) throw std::runtime_error("no password given");
    return line;
}

}  // namespace tool_support
