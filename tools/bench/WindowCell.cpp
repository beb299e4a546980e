#include "tools/bench/WindowCell.h"

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tools/bench/ChildProcess.h"
#include "tools/bench/Files.h"
#include "tools/bench/Format.h"
#include "tools/bench/Median.h"
#include "tools/bench/Pairs.h"
#include "tools/bench/gen/BenchDatabase.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The value after `word ` on the line that starts with it, if there is such a line.
std::optional<double> lineValue(const std::string& text, const std::string& word) {
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 tests the line's start only, and the added space keeps a longer
        // word from matching. A line "idle 12.5" gives 12.5 for "idle"; std::stod throws if no
        // number follows.
        if (line.rfind(word + " ", 0) == 0) return std::stod(line.substr(word.size() + 1));
    }
    return std::nullopt;
}

// True when the process has ended (it stays a zombie until the benchmark waits for it).
bool ended(const std::string& pid) {
    const fs::path stat = "/proc/" + pid + "/stat";
    if (!fs::exists(stat)) return true;
    const std::string text = readFile(stat);
    // The state letter follows the program's name, which stands in brackets and may itself hold
    // spaces or brackets, so the last ") " is the one to look for. In "1234 (sh) S 1" the letter
    // is S, still alive. Text without that mark counts as ended.
    const std::size_t afterName = text.rfind(") ");
    return afterName == std::string::npos || text.compare(afterName + 2, 1, "Z") == 0;
}

// An X server of the benchmark's own with a window manager on it: without one, focus and
// activation do not behave as on an operator's desktop.
class Display {
public:
    Display(int number, const fs::path& runDir)
        : m_name(":" + std::to_string(number)),
          m_lock("/tmp/.X" + std::to_string(number) + "-lock"),
          m_socket("/tmp/.X11-unix/X" + std::to_string(number)) {
        // This has to come before the server is started: the wait below takes the socket's
        // appearance for readiness, and one already there would end it at once.
        if (fs::exists(m_lock) || fs::exists(m_socket))
            throw std::runtime_error("display " + m_name +
                                     " is in use; choose another with --window-display");
        m_server.emplace(std::vector<std::string>{"Xvfb", m_name, "-screen", "0", "1280x1024x24",
                                                  "-nolisten", "tcp"},
                         Environment{}, "", runDir / "xvfb.err");
        // Waits at most 100 times 0.05 s, about 5 s.
        for (int i = 0; i < 100 && !fs::exists(m_socket); ++i) sleepFor(0.05);
        if (!fs::exists(m_socket))
            throw std::runtime_error("Xvfb did not open display " + m_name + ": " +
                                     readFile(runDir / "xvfb.err"));
        m_windowManager.emplace(std::vector<std::string>{"openbox"},
                                Environment{{"DISPLAY", m_name}}, "", runDir / "openbox.err");
        // openbox has no line to wait for; it is up well within this on a loaded machine.
        sleepFor(1.0);
    }
    ~Display() {
        // The window manager is a client of the server, so it is ended first.
        m_windowManager.reset();
        m_server.reset();
        // A killed X server leaves these behind, and the next one on the number would refuse.
        std::error_code ignored;
        // The error_code form does not throw on a failed removal, which matters in a destructor.
        fs::remove(m_lock, ignored);
        fs::remove(m_socket, ignored);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    fs::path m_lock, m_socket;
    // Optional, so that nothing is started until the constructor's checks have passed and the
    // destructor can choose the order in which the two end.
    std::optional<Child> m_server, m_windowManager;
};

// The outcome of one run. Only standIn() fills gaugeChanges; window() leaves it at 0.
struct Run {
    double seconds = 0;
    long gaugeChanges = 0;
    std::string digest;
};

// Makes one run at a time of either program. It keeps a reference to the setting, not a copy, so
// the setting must outlive it.
class WindowCellRun {
public:
    WindowCellRun(const WindowSetting& setting, const fs::path& db)
        : m_s(setting), m_db(db), m_copy(setting.runDir / "window.FDB") {}

    // Runs the console program to its end and takes the time from the figure it prints, so that
    // starting the process is not counted.
    Run standIn() {
        freshCopy(m_db, m_copy);
        const fs::path connections = writeConnections();
        const fs::path out = m_s.runDir / "window-stand-in.out";
        const fs::path err = m_s.runDir / "window-stand-in.err";
        Finished f = runChild({(m_s.bin / "quorlan-bench-update").string(), "--connections",
                               connections.string(), "--drivers", m_s.drivers.string(), "--old",
                               kRenamedVendor, "--new", kNewVendor, "--look-up-first"},
                              out, err);
        mustSucceed(f, "the stand-in's update procedure", err);
        Run run;
        const std::string text = readFile(out);
        // The starred fields are read but not stored, so a complete line gives 2: the seconds and
        // the repaints. The match starts at the first character of the output, so any other text
        // before the line makes the run fail, as does a notice anywhere.
        if (std::sscanf(text.c_str(),
                        "update_seconds=%lf statements=%*u notices=%*d warnings=%*d repaints=%ld",
                        &run.seconds, &run.gaugeChanges) != 2 ||
            text.find("notice: ") != std::string::npos) {
            throw std::runtime_error("unexpected output of the stand-in:\n" + text);
        }
        run.digest = digestOfCopy();
        return run;
    }

