/*
 * Starts programs with posix_spawnp, times them on the steady clock and collects CPU time, peak
 * memory and exit status through wait4. A Child is running once its constructor returns, and wait,
 * waitUnmeasured and stop all end it through reap. Since reap resets m_pid, the destructor kills
 * only a child that was not waited for. The least peak that wait has seen is kept in a file-wide
 * variable, without a lock.
 */
#include "tools/bench/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tools/bench/Files.h"

extern char** environ;

namespace fs = std::filesystem;

namespace bench {

namespace {

long g_leastChildRssKb = -1;

// Goes through a map so that a change replaces an inherited variable instead of adding a second
// entry of that name: LANG=C inherited and LANG=de in `changes` leave only LANG=de. The split is
// at the first '=', so a value may hold more of them.
std::vector<std::string> environmentWith(const Environment& changes) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::size_t eq = entry.find('=');
        if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : changes) all[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : all) out.push_back(k + "=" + v);
    return out;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const Environment& env, const fs::path& out,
             const fs::path& err, bool pipeOut) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (pipeOut) {
        // Close-on-exec keeps both pipe ends out of the child, except for the copy that dup2 makes
        // as its stdout, which does not inherit the flag.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO,
                                         out.empty() ? "/dev/null" : out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                     err.empty() ? "/dev/null" : err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Has to live until the spawn, because envp holds pointers into these strings.
    std::vector<std::string> envText = environmentWith(env);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    m_started = std::chrono::steady_clock::now();
    int rc = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // This process must give up its write end, or reading would not reach the end of the output
    // when the child exits.
    if (pipeOut) {
        ::close(pipeFds[1]);
        m_pipe = pipeFds[0];
    }
    // posix_spawnp returns the error number itself. The destructor does not run for a constructor
    // that throws, so the read end is closed here.
    if (rc != 0) {
        if (m_pipe >= 0) ::close(m_pipe);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
}

Child::~Child() {
    if (m_pid > 0) {
        // Only ever this child, by its own id.
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_pipe >= 0) ::close(m_pipe);
}

double Child::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
}

// Needs a Child made with pipeOut. The timeout counts from the child's start, not from this call,
// and text read after the marker is dropped with the local buffer.
std::optional<double> Child::waitForLine(const std::string& marker, double timeoutSeconds) {
    std::string buffer;
    while (elapsed() < timeoutSeconds) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(m_pipe, &set);
        // Waits 20 ms at a time, so that a silent child cannot hold up the timeout check.
        timeval tv{0, 20000};
        int ready = ::select(m_pipe + 1, &set, nullptr, nullptr, &tv);
        if (ready < 0 && errno != EINTR) return std::nullopt;
        if (ready <= 0) continue;
        char chunk[512];
        ssize_t got = ::read(m_pipe, chunk, sizeof chunk);
        double at = elapsed();
        if (got <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(got));
        // One read may bring several lines or part of one; an unfinished line stays in the buffer
        // until the rest arrives.
        for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
            if (buffer.substr(0, nl) == marker) return at;
            buffer.erase(0, nl + 1);
        }
    }
    return std::nullopt;
}

Finished Child::wait(double timeoutSeconds) {
    Finished f = reap(timeoutSeconds);
    if (g_leastChildRssKb < 0 || f.maxRssKb < g_leastChildRssKb) g_leastChildRssKb = f.maxRssKb;
    return f;
}

Finished Child::waitUnmeasured() { return reap(0); }

Finished Child::stop() {
    if (m_pid > 0) ::kill(m_pid, SIGTERM);
    return reap(0);
}

// Without a timeout wait4 blocks; with one it is polled about every 2 ms, so the end may be
// noticed that much late.
Finished Child::reap(double timeoutSeconds) {
    Finished f;
    int status = 0;
    rusage usage{};
    for (;;) {
        pid_t done = ::wait4(m_pid, &status, timeoutSeconds > 0 ? WNOHANG : 0, &usage);
        if (done == m_pid) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("wait4 failed");
        if (timeoutSeconds > 0 && elapsed() > timeoutSeconds) {
            ::kill(m_pid, SIGKILL);
            // Makes the next wait4 block until the killed child is collected; its exit code then
            // reads 128 + 9 = 137.
            timeoutSeconds = 0;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    f.seconds = elapsed();
    // The id may now go to another process, so the destructor must not signal it. Nor may reap run
    // again: wait4 takes -1 to mean any child.
    m_pid = -1;
    f.maxRssKb = usage.ru_maxrss;
    auto secs = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    f.cpuSeconds = secs(usage.ru_utime) + secs(usage.ru_stime);
    f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return f;
}

Finished runChild(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err,
                  const Environment& env) {
    Child child(argv, env, out, err);
    return child.wait();
}

void mustSucceed(const Finished& f, const std::string& what, const fs::path& err) {
    if (f.exitCode != 0) {
        throw std::runtime_error(what + " failed (exit " + std::to_string(f.exitCode) + "):\n" +
                                 readFile(err));
    }
}

long leastChildPeakKb() { return g_leastChildRssKb; }

}  // namespace bench
