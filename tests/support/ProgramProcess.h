#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/TestDatabase.h"

extern char** environ;

namespace test_support {

struct ProgramEnded {
    int status = -1;  // -1 when a signal ended it
    int signal = 0;
    std::string out;
    std::string err;
};

// One of the installed programs (or a test's stand-in for one) run as an
// operator runs it: from a script, with `input` on its standard input, which
// is not a terminal, its output kept in files, so that a child killed
// outright leaves all it wrote; or in a terminal of its own (a
// pseudo-terminal) that the test types into and reads, its output and its
// errors in one. Its environment is the test's own but for `settings`
// ("XDG_STATE_HOME=...", ...), which take the place of those they name.
class ProgramProcess {
public:
    ProgramProcess(std::vector<std::string> argv, const std::vector<std::string>& settings,
                   const std::string& input)
        : m_out(m_files.file("out")), m_err(m_files.file("err")) {
        test_support::writeFile(m_files.file("in"), input);
        std::vector<std::string> environment = environmentWith(settings);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, m_files.file("in").c_str(),
                                         O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> args = pointers(argv), envp = pointers(environment);
        if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
            ADD_FAILURE() << "cannot start " << args[0];
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    struct InATerminal {};
    ProgramProcess(std::vector<std::string> argv, const std::vector<std::string>& settings,
                   InATerminal) {
        std::vector<std::string> environment = environmentWith(settings);
        std::vector<char*> args = pointers(argv), envp = pointers(environment);
        m_pid = ::forkpty(&m_terminal, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        if (m_pid < 0) ADD_FAILURE() << "cannot start " << args[0] << " in a terminal";
    }
    ~ProgramProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_terminal >= 0) ::close(m_terminal);
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    void signal(int number) const { ::kill(m_pid, number); }
    // What it has written to its standard output so far (not in a terminal).
    std::string outputSoFar() const { return read(m_out); }
    // Signal `number` sent the moment it has a handler of its own for it,
    // as early as an operator's Ctrl-C or kill can reach that handler; then
    // its end.
    ProgramEnded signalledOnceCaught(int number) {
        if (waitUntilCatching(number)) {
            signal(number);
        } else {
            ADD_FAILURE() << "it never caught signal " << number;
        }
        return wait();
    }
    // Waits, for up to ten seconds, until it has a handler of its own for
    // signal `number` (the kernel's SigCgt), so that the signal reaches that
    // handler rather than ending it as it would before.
    bool waitUntilCatching(int number) const {
        const unsigned long long bit = 1ULL << (number - 1);
        for (int waited = 0; waited < 100000; ++waited) {
            std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("SigCgt:", 0) == 0 &&
                    (std::stoull(line.substr(7), nullptr, 16) & bit) != 0)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }
    // Whether it is still running `milliseconds` from now.
    bool runningAfter(int milliseconds) {
        for (int waited = 0; waited < milliseconds; waited += 50) {
            if (!m_reaped && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_reaped = true;
            if (m_reaped) return false;
            readTerminal(50);
        }
        return true;
    }
    // In a terminal: reads what it writes until `text` appears, for up to ten seconds.
    bool waitFor(const std::string& text) {
        for (int waited = 0; waited < 10000 && m_seen.find(text) == std::string::npos; waited += 50)
            readTerminal(50);
        return m_seen.find(text) != std::string::npos;
    }
    void type(const std::string& text) {
        ASSERT_EQ(::write(m_terminal, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    ProgramEnded wait() {
        ProgramEnded ended;
        if (m_pid <= 0) return ended;
        // A terminal is read all along: a full one would hold the program up.
        while (!m_reaped) {
            if (::waitpid(m_pid, &m_status, m_terminal >= 0 ? WNOHANG : 0) == m_pid) {
                m_reaped = true;
            } else {
                readTerminal(50);
            }
        }
        m_pid = -1;
        if (WIFEXITED(m_status)) ended.status = WEXITSTATUS(m_status);
        if (WIFSIGNALED(m_status)) ended.signal = WTERMSIG(m_status);
        if (m_terminal >= 0) {
            while (readTerminal(0)) {
            }
            ended.out = m_seen;
        } else {
            ended.out = read(m_out);
            ended.err = read(m_err);
        }
        return ended;
    }

private:
    static std::vector<std::string> environmentWith(const std::vector<std::string>& settings) {
        std::vector<std::string> environment = settings;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            bool replaced = false;
            for (const std::string& setting : settings)
                replaced =
                    replaced || entry.substr(0, entry.find('=') + 1) ==
                                    std::string_view(setting).substr(0, setting.find('=') + 1);
            if (!replaced) environment.emplace_back(entry);
        }
        return environment;
    }
    static std::vector<char*> pointers(std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (std::string& text : texts) out.push_back(text.data());
        out.push_back(nullptr);
        return out;
    }
    static std::string read(const std::string& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // What the terminal holds, waiting up to `milliseconds` for some; false
    // once it holds nothing more.
    bool readTerminal(int milliseconds) {
        if (m_terminal < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            return false;
        }
        pollfd ready{m_terminal, POLLIN, 0};
        if (::poll(&ready, 1, milliseconds) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(m_terminal, buffer, sizeof buffer);
        if (n <= 0) return false;
        m_seen.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    TempDir m_files;
    std::string m_out, m_err;
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_reaped = false;
    int m_terminal = -1;
    std::string m_seen;
};

}  // namespace test_support