    // Starts the real program with the operator plugin, polls its output file until both times are
    // there, asks it to end, and digests the copy afterwards.
    Run window(const std::string& display) {
        freshCopy(m_db, m_copy);
        const fs::path connections = writeConnections();
        const fs::path config = m_s.work / "config-window";
        fs::create_directories(config / "quorlan");
        writeFile(config / "quorlan" / "quorlan.ini",
                  "[DBExpress]\nConnection Registry File=" + connections.string() +
                      "\nDriver Registry File=" + m_s.drivers.string() + "\n");
        // Typing into the new code box leaves the old one, which looks the vendor up (and
        // opens the connection), as it does for an operator.
        const std::string steps = std::string("quorlanoperator:old=") + kRenamedVendor +
                                  ";new=" + kNewVendor +
                                  ";tick=bsSkinCheckRadioBox1;tick=bsSkinCheckRadioBox2;ok";
        // Qt loads the generic plugin named before the colon in the steps and hands it the rest as
        // its argument. It looks in the generic folder under QT_PLUGIN_PATH, the one measureWindow
        // checks for.
        const Environment env = {{"DISPLAY", display},
                                 {"QT_QPA_PLATFORM", "xcb"},
                                 {"XDG_CONFIG_HOME", config.string()},
                                 {kOkToIdleVariable, "1"},
                                 {"QT_PLUGIN_PATH", m_s.plugins.string()},
                                 {"QT_QPA_GENERIC_PLUGINS", steps}};
        const fs::path out = m_s.runDir / "window.out", err = m_s.runDir / "window.err";
        const fs::path pidFile = m_s.runDir / "window.pid";
        // A process id left by the run before would be taken for this one's: ended() would find it
        // gone and break off the wait.
        fs::remove(pidFile);
        // Through a shell that hands its process id on, so that the tool can be asked to end
        // as a terminal would: a killed embedded engine may leave its last pages unwritten.
        Child tool({"sh", "-c", "echo $$ > \"$0\"; exec \"$1\"", pidFile.string(),
                    (m_s.bin / "quorlan").string()},
                   env, out, err);
        std::string text;
        std::optional<double> pressed, idle;
        while (!idle && tool.elapsed() < 300) {
            sleepFor(0.05);
            text = readFile(out);
            // Either word ends the wait before idle is read, so the run fails below with the whole
            // output in the message instead of using up the 300 s.
            if (text.find("modal ") != std::string::npos ||
                text.find("missing ") != std::string::npos)
                break;
            pressed = lineValue(text, "ok-press");
            idle = lineValue(text, "idle");
            // A tool that ended on its own (it could not start) will not say more.
            if (!idle && fs::exists(pidFile) && ended(firstLine(readFile(pidFile)))) break;
        }
        // exec keeps the shell's process id, so the number in the file is the tool's own. The
        // signal goes out before tool.wait, while even a tool that has already ended still holds
        // that number as a zombie.
        if (fs::exists(pidFile))
            ::kill(static_cast<pid_t>(std::stol(firstLine(readFile(pidFile)))), SIGTERM);
        Finished f = tool.wait(30);
        if (!pressed || !idle) {
            throw std::runtime_error("the window did not go from OK to idle:\n" + text +
                                     readFile(err));
        }
        // The tool has to answer SIGTERM with an orderly exit of code 0; any other ending voids
        // the run even when both times were printed.
        if (f.exitCode != 0)
            throw std::runtime_error("the window did not end well:\n" + readFile(err));
        Run run;
        // Both times come from the tool's own lines, so its start-up, the typing and the 0.05 s
        // polling stay out of the figure: a press at 2.5 and idle at 10.0 give 7.5 s.
        run.seconds = *idle - *pressed;
        // Taken only after the tool has ended, so that the digest reads what its engine wrote on
        // closing.
        run.digest = digestOfCopy();
        return run;
    }

    void removeCopy() { fs::remove(m_copy); }

private:
    // Both programs get this same text, so they connect with equal settings. The database path is
    // made absolute so that it does not depend on a program's working folder.
    fs::path writeConnections() {
        const fs::path connections = m_s.runDir / "window-connections.ini";
        writeFile(connections,
                  "[Marvosa]\nDriverName=Interbase\nDatabase=" + fs::absolute(m_copy).string() +
                      "\nRoleName=RoleName\nUser_Name=sysdba\nPassword=masterkey\nServerCharSet=\n"
                      "SQLDialect=3\nBlobSize=-1\nCommitRetain=False\nWaitOnLocks=True\n"
                      "Interbase TransIsolation=ReadCommited\nTrim Char=False\n");
        return connections;
    }

