#include "tools/bench/StartupMeasurement.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "tools/bench/ChildProcess.h"
#include "tools/bench/Files.h"

namespace fs = std::filesystem;

namespace bench {

// Both programs are started with the same settings and platform. With kPaintVariable set, a
// program prints kPaintMarker once its window has been painted and quits; the time to that line
// is its start-up. A tool that does not answer the variable still gets its memory measured: both
// programs then run for a fixed while without it and are stopped, and their peaks compared.
StartupResult measureStartup(const StartupSetting& setting, const fs::path& anyDatabase) {
    StartupResult r;
    const fs::path tool = setting.bin / "quorlan";
    const fs::path minimal = setting.bin / "quorlan-bench-minimal-qt";
    if (setting.runs <= 0) {
        r.why = "not asked for (--startup-runs 0)";
        return r;
    }
    if (!fs::exists(tool)) {
        r.why = tool.string() + " is not built";
        return r;
    }
    if (!fileContains(tool, "libQt6Widgets.so")) {
        r.why = "build/bin/quorlan is not a Qt Widgets program yet";
        return r;
    }
    // The tool opens its own settings; they point it at a copy of a generated database.
    fs::path config = setting.work / "config-startup";
    fs::path copy = setting.runDir / "startup.FDB";
    fs::create_directories(config / "quorlan");
    freshCopy(anyDatabase, copy);
    writeFile(setting.runDir / "startup-connections.ini",
              "[Marvosa]\nDriverName=Interbase\nDatabase=" + fs::absolute(copy).string() +
                  "\nUser_Name=sysdba\nPassword=masterkey\nServerCharSet=\nSQLDialect=3\n"
                  "WaitOnLocks=True\nInterbase TransIsolation=ReadCommited\n");
    writeFile(config / "quorlan" / "quorlan.ini",
              "[DBExpress]\nConnection Registry File=" +
                  fs::absolute(setting.runDir / "startup-connections.ini").string() +
                  "\nDriver Registry File=" +
                  fs::absolute(setting.runDir / "dbxdrivers.ini").string() + "\n");
    const Environment quiet = {{"QT_QPA_PLATFORM", "offscreen"},
                               {"XDG_CONFIG_HOME", fs::absolute(config).string()}};
    Environment signalling = quiet;
    signalling[kPaintVariable] = "1";
    const fs::path err = setting.runDir / "startup.err";

    auto painted = [&](const fs::path& program, double timeout, double& seconds, long& rss) {
        Child child({program.string()}, signalling, "", err, true);
        std::optional<double> at = child.waitForLine(kPaintMarker, timeout);
        Finished f = child.wait(at ? 10 : 0.001);
        if (at) {
            seconds = *at;
            rss = f.maxRssKb;
        }
        return at.has_value();
    };
    // Peak memory over the first seconds of an open window, for a tool that cannot say when it
    // has painted; it had settled well within that time whenever it was looked at.
    constexpr double kSettle = 3.0;
    auto settled = [&](const fs::path& program) {
        Child child({program.string()}, quiet, "", err);
        std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
        return child.wait(0.001).maxRssKb;
    };

    // A first start of each, untimed, brings the libraries and fonts into the page cache; the
    // tool's also shows whether it answers the variable.
    double seconds = 0;
    long rss = 0;
    bool answers = painted(tool, 20, seconds, rss);
    if (answers && !painted(minimal, 20, seconds, rss)) {
        r.why = "the minimal Qt program printed no paint line: " + readFile(err);
        fs::remove(copy);
        return r;
    }
    if (!answers) {
        r.why = "build/bin/quorlan printed no \"" + std::string(kPaintMarker) +
                "\" line within 20 s with " + kPaintVariable + "=1: it has no way yet to say " +
                "that its window has been painted, so its time to the first paint cannot be " +
                "measured";
        r.memoryOnly = true;
        r.settleSeconds = kSettle;
    }
    for (int i = 0; i < setting.runs; ++i) {
        double ts = 0, ms = 0;
        long tr = 0, mr = 0;
        // Alternating, like the update runs.
        for (int k = 0; k < 2; ++k) {
            bool toolTurn = (i + k) % 2 == 0;
            const fs::path& program = toolTurn ? tool : minimal;
            double& t = toolTurn ? ts : ms;
            long& m = toolTurn ? tr : mr;
            if (r.memoryOnly) {
                m = settled(program);
            } else if (!painted(program, 30, t, m)) {
                r.why = program.filename().string() +
                        " stopped printing its paint line: " + readFile(err);
                fs::remove(copy);
                return r;
            }
        }
        if (!r.memoryOnly) {
            r.tool.push_back(ts);
            r.minimal.push_back(ms);
            r.ratio.push_back(ts / ms);
        }
        r.toolRss.push_back(static_cast<double>(tr));
        r.minimalRss.push_back(static_cast<double>(mr));
        r.rssRatio.push_back(static_cast<double>(tr) / static_cast<double>(mr));
        if (r.memoryOnly) {
            std::printf("  start-up %d: peak memory tool %ld KB, minimal %ld KB\n", i + 1, tr, mr);
        } else {
            std::printf("  start-up %d: tool %.3f s %ld KB, minimal %.3f s %ld KB\n", i + 1, ts, tr,
                        ms, mr);
        }
        std::fflush(stdout);
    }
    fs::remove(copy);
    r.measured = !r.memoryOnly;
    return r;
}

}  // namespace bench
