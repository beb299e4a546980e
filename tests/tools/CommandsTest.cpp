// The installed programs as an operator meets them at a shell: --help and --version on every one,
// and the merge password prompt, which must give the terminal back with echo however it ends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using testing::HasSubstr;
using testing::StartsWith;

namespace {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// Without a display, as on a server or over ssh: the window's program must answer all the same.
Outcome run(const std::string& program, const std::string& arguments,
            const std::string& environment = "") {
    char folder[] = "/tmp/quorlan-commands-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return {};
    const std::string out = std::string(folder) + "/out";
    const std::string err = std::string(folder) + "/err";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                environment + "'" + program + "' " + arguments + " >" + out +
                                " 2>" + err + " </dev/null";
    Outcome result;
    const int status = std::system(command.c_str());
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.exitCode = 128 + WTERMSIG(status);
    result.out = slurp(out);
    result.err = slurp(err);
    std::system(("rm -rf " + std::string(folder)).c_str());
    return result;
}

struct Program {
    const char* name;
    const char* path;
};

const Program kPrograms[] = {
    {"quorlan", QUORLAN_TOOL},
    {"quorlan-preview", QUORLAN_PREVIEW},
    {"quorlan-set-merge-password", QUORLAN_SET_MERGE_PASSWORD},
    {"quorlan-demo-db", QUORLAN_DEMO_DB},
    {"quorlan-batch", QUORLAN_BATCH},
};

TEST(Commands, HelpAndVersionGoToStandardOutputAndSucceed) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const Outcome help = run(p.path, "--help");
        EXPECT_EQ(help.exitCode, 0) << help.err;
        EXPECT_THAT(help.out, StartsWith("usage: "));
        EXPECT_THAT(help.out, HasSubstr("--version"));
        EXPECT_EQ(help.err, "");

        const Outcome version = run(p.path, "--version");
        EXPECT_EQ(version.exitCode, 0) << version.err;
        EXPECT_EQ(version.out, std::string(p.name) + " " QUORLAN_VERSION_TEXT "\n");
        EXPECT_EQ(version.err, "");
    }
}

// The window's program is given a display here: it reads the command line that Qt has left once
// it took its own options, and a mistyped option must not open the window as if none were given.
// Should it open all the same, it ends at its first paint instead of waiting for an operator.
const char kWindowOnADisplay[] = "QT_QPA_PLATFORM=offscreen QUORLAN_EXIT_AFTER_FIRST_PAINT=1 ";

TEST(Commands, AnUnknownOptionGetsTheUsageOnStandardErrorAndTwo) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.name);
        const Outcome wrong = run(p.path, "--no-such-option",
                                  std::string(p.name) == "quorlan" ? kWindowOnADisplay : "");
        EXPECT_EQ(wrong.exitCode, 2);
        EXPECT_EQ(wrong.out, "");
        EXPECT_THAT(wrong.err, HasSubstr("--no-such-option"));
        EXPECT_THAT(wrong.err, HasSubstr("usage: "));
    }
}

// Started where it has no display to open its window on (over ssh, or with a display that is
// gone), the window's program fails to start: exit status 1 and what to do, not Qt's abort, whose
// status is a crash's and whose advice is to reinstall.
TEST(Commands, TheWindowWithoutADisplayFailsToStartWithOne) {
    for (const char* environment : {"", "DISPLAY=:77 "}) {
        SCOPED_TRACE(*environment == '\0' ? "no DISPLAY" : environment);
        const Outcome o = run(QUORLAN_TOOL, "", environment);
        EXPECT_EQ(o.exitCode, 1) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_THAT(o.err, HasSubstr("quorlan: the window needs a display"));
    }
}