    // The digest program's whole output is kept as text, and two runs agree only if it is equal
    // character for character.
    std::string digestOfCopy() {
        const fs::path out = m_s.runDir / "window-digest.out";
        const fs::path err = m_s.runDir / "window-digest.err";
        mustSucceed(runChild({(m_s.bin / "quorlan-bench-gen").string(), "--digest", m_copy.string(),
                              "--old", kRenamedVendor, "--new", kNewVendor},
                             out, err),
                    "the digest of " + m_copy.string(), err);
        return readFile(out);
    }

    const WindowSetting& m_s;
    fs::path m_db, m_copy;
};

}  // namespace

// A missing plugin folder is reported through why with measured left false; a failed or differing
// run throws instead, so no partly filled result is returned.
WindowResult measureWindow(const WindowSetting& setting, const Cell& cell, const fs::path& db) {
    WindowResult r;
    r.cell = cell;
    if (!fs::exists(setting.plugins / "generic")) {
        r.why = "the operator plugin is not built (" + setting.plugins.string() + ")";
        return r;
    }
    // One display serves all the window runs, and its destructor ends both processes when the
    // function is left.
    Display display(setting.display, setting.runDir);
    WindowCellRun runs(setting, db);

    // A first run of each, untimed: the stand-in's outcome is the one every later run must
    // reach, and the window's first start brings its libraries and fonts into memory.
    std::printf("  window: first runs (untimed)...\n");
    std::fflush(stdout);
    const Run reference = runs.standIn();
    r.gaugeChanges = reference.gaugeChanges;
    // The digests are compared before any pair is timed, so programs that do different work are
    // found out early.
    if (runs.window(display.name()).digest != reference.digest)
        throw std::runtime_error("void: the window's run ends elsewhere than the stand-in's");

    for (int pair = 0; pair < setting.pairs; ++pair) {
        Run window, standIn;
        // Both lambdas write to this pair's own variables, so the figures are stored in the same
        // places whichever program ran first.
        auto timedWindow = [&] {
            window = runs.window(display.name());
            if (window.digest != reference.digest)
                throw std::runtime_error("void: a window run ends elsewhere than the stand-in's");
        };
        auto timedStandIn = [&] {
            standIn = runs.standIn();
            if (standIn.digest != reference.digest)
                throw std::runtime_error("void: a stand-in run ends elsewhere than its first");
        };
        runInTurn(pair, timedWindow, timedStandIn);
        r.window.push_back(window.seconds);
        r.standIn.push_back(standIn.seconds);
        // Dividing within the pair cancels slow drifts of the machine that touch both runs alike:
        // 10.5 s against 10.0 s gives 1.05.
        r.ratio.push_back(window.seconds / standIn.seconds);
        std::printf("  window pair %d: window %.3f s, stand-in %.3f s, ratio %.3f\n", pair + 1,
                    window.seconds, standIn.seconds, window.seconds / standIn.seconds);
        std::fflush(stdout);
    }
    runs.removeCopy();
    r.measured = true;
    return r;
}

std::string windowSection(const WindowResult& r) {
    std::string md = "\n## The window's own cost\n\n";
    if (!r.measured) return md + "Not measured: " + r.why + "\n";
    const double ratio = median(r.ratio);
    // In pieces: format() writes into a short buffer.
    md +=
        "The real window (`build/bin/quorlan`, `TFormQuorlan`) on an X display of its own (Xvfb "
        "with the openbox window manager), worked by an operator plugin loaded into it: the old "
        "and the new code typed, both options ticked, OK clicked. Timed from the OK click's "
        "arrival to idle: the handler has returned and every event it left behind (its "
        "repaints among them), and every event those posted, has been delivered (the tool "
        "prints both under `" +
        std::string(kOkToIdleVariable) +
        "`). Against it, the same procedure with the stand-in (`quorlan-bench-update`, the "
        "vendor looked up first as leaving the old code box does, so that both find the "
        "connection open), its time inside its process. ";
    md += format(
        "Both on fresh copies of %lld rows in %d tables, PROVIDER_ID without an index, normal "
        "mode; every run's vendor columns must equal those of the stand-in's first run. ",
        r.cell.rows, r.cell.tables);
    md += format(
        "%zu pairs, alternating; the ratio is the median of the pairwise ratios. Every change of "
        "the gauge is painted and flushed to the display before the next statement runs.\n\n",
        r.ratio.size());
    md +=
        "| Rows | Tables | Gauge changes | Window (s) | Stand-in (s) | Ratio | Target ≤ 1.05 "
        "|\n|---:|---:|---:|---:|---:|---:|---|\n";
    // A ratio of exactly 1.05 still holds. With no pairs the medians are NaN, which fails the
    // comparison, so the row reads as missed.
    md += format("| %lld | %d | %ld | %.3f | %.3f | %.3f | %s |\n", r.cell.rows, r.cell.tables,
                 r.gaugeChanges, median(r.window), median(r.standIn), ratio,
                 ratio <= 1.05 ? "held" : "**missed**");
    return md;
}

}  // namespace bench