// Qt's own options (-platform, -style, ...) are still the window's to take, in either spelling,
// and an argument after them is still refused.
TEST(Commands, TheWindowTakesQtsOptionsAndRefusesWhatIsLeft) {
    const struct {
        const char* arguments;
        int exitCode;
        const char* out;
        const char* errHas;
    } cases[] = {
        {"-platform offscreen", 0, "first-paint\n", ""},
        {"--platform offscreen -style Fusion", 0, "first-paint\n", ""},
        {"-platform offscreen D004", 2, "", "unknown argument: D004"},
        {"-style Fusion -v", 2, "", "unknown argument: -v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome o = run(QUORLAN_TOOL, c.arguments, kWindowOnADisplay);
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_THAT(o.err, HasSubstr(c.errHas));
    }
}

// The setter in a terminal of its own (a pseudo-terminal), as an operator types into it.
class Prompt {
public:
    Prompt() {
        m_child = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_child == 0) {
            ::setenv("XDG_CONFIG_HOME", "/nonexistent/quorlan-commands-test", 1);
            ::execl(QUORLAN_SET_MERGE_PASSWORD, QUORLAN_SET_MERGE_PASSWORD,
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Prompt() {
        if (m_child > 0 && ::waitpid(m_child, nullptr, WNOHANG) == 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        if (m_master >= 0) ::close(m_master);
    }
    Prompt(const Prompt&) = delete;
    Prompt& operator=(const Prompt&) = delete;

    bool started() const { return m_child > 0 && m_master >= 0; }
    pid_t child() const { return m_child; }

    // Reads what the program wrote until `text` appears, for up to ten seconds.
    bool waitFor(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_seen.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd ready{m_master, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0) return false;
            m_seen.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    void type(const std::string& text) {
        ASSERT_EQ(::write(m_master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The terminal's settings as the shell would find them (the master reports the slave's).
    bool echoOn() const {
        termios now{};
        return ::tcgetattr(m_master, &now) == 0 && (now.c_lflag & ECHO) != 0;
    }
    int waitStatus() {
        int status = 0;
        ::waitpid(m_child, &status, 0);
        m_child = -1;
        return status;
    }
    const std::string& seen() const { return m_seen; }

private:
    int m_master = -1;
    pid_t m_child = -1;
    std::string m_seen;
};

TEST(CommandsSetterPrompt, GivesTheTerminalBackWithEchoHoweverItEnds) {
    const struct {
        const char* name;
        int signal;          // sent at the second prompt; 0: end of input instead
        bool endedBySignal;  // else exit code 1
    } cases[] = {
        {"Ctrl-C", SIGINT, true},
        {"kill", SIGTERM, true},
        {"terminal closed", SIGHUP, true},
        {"end of input (Ctrl-D)", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prompt prompt;
        ASSERT_TRUE(prompt.started());
        ASSERT_TRUE(prompt.waitFor("New merge password: ")) << prompt.seen();
        prompt.type("secret-1\n");
        ASSERT_TRUE(prompt.waitFor("Again: ")) << prompt.seen();
        // While it asks, echo is off: the check below can fail.
        EXPECT_FALSE(prompt.echoOn());
        if (c.signal != 0) {
            ::kill(prompt.child(), c.signal);
        } else {
            prompt.type("\x04");
        }
        const int status = prompt.waitStatus();
        if (c.endedBySignal) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 1);
        }
        EXPECT_TRUE(prompt.echoOn());
        EXPECT_THAT(prompt.seen(), testing::Not(HasSubstr("secret-1")));
    }
}

// The window holds its attachment to an embedded database (the old code was left, the vendor's
// name shown) while the preview reads the same database in a process of its own.
TEST(CommandsSharedEmbeddedDatabase, ThePreviewRunsBesideTheOpenWindow) {
    char folder[] = "/tmp/quorlan-shared-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string settings = "XDG_CONFIG_HOME='" + dir + "/config' ";
    ASSERT_EQ(std::system(("'" QUORLAN_DEMO_DB "' --database " + dir + "/POS.FDB --definitions " +
                           dir + " >/dev/null && mkdir -p " + dir +
                           "/config/quorlan && printf '[DBExpress]\\nConnection Registry "
                           "File=%s\\nDriver Registry File=%s\\n' " +
                           dir + "/dbxconnections.ini " + dir + "/dbxdrivers.ini > " + dir +
                           "/config/quorlan/quorlan.ini")
                              .c_str()),
              0);

    const std::string window =
        settings +
        "QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH='" QUORLAN_OPERATOR_PLUGINS
        "' QT_QPA_GENERIC_PLUGINS='quorlanoperator:old=D004;tab' '" QUORLAN_TOOL "' >" +
        dir + "/window.log 2>&1 & echo $! >" + dir + "/window.pid";
    ASSERT_EQ(std::system(window.c_str()), 0);
    std::string windowPid = slurp(dir + "/window.pid");
    while (!windowPid.empty() && windowPid.back() == '\n') windowPid.pop_back();
    ASSERT_FALSE(windowPid.empty());
    bool named = false;
    for (int i = 0; i < 600 && !named; ++i) {
        named = slurp(dir + "/window.log").find("\nname ") != std::string::npos;
        if (!named) ::usleep(100000);
    }
    const Outcome preview = run(QUORLAN_PREVIEW, "D004 Z004", settings);
    const bool windowStayed = std::system(("kill " + windowPid).c_str()) == 0;
    for (int i = 0; i < 100 && std::system(("kill -0 " + windowPid + " 2>/dev/null").c_str()) == 0;
         ++i)
        ::usleep(100000);

    EXPECT_TRUE(named) << slurp(dir + "/window.log");
    EXPECT_TRUE(windowStayed) << slurp(dir + "/window.log");
    EXPECT_EQ(preview.exitCode, 0) << preview.err;
    EXPECT_THAT(preview.out, HasSubstr("The real run would finish."));
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
