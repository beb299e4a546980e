// The benchmark: the tool's update procedure against the same statements run by isql-fb, on
// copies of one generated database, at several sizes; and the tool's start-up to its first
// painted window against a minimal Qt Widgets program. It writes what it measured, the machine
// and the command into a Markdown report.
//
// Everything that touches a database runs in a child process (the generator, the tool's update
// procedure, isql, the digest), so this process times and compares them without an engine of
// its own in the way.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchDatabase.h"
#include "CommandLine.h"
#include "Messages.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: quorlan-bench [options]\n"
    "  --quick            one small database (20000 rows, 20 tables), 3 pairs a mode\n"
    "  --cells LIST       rows x tables per cell, e.g. 200000x200,2000000x50\n"
    "                     (default: 200000x200,2000000x200,10000000x200,2000000x50,2000000x800)\n"
    "  --repeat N         timed pairs (tool, isql) per mode and cell (default 21)\n"
    "  --modes LIST       normal,merge (default both)\n"
    "  --vendors N        vendors per database (default 400)\n"
    "  --share F          share of rows held by the renamed vendor (default 0.01)\n"
    "  --no-index         PROVIDER_ID without an index\n"
    "  --gc-policy P      the engine's GCPolicy for every run: cooperative (default),\n"
    "                     background, combined, or system (the machine's own firebird.conf)\n"
    "  --startup-runs N   start-up measurements of each program (default 20; 0: none)\n"
    "  --work DIR         scratch folder for databases and logs (default: build/bench)\n"
    "  --report FILE      write the Markdown report there\n"
    "  --command TEXT     the command to print in the report\n"
    "  --regenerate       build the databases again even when a matching one is kept\n";

// Bump when the generator's output changes, so that kept databases of the old kind are not
// reused.
constexpr int kGeneratorVersion = 1;
constexpr const char* kMergePassword = "bench-merge-password";
constexpr const char* kPaintMarker = "first-paint";
// The variable that asks a Qt program of this benchmark to say when its window has first been
// painted, and quit.
constexpr const char* kPaintVariable = "QUORLAN_EXIT_AFTER_FIRST_PAINT";

struct Cell {
    long long rows = 0;
    int tables = 0;
};

struct Options {
    std::vector<Cell> cells = {
        {200000, 200}, {2000000, 200}, {10000000, 200}, {2000000, 50}, {2000000, 800}};
    // The machine's own speed changes in spells of seconds, both programs alike: a pair whose
    // two runs fall in different spells gives a ratio of 0.75 or 1.3, and enough pairs keep a
    // few of those from moving the median.
    int repeat = 21;
    std::vector<std::string> modes = {"normal", "merge"};
    bench::Shape shape;
    int startupRuns = 20;
    // The engine's background garbage collector (the default policy, "combined") cleans up the
    // old versions a run leaves on a thread of its own, as far as it gets before the process
    // ends; how far that is varies with how the threads meet, and with it the run: the same
    // 10 million-row run of either program took 5.8 to 9.3 s. Cooperative collection (by the
    // statements that meet the old versions) made those runs agree within a few per cent.
    std::string gcPolicy = "cooperative";
    fs::path work;
    fs::path report;
    std::string command = "quorlan-bench";
    bool quick = false;
    bool regenerate = false;
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);) {
        if (!part.empty()) parts.push_back(part);
    }
    return parts;
}

// Empty when the usage was asked for.
std::optional<Options> parseArguments(int argc, char** argv) {
    Options o;
    bool cellsGiven = false;
    tool_support::CommandLine line;
    line.flag({"--quick"}, [&] { o.quick = true; });
    line.option({"--cells"}, [&](const std::string& list) {
        o.cells.clear();
        for (const std::string& c : split(list, ',')) {
            std::size_t x = c.find('x');
            if (x == std::string::npos) throw std::runtime_error("--cells: ROWSxTABLES: " + c);
            o.cells.push_back({std::stoll(c.substr(0, x)), std::stoi(c.substr(x + 1))});
        }
        cellsGiven = true;
    });
    line.option({"--repeat"}, [&](const std::string& v) { o.repeat = std::stoi(v); });
    line.option({"--modes"}, [&](const std::string& list) {
        o.modes = split(list, ',');
        for (const std::string& m : o.modes) {
            if (m != "normal" && m != "merge") throw std::runtime_error("--modes: " + m);
        }
    });
    line.option({"--vendors"}, [&](const std::string& v) { o.shape.vendors = std::stoi(v); });
    line.option({"--share"}, [&](const std::string& v) { o.shape.share = std::stod(v); });
    line.flag({"--no-index"}, [&] { o.shape.indexed = false; });
    line.option({"--gc-policy"}, [&](const std::string& policy) {
        o.gcPolicy = policy;
        if (o.gcPolicy != "cooperative" && o.gcPolicy != "background" && o.gcPolicy != "combined" &&
            o.gcPolicy != "system") {
            throw std::runtime_error("--gc-policy: " + o.gcPolicy);
        }
    });
    line.option({"--startup-runs"}, [&](const std::string& v) { o.startupRuns = std::stoi(v); });
    line.option({"--work"}, [&](const std::string& v) { o.work = v; });
    line.option({"--report"}, [&](const std::string& v) { o.report = v; });
    line.option({"--command"}, [&](const std::string& v) { o.command = v; });
    line.flag({"--regenerate"}, [&] { o.regenerate = true; });
    line.help({"--help", "-h"});
    if (!line.parse(argc, argv)) return std::nullopt;
    if (o.quick) {
        if (!cellsGiven) o.cells = {{20000, 20}};
        o.repeat = std::min(o.repeat, 3);
        o.startupRuns = std::min(o.startupRuns, 3);
    }
    if (o.repeat < 1) throw std::runtime_error("--repeat: at least 1");
    for (const Cell& c : o.cells) {
        if (c.tables < 4 || c.rows < 1) throw std::runtime_error("--cells: rows >= 1, tables >= 4");
    }
    return o;
}

fs::path binFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

double median(std::vector<double> values) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Read in pieces: the whole of a large file would raise this process's peak memory, which the
// kernel counts into the peak of every program started from here afterwards.
bool fileContains(const fs::path& path, const std::string& needle) {
    std::ifstream in(path, std::ios::binary);
    std::string window;
    std::vector<char> chunk(1 << 16);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        window.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        if (window.find(needle) != std::string::npos) return true;
        window.erase(0, window.size() > needle.size() ? window.size() - needle.size() : 0);
    }
    return false;
}

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// --- Child processes ------------------------------------------------------------------------

using Environment = std::map<std::string, std::string>;

// The least peak memory of any program measured, to show it was not this process's own.
long g_leastChildRssKb = -1;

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

struct Finished {
    double seconds = 0;     // from just before the start to the end, as seen from here
    double cpuSeconds = 0;  // user and system time of the child
    long maxRssKb = 0;      // the child's peak resident memory
    int exitCode = 0;       // 128 + signal when killed
};

class Child {
public:
    // stdout and stderr go to files (or /dev/null when empty), unless stdout is to be read
    // through a pipe.
    Child(const std::vector<std::string>& argv, const Environment& env, const fs::path& out,
          const fs::path& err, bool pipeOut = false) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (pipeOut) {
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
        std::vector<std::string> envText = environmentWith(env);
        std::vector<char*> envp;
        for (std::string& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);

        m_started = std::chrono::steady_clock::now();
        int rc = posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (pipeOut) {
            ::close(pipeFds[1]);
            m_pipe = pipeFds[0];
        }
        if (rc != 0) {
            if (m_pipe >= 0) ::close(m_pipe);
            throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
        }
    }
    ~Child() {
        if (m_pid > 0) {
            // Only ever this child, by its own id.
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_pipe >= 0) ::close(m_pipe);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    }

    // Reads the piped output until a line equal to `marker` arrives; the time since the start
    // then, or nullopt when the output ends first or the time runs out.
    std::optional<double> waitForLine(const std::string& marker, double timeoutSeconds) {
        std::string buffer;
        while (elapsed() < timeoutSeconds) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(m_pipe, &set);
            timeval tv{0, 20000};
            int ready = ::select(m_pipe + 1, &set, nullptr, nullptr, &tv);
            if (ready < 0 && errno != EINTR) return std::nullopt;
            if (ready <= 0) continue;
            char chunk[512];
            ssize_t got = ::read(m_pipe, chunk, sizeof chunk);
            double at = elapsed();
            if (got <= 0) return std::nullopt;
            buffer.append(chunk, static_cast<std::size_t>(got));
            for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
                if (buffer.substr(0, nl) == marker) return at;
                buffer.erase(0, nl + 1);
            }
        }
        return std::nullopt;
    }

    // Waits for the end, or kills the child once `timeoutSeconds` have passed.
    Finished wait(double timeoutSeconds = 0) {
        Finished f;
        int status = 0;
        rusage usage{};
        for (;;) {
            pid_t done = ::wait4(m_pid, &status, timeoutSeconds > 0 ? WNOHANG : 0, &usage);
            if (done == m_pid) break;
            if (done < 0 && errno != EINTR) throw std::runtime_error("wait4 failed");
            if (timeoutSeconds > 0 && elapsed() > timeoutSeconds) {
                ::kill(m_pid, SIGKILL);
                timeoutSeconds = 0;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        f.seconds = elapsed();
        m_pid = -1;
        f.maxRssKb = usage.ru_maxrss;
        if (g_leastChildRssKb < 0 || f.maxRssKb < g_leastChildRssKb) g_leastChildRssKb = f.maxRssKb;
        auto secs = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        f.cpuSeconds = secs(usage.ru_utime) + secs(usage.ru_stime);
        f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return f;
    }

private:
    pid_t m_pid = -1;
    int m_pipe = -1;
    std::chrono::steady_clock::time_point m_started;
};

Finished runChild(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err,
                  const Environment& env = {}) {
    Child child(argv, env, out, err);
    return child.wait();
}

void mustSucceed(const Finished& f, const std::string& what, const fs::path& err) {
    if (f.exitCode != 0) {
        throw std::runtime_error(what + " failed (exit " + std::to_string(f.exitCode) + "):\n" +
                                 readFile(err));
    }
}

// --- Databases ------------------------------------------------------------------------------

// A copy made to be worked on, written through to the disk first so that the disk's catching up
// with the copy does not fall into the timed run.
void freshCopy(const fs::path& from, const fs::path& to) {
    fs::remove(to);
    fs::copy_file(from, to);
    int fd = ::open(to.c_str(), O_RDWR);
    if (fd < 0) throw std::runtime_error("cannot open " + to.string());
    ::fsync(fd);
    ::close(fd);
    // Nothing written before may still be on its way to the disk while a run is timed.
    ::sync();
}

// The Firebird root the engine would use here: FIREBIRD when set, else the packaged one.
fs::path systemFirebirdRoot() {
    if (const char* set = std::getenv("FIREBIRD"); set != nullptr && *set != '\0') return set;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib", ec)) {
        fs::path root = entry.path() / "firebird" / "3.0";
        if (fs::exists(root / "firebird.msg", ec)) return root;
    }
    throw std::runtime_error(
        "no Firebird 3 root (firebird.msg) under /usr/lib: install "
        "firebird3.0-server-core (tools/packages.sh)");
}

// A root of the benchmark's own, for every program it starts: the system's, but with the
// given GCPolicy in its firebird.conf. Only the engine's setting changes, and for both programs
// alike.
fs::path privateFirebirdRoot(const fs::path& at, const std::string& gcPolicy) {
    const fs::path system = systemFirebirdRoot();
    std::error_code ec;
    if (fs::equivalent(system, at, ec))
        throw std::runtime_error("FIREBIRD is the benchmark's own root " + at.string());
    fs::remove_all(at);
    fs::create_directories(at);
    for (const auto& entry : fs::directory_iterator(system)) {
        const fs::path name = entry.path().filename();
        if (name != "firebird.conf") fs::create_symlink(entry.path(), at / name);
    }
    std::string conf = "# Written by quorlan-bench for its own runs; rewritten at each start.\n";
    std::stringstream in(readFile(system / "firebird.conf"));
    for (std::string line; std::getline(in, line);) {
        std::size_t first = line.find_first_not_of(" \t");
        bool policy = first != std::string::npos && line.compare(first, 8, "GCPolicy") == 0;
        if (!policy) conf += line + "\n";
    }
    conf += "GCPolicy = " + gcPolicy + "\n";
    writeFile(at / "firebird.conf", conf);
    return at;
}

struct GeneratedDatabase {
    fs::path path;
    std::string generatorReport;  // the generator's own line, with the time it took
};

class Bench {
public:
    explicit Bench(Options options) : m_o(std::move(options)), m_bin(binFolder()) {
        m_genDir = m_o.work / "gen";
        m_runDir = m_o.work / "run";
        m_configDir = m_o.work / "config";
        fs::create_directories(m_genDir);
        fs::create_directories(m_runDir);
        fs::create_directories(m_configDir);
        if (m_o.gcPolicy != "system") {
            fs::path root = privateFirebirdRoot(m_o.work / "fbroot", m_o.gcPolicy);
            ::setenv("FIREBIRD", fs::absolute(root).c_str(), 1);
        }
        // The merge password goes into the benchmark's own settings, never the user's.
        ::setenv("XDG_CONFIG_HOME", fs::absolute(m_configDir).c_str(), 1);
        fs::path err = m_runDir / "password.err";
        mustSucceed(runChild({(m_bin / "quorlan-bench-update").string(), "--store-password",
                              kMergePassword},
                             "", err),
                    "storing the merge password", err);
        writeFile(m_runDir / "dbxdrivers.ini",
                  "[Interbase]\nLibraryName=libdbxfb.so\nGetDriverFunc=getSQLDriverINTERBASE\n"
                  "VendorLib=libfbclient.so.2\n");
        m_csv.open(m_o.work / "runs.csv", std::ios::trunc);
        m_csv << "rows,tables,mode,pair,program,seconds,cpu_seconds,max_rss_kb,update_seconds\n";
    }

    void runAll();

private:
    struct ModeResult {
        std::string mode;
        std::vector<double> tool, isql, ratio, cpuRatio, update, toolRss, isqlRss;
        std::size_t statements = 0;
        long repaints = 0;
        long long vendorRows = 0;  // rows whose PROVIDER_ID held the old code
        std::string notices;
    };
    struct CellResult {
        Cell cell;
        std::string generatorReport;
        std::vector<ModeResult> modes;
    };
    struct StartupResult {
        bool measured = false;
        bool memoryOnly = false;  // the tool cannot say when it has painted
        double settleSeconds = 0;
        std::string why;  // when not (fully) measured
        std::vector<double> tool, minimal, ratio, toolRss, minimalRss, rssRatio;
    };

    GeneratedDatabase generated(const Cell& cell);
    std::vector<bench::TableDigest> digest(const fs::path& db, const std::string& oldCode,
                                           const std::string& newCode);
    ModeResult runMode(const Cell& cell, const fs::path& db, const std::string& mode);
    struct ToolRun {
        Finished f;
        double updateSeconds = 0;
        std::size_t statements = 0;
        long repaints = 0;
        std::string notices;
    };
    ToolRun runTool(const fs::path& source, const std::string& oldCode, const std::string& newCode,
                    bool merge, const fs::path& script);
    Finished runIsql(const fs::path& source, const fs::path& script, bool errorsExpected);
    StartupResult measureStartup(const fs::path& anyDatabase);
    void writeReport(const std::vector<CellResult>& cells, const StartupResult& startup,
                     double totalSeconds);

    Options m_o;
    fs::path m_bin, m_genDir, m_runDir, m_configDir;
    std::ofstream m_csv;
    std::string m_loadBefore;
    double m_passwordCheck = std::nan("");
};

GeneratedDatabase Bench::generated(const Cell& cell) {
    const bench::Shape& s = m_o.shape;
    std::string name =
        format("POS-r%lld-t%d-v%d-s%lld-%s-g%d", cell.rows, cell.tables, s.vendors,
               std::llround(s.share * 1000000), s.indexed ? "idx" : "noidx", kGeneratorVersion);
    fs::path db = m_genDir / (name + ".FDB");
    fs::path info = m_genDir / (name + ".txt");
    if (!m_o.regenerate && fs::exists(db) && fs::exists(info)) {
        std::printf("Using the kept %s\n", db.c_str());
        return {db, readFile(info) + " (kept from an earlier run)"};
    }
    fs::remove(db);
    fs::remove(info);
    std::vector<std::string> argv = {(m_bin / "quorlan-bench-gen").string(),
                                     "--database",
                                     db.string(),
                                     "--tables",
                                     std::to_string(cell.tables),
                                     "--rows",
                                     std::to_string(cell.rows),
                                     "--vendors",
                                     std::to_string(s.vendors),
                                     "--share",
                                     format("%.6f", s.share)};
    if (!s.indexed) argv.push_back("--no-index");
    fs::path out = m_runDir / "gen.out", err = m_runDir / "gen.err";
    std::printf("Generating %lld rows in %d tables...\n", cell.rows, cell.tables);
    std::fflush(stdout);
    Finished f = runChild(argv, out, err);
    if (f.exitCode != 0) fs::remove(db);
    mustSucceed(f, "generating " + db.string(), err);
    std::string report = readFile(out);
    while (!report.empty() && report.back() == '\n') report.pop_back();
    // The report names the file, not where this checkout happens to be.
    if (std::size_t at = report.find(db.string()); at != std::string::npos)
        report.replace(at, db.string().size(), db.filename().string());
    writeFile(info, report);
    std::printf("%s\n", report.c_str());
    return {db, report};
}

std::vector<bench::TableDigest> Bench::digest(const fs::path& db, const std::string& oldCode,
                                              const std::string& newCode) {
    fs::path out = m_runDir / "digest.out", err = m_runDir / "digest.err";
    mustSucceed(runChild({(m_bin / "quorlan-bench-gen").string(), "--digest", db.string(), "--old",
                          oldCode, "--new", newCode},
                         out, err),
                "the digest of " + db.string(), err);
    std::vector<bench::TableDigest> tables;
    std::stringstream in(readFile(out));
    for (std::string line; std::getline(in, line);) {
        std::stringstream fields(line);
        bench::TableDigest t;
        fields >> t.table >> t.rows >> t.checksum >> t.providerOld >> t.providerNew >> t.centerOld;
        if (!fields) throw std::runtime_error("unreadable digest line: " + line);
        tables.push_back(t);
    }
    if (tables.empty()) throw std::runtime_error("empty digest of " + db.string());
    return tables;
}

bool sameDigest(const std::vector<bench::TableDigest>& a, const std::vector<bench::TableDigest>& b,
                std::string& difference) {
    if (a.size() != b.size()) {
        difference = "different numbers of tables";
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto &x = a[i], &y = b[i];
        if (x.table != y.table || x.rows != y.rows || x.checksum != y.checksum ||
            x.providerOld != y.providerOld || x.providerNew != y.providerNew ||
            x.centerOld != y.centerOld) {
            difference = "table " + x.table + " differs";
            return false;
        }
    }
    return true;
}

Bench::ToolRun Bench::runTool(const fs::path& source, const std::string& oldCode,
                              const std::string& newCode, bool merge, const fs::path& script) {
    fs::path copy = m_runDir / "tool.FDB";
    freshCopy(source, copy);
    fs::path connections = m_runDir / "dbxconnections.ini";
    writeFile(connections,
              "[Marvosa]\nDriverName=Interbase\nDatabase=" + fs::absolute(copy).string() +
                  "\nRoleName=RoleName\nUser_Name=sysdba\nPassword=masterkey\nServerCharSet=\n"
                  "SQLDialect=3\nBlobSize=-1\nCommitRetain=False\nWaitOnLocks=True\n"
                  "Interbase TransIsolation=ReadCommited\nTrim Char=False\n");
    std::vector<std::string> argv = {(m_bin / "quorlan-bench-update").string(),
                                     "--connections",
                                     connections.string(),
                                     "--drivers",
                                     (m_runDir / "dbxdrivers.ini").string(),
                                     "--old",
                                     oldCode,
                                     "--new",
                                     newCode,
                                     "--script",
                                     script.string()};
    if (merge) {
        argv.push_back("--merge");
        argv.push_back(kMergePassword);
    }
    fs::path out = m_runDir / "tool.out", err = m_runDir / "tool.err";
    ToolRun run;
    run.f = runChild(argv, out, err);
    mustSucceed(run.f, "the tool's update procedure", err);
    std::string text = readFile(out);
    if (std::sscanf(text.c_str(),
                    "update_seconds=%lf statements=%zu notices=%*d warnings=%*d "
                    "repaints=%ld",
                    &run.updateSeconds, &run.statements, &run.repaints) != 3) {
        throw std::runtime_error("unreadable output of the update procedure:\n" + text);
    }
    std::size_t firstNotice = text.find("notice: ");
    if (firstNotice != std::string::npos) run.notices = text.substr(firstNotice);
    return run;
}

Finished Bench::runIsql(const fs::path& source, const fs::path& script, bool errorsExpected) {
    fs::path copy = m_runDir / "isql.FDB";
    freshCopy(source, copy);
    fs::path err = m_runDir / "isql.err";
    // SELECT output is not wanted; the tool reads its rows into memory and shows nothing either.
    Finished f = runChild({"isql-fb", "-q", "-ch", "NONE", "-user", "SYSDBA", "-password",
                           "masterkey", fs::absolute(copy).string(), "-i", script.string()},
                          "", err);
    std::string errors = readFile(err);
    bool failedStatements = errors.find("Statement failed") != std::string::npos;
    if (failedStatements != errorsExpected || (f.exitCode != 0 && !errorsExpected)) {
        throw std::runtime_error(std::string("isql ") +
                                 (errorsExpected ? "ran without the failures the tool met"
                                                 : "failed where the tool did not") +
                                 ":\n" + errors);
    }
    return f;
}

Bench::ModeResult Bench::runMode(const Cell& cell, const fs::path& db, const std::string& mode) {
    const bool merge = mode == "merge";
    const std::string oldCode = bench::kRenamedVendor;
    const std::string newCode = merge ? bench::kMergeTarget : bench::kNewVendor;
    ModeResult r;
    r.mode = mode;

    // Even a read attaches and writes to the file's header; the generated database itself is
    // never attached, so that every run starts from exactly the same file.
    const fs::path untouched = m_runDir / "before.FDB";
    freshCopy(db, untouched);
    const std::vector<bench::TableDigest> before = digest(untouched, oldCode, newCode);
    fs::remove(untouched);
    for (const auto& t : before) r.vendorRows += std::max(0LL, t.providerOld);

    // A first run of each, untimed: the tool's gives the statements and the result every later
    // run must reproduce; isql's shows the script reproduces it.
    const fs::path reference = m_runDir / ("reference-" + mode + ".sql");
    const fs::path again = m_runDir / ("again-" + mode + ".sql");
    std::printf("  %s: first runs (untimed)...\n", mode.c_str());
    std::fflush(stdout);
    ToolRun first = runTool(db, oldCode, newCode, merge, reference);
    r.statements = first.statements;
    r.repaints = first.repaints;
    r.notices = first.notices;
    // Merge mode always tells that the new code exists; any other notice is the merge's list
    // of tables it could not move, whose statements fail under isql too.
    const std::string expectedNotices =
        merge ? "notice: " + std::string(vendor_code::kNewCodeExists) + "\n" : std::string();
    const bool errorsExpected = first.notices != expectedNotices;
    const std::vector<bench::TableDigest> after = digest(m_runDir / "tool.FDB", oldCode, newCode);

    // The update must have done its work, or there is nothing to time.
    long long providerOld = 0, providerNew = 0, newBefore = 0, centerOld = 0;
    for (const auto& t : after) {
        providerOld += std::max(0LL, t.providerOld);
        providerNew += std::max(0LL, t.providerNew);
        // Merge mode moves the center vendor code in the four fixed tables only.
        bool fixed = t.table == "PROVIDER" || t.table == "UPAY_TOTAL" || t.table == "UPAY_SUB" ||
                     t.table == "UPAY_SUB_TEMP";
        if (fixed || !merge) centerOld += std::max(0LL, t.centerOld);
    }
    for (const auto& t : before) newBefore += std::max(0LL, t.providerNew);
    // In merge mode the old vendor keeps its own row in PROVIDER.
    const long long oldLeft = merge ? 1 : 0;
    if (r.vendorRows == 0 || providerOld != oldLeft ||
        providerNew != newBefore + r.vendorRows - oldLeft || centerOld != 0 || errorsExpected) {
        throw std::runtime_error(format(
            "the %s update did not do its work: %lld rows of the old code before, %lld after "
            "(expected %lld); %lld of the new code before, %lld after; %lld center codes left; "
            "notices: %s",
            mode.c_str(), r.vendorRows, providerOld, oldLeft, newBefore, providerNew, centerOld,
            first.notices.empty() ? "none" : first.notices.c_str()));
    }

    std::string difference;
    runIsql(db, reference, errorsExpected);
    if (!sameDigest(after, digest(m_runDir / "isql.FDB", oldCode, newCode), difference)) {
        throw std::runtime_error("void: isql's replay of the tool's statements ends elsewhere (" +
                                 difference + ")");
    }

    for (int pair = 0; pair < m_o.repeat; ++pair) {
        // Alternating which goes first, so that neither always meets a machine the other has
        // just warmed or loaded.
        ToolRun tool;
        Finished isql;
        auto timedTool = [&] {
            tool = runTool(db, oldCode, newCode, merge, again);
            if (readFile(again) != readFile(reference))
                throw std::runtime_error("void: the tool ran other statements than before");
            if (!sameDigest(after, digest(m_runDir / "tool.FDB", oldCode, newCode), difference))
                throw std::runtime_error("void: a tool run ends elsewhere (" + difference + ")");
            // Gone at once: a copy of a gigabyte, its pages dirtied by the run and the digest,
            // was otherwise still being written back while the other program's run was timed.
            fs::remove(m_runDir / "tool.FDB");
        };
        auto timedIsql = [&] {
            isql = runIsql(db, reference, errorsExpected);
            if (!sameDigest(after, digest(m_runDir / "isql.FDB", oldCode, newCode), difference))
                throw std::runtime_error("void: an isql run ends elsewhere (" + difference + ")");
            fs::remove(m_runDir / "isql.FDB");
        };
        if (pair % 2 == 0) {
            timedTool();
            timedIsql();
        } else {
            timedIsql();
            timedTool();
        }
        r.tool.push_back(tool.f.seconds);
        r.isql.push_back(isql.seconds);
        r.ratio.push_back(tool.f.seconds / isql.seconds);
        r.cpuRatio.push_back(tool.f.cpuSeconds / isql.cpuSeconds);
        r.update.push_back(tool.updateSeconds);
        r.toolRss.push_back(static_cast<double>(tool.f.maxRssKb));
        r.isqlRss.push_back(static_cast<double>(isql.maxRssKb));
        m_csv << cell.rows << ',' << cell.tables << ',' << mode << ',' << pair << ",tool,"
              << tool.f.seconds << ',' << tool.f.cpuSeconds << ',' << tool.f.maxRssKb << ','
              << tool.updateSeconds << '\n';
        m_csv << cell.rows << ',' << cell.tables << ',' << mode << ',' << pair << ",isql,"
              << isql.seconds << ',' << isql.cpuSeconds << ',' << isql.maxRssKb << ",\n";
        m_csv.flush();
        std::printf("  %s pair %d: tool %.3f s (cpu %.3f), isql %.3f s (cpu %.3f), ratio %.3f\n",
                    mode.c_str(), pair + 1, tool.f.seconds, tool.f.cpuSeconds, isql.seconds,
                    isql.cpuSeconds, tool.f.seconds / isql.seconds);
        std::fflush(stdout);
    }
    fs::remove(m_runDir / "tool.FDB");
    fs::remove(m_runDir / "isql.FDB");
    return r;
}

// Both programs are started with the same settings and platform. With kPaintVariable set, a
// program prints kPaintMarker once its window has been painted and quits; the time to that line
// is its start-up. A tool that does not answer the variable still gets its memory measured: both
// programs then run for a fixed while without it and are stopped, and their peaks compared.
Bench::StartupResult Bench::measureStartup(const fs::path& anyDatabase) {
    StartupResult r;
    const fs::path tool = m_bin / "quorlan";
    const fs::path minimal = m_bin / "quorlan-bench-minimal-qt";
    if (m_o.startupRuns <= 0) {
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
    fs::path config = m_o.work / "config-startup";
    fs::path copy = m_runDir / "startup.FDB";
    fs::create_directories(config / "quorlan");
    freshCopy(anyDatabase, copy);
    writeFile(m_runDir / "startup-connections.ini",
              "[Marvosa]\nDriverName=Interbase\nDatabase=" + fs::absolute(copy).string() +
                  "\nUser_Name=sysdba\nPassword=masterkey\nServerCharSet=\nSQLDialect=3\n"
                  "WaitOnLocks=True\nInterbase TransIsolation=ReadCommited\n");
    writeFile(config / "quorlan" / "quorlan.ini",
              "[DBExpress]\nConnection Registry File=" +
                  fs::absolute(m_runDir / "startup-connections.ini").string() +
                  "\nDriver Registry File=" + fs::absolute(m_runDir / "dbxdrivers.ini").string() +
                  "\n");
    const Environment quiet = {{"QT_QPA_PLATFORM", "offscreen"},
                               {"XDG_CONFIG_HOME", fs::absolute(config).string()}};
    Environment signalling = quiet;
    signalling[kPaintVariable] = "1";
    const fs::path err = m_runDir / "startup.err";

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
    for (int i = 0; i < m_o.startupRuns; ++i) {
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

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string commandOutput(const std::vector<std::string>& argv, const fs::path& scratch) {
    Finished f = runChild(argv, scratch, "");
    return f.exitCode == 0 ? firstLine(readFile(scratch)) : std::string("unknown");
}

std::string loadAverage() { return firstLine(readFile("/proc/loadavg")); }

#if defined(__clang__)
constexpr const char* kCompiler = "Clang " __VERSION__;
#else
constexpr const char* kCompiler = "GCC " __VERSION__;
#endif

std::string machine(const fs::path& scratch) {
    std::string cpu = "unknown";
    std::stringstream info(readFile("/proc/cpuinfo"));
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("model name", 0) == 0) {
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    }
    std::string memory = "unknown";
    std::stringstream mem(readFile("/proc/meminfo"));
    for (std::string line; std::getline(mem, line);) {
        if (line.rfind("MemTotal:", 0) == 0) {
            long kb = std::atol(line.c_str() + 9);
            memory = format("%.1f GiB", static_cast<double>(kb) / 1024 / 1024);
        }
    }
    utsname u{};
    ::uname(&u);
    std::string debian = firstLine(readFile("/etc/debian_version"));
    return "- CPU: " + cpu + ", " + std::to_string(std::thread::hardware_concurrency()) +
           " cores; memory " + memory + "\n- System: Debian " + debian + ", Linux " + u.release +
           "\n- Firebird: " + commandOutput({"isql-fb", "-z", "-q"}, scratch) +
           " (embedded engine, no server)\n- Compiler: " + kCompiler +
           " (build type " QUORLAN_BUILD_TYPE ")\n";
}

void Bench::writeReport(const std::vector<CellResult>& cells, const StartupResult& startup,
                        double totalSeconds) {
    std::string md;
    char date[64];
    std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    md += "# Benchmarks\n\n";
    md += "Generated by `" + m_o.command + "` on " + date +
          "; do not edit by hand, run it again.\n\n";
    md +=
        "Each cell times the update procedure (`vendor_code/` run the way the window's OK button "
        "runs it, with a stand-in for the window) against isql-fb running the very statements "
        "the tool ran, in the same order, each in a read-committed transaction of its own and "
        "committed on its own. Both are whole processes on a fresh copy of the same generated "
        "database, through the embedded engine: start, attach, statements, detach. After every "
        "run the vendor columns of every table (row counts, a checksum over each row's key and "
        "vendor codes) must equal those of the first tool run, or the benchmark stops as void. "
        "The pairs alternate which program goes first; the figures are medians, the ratio being "
        "the median of the pairwise ratios tool/isql.";
    if (m_o.gcPolicy == "cooperative") {
        md +=
            " The engine runs with `GCPolicy = cooperative` for both (`--gc-policy`): under its "
            "default, a background thread cleans up the old record versions a run leaves for as "
            "long as the process lives, and how far it gets made the same 10-million-row run of "
            "either program take anything from 5.8 to 9.3 s; with cooperative collection such "
            "runs agree within a few per cent.";
    } else if (m_o.gcPolicy == "system") {
        md += " The engine runs with the machine's own configuration (`--gc-policy system`).";
    } else {
        md += " The engine runs with `GCPolicy = " + m_o.gcPolicy + "` for both (`--gc-policy`).";
    }
    md += "\n\n";
    md += "## Machine\n\n" + machine(m_runDir / "version.out");
    md += "- Load average (1, 5, 15 min) before: " + m_loadBefore + "; after: " + loadAverage() +
          " (the machine was shared with other work)\n";
    md += format("- Total time of this run: %.0f s\n", totalSeconds);
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    // The kernel starts a new program's peak memory from that of the process it was started
    // from, so a program's figure is its own only when it is above this process's peak.
    const bool own = self.ru_maxrss < g_leastChildRssKb;
    md += format("- Peak memory of the benchmark's own process: %.1f MiB, %s\n\n",
                 static_cast<double>(self.ru_maxrss) / 1024,
                 own ? "below every program's figure, so those are the programs' own"
                     : "**not below every program's figure: some peaks below may be this "
                       "process's**");

    md += "## Databases\n\n";
    md += format(
        "Generated by `quorlan-bench-gen`: %d vendors, %.2f %% of the rows held by the renamed "
        "vendor %s, PROVIDER_ID %s, forced writes off (scratch data; the tool's and isql's "
        "copies alike). Of the tables carrying PROVIDER_ID, one in two (about) also has "
        "PROVIDER_IDAC and one in four CENTER_PROVIDERID, besides the four fixed tables. Normal "
        "mode renames %s to the absent %s; merge mode merges %s onto %s (with the merge "
        "password). Both options are ticked.\n\n",
        m_o.shape.vendors, m_o.shape.share * 100, bench::kRenamedVendor,
        m_o.shape.indexed ? "indexed in every table" : "without an index", bench::kRenamedVendor,
        bench::kNewVendor, bench::kRenamedVendor, bench::kMergeTarget);
    for (const CellResult& c : cells) md += "- " + c.generatorReport + "\n";
    md += "\n";

    md += "## Update procedure against isql\n\n";
    md +=
        format("%d timed pairs per mode and cell, after one untimed run of each.\n\n", m_o.repeat);
    md +=
        "| Rows | Tables | Mode | Statements | Rows of the old vendor | Tool (s) | isql (s) | "
        "Ratio | Target ≤ 1.05 | CPU time ratio | Procedure in the tool (s) | Tool peak (MiB) | "
        "isql peak (MiB) |\n|---:|---:|---|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|\n";
    bool allHeld = true;
    for (const CellResult& c : cells) {
        for (const ModeResult& m : c.modes) {
            double ratio = median(m.ratio);
            bool held = ratio <= 1.05;
            allHeld = allHeld && held;
            md += format(
                "| %lld | %d | %s | %zu | %lld | %.3f | %.3f | %.3f | %s | %.3f | %.3f | "
                "%.1f | %.1f |\n",
                c.cell.rows, c.cell.tables, m.mode.c_str(), m.statements, m.vendorRows,
                median(m.tool), median(m.isql), ratio, held ? "held" : "**missed**",
                median(m.cpuRatio), median(m.update), median(m.toolRss) / 1024,
                median(m.isqlRss) / 1024);
        }
    }
    md +=
        "\n\"CPU time ratio\" is the median of the pairwise ratios of user and system time, "
        "which other work on the machine disturbs less than it does the elapsed time. "
        "\"Procedure in the tool\" is the time the procedure itself took inside the tool's "
        "process, the attachment included (the connection opens on its first statement); the "
        "rest of the tool's time is starting the process and loading the client library and "
        "the engine, as for isql.\n";
    if (!std::isnan(m_passwordCheck)) {
        md += format(
            "In merge mode the procedure checks the merge password first, which isql has no "
            "part of: a deliberately slow salted hash; alone it took %.3f s here.\n",
            m_passwordCheck);
    }
    std::vector<std::string> missing;
    const std::vector<Cell> full = {
        {200000, 200}, {2000000, 200}, {10000000, 200}, {2000000, 50}, {2000000, 800}};
    for (const Cell& f : full) {
        bool done = false;
        for (const CellResult& c : cells) {
            bool bothModes = c.modes.size() == 2;
            done = done || (c.cell.rows == f.rows && c.cell.tables == f.tables && bothModes);
        }
        if (!done) missing.push_back(format("%lldx%d", f.rows, f.tables));
    }
    if (!missing.empty()) {
        md += "\nNot run this time (run them with `tools/bench.sh --cells LIST`): ";
        for (std::size_t i = 0; i < missing.size(); ++i) md += (i ? ", " : "") + missing[i];
        md += ".\n";
    }
    md += allHeld ? "\nThe ratio target held in every cell run.\n"
                  : "\nThe ratio target was missed in at least one cell (marked above).\n";

    md += "\n## Start-up to the first painted window\n\n";
    if (startup.memoryOnly) {
        double rss = median(startup.rssRatio);
        md += "First paint not measured: " + startup.why + ".\n\n";
        md += format(
            "Peak memory only: `build/bin/quorlan` against `quorlan-bench-minimal-qt` (one QWidget "
            "shown), both on QT_QPA_PLATFORM=offscreen with the same settings, each left open "
            "%.0f s and then stopped, %zu runs of each, alternating; the peak is the process's "
            "maximum resident set.\n\n",
            startup.settleSeconds, startup.rssRatio.size());
        md += "| | Tool | Minimal Qt program | Ratio | Target | |\n|---|---:|---:|---:|---:|---|\n";
        md += "| First paint (s) | not measured | | | ≤ 1.5 | |\n";
        md += format("| Peak memory (MiB) | %.1f | %.1f | %.2f | ≤ 1.3 | %s |\n",
                     median(startup.toolRss) / 1024, median(startup.minimalRss) / 1024, rss,
                     rss <= 1.3 ? "held" : "**missed**");
    } else if (!startup.measured) {
        md += "Not measured: " + startup.why + "\n";
    } else {
        double ratio = median(startup.ratio), rss = median(startup.rssRatio);
        md += format(
            "`build/bin/quorlan` against `quorlan-bench-minimal-qt` (one QWidget shown), both on "
            "QT_QPA_PLATFORM=offscreen with %s=1, %zu runs of each, alternating: from the start "
            "of the process to the line each prints once its window has been painted; peak "
            "memory is the process's maximum resident set.\n\n",
            kPaintVariable, startup.ratio.size());
        md += "| | Tool | Minimal Qt program | Ratio | Target | |\n|---|---:|---:|---:|---:|---|\n";
        md +=
            format("| First paint (s) | %.3f | %.3f | %.2f | ≤ 1.5 | %s |\n", median(startup.tool),
                   median(startup.minimal), ratio, ratio <= 1.5 ? "held" : "**missed**");
        md += format("| Peak memory (MiB) | %.1f | %.1f | %.2f | ≤ 1.3 | %s |\n",
                     median(startup.toolRss) / 1024, median(startup.minimalRss) / 1024, rss,
                     rss <= 1.3 ? "held" : "**missed**");
    }
    md += "\nEvery run's figures are in `build/bench/runs.csv` after a run.\n";
    writeFile(m_o.report, md);
    std::printf("Wrote %s\n", m_o.report.c_str());
}

void Bench::runAll() {
    auto started = std::chrono::steady_clock::now();
    m_loadBefore = loadAverage();
    std::vector<CellResult> results;
    fs::path smallest;
    long long smallestRows = -1;
    for (const Cell& cell : m_o.cells) {
        std::printf("== %lld rows, %d tables\n", cell.rows, cell.tables);
        std::fflush(stdout);
        GeneratedDatabase db = generated(cell);
        if (smallestRows < 0 || cell.rows < smallestRows) {
            smallestRows = cell.rows;
            smallest = db.path;
        }
        CellResult c{cell, db.generatorReport, {}};
        for (const std::string& mode : m_o.modes) c.modes.push_back(runMode(cell, db.path, mode));
        results.push_back(std::move(c));
    }
    if (std::find(m_o.modes.begin(), m_o.modes.end(), "merge") != m_o.modes.end()) {
        fs::path out = m_runDir / "password.out", err = m_runDir / "password.err";
        mustSucceed(runChild({(m_bin / "quorlan-bench-update").string(), "--time-password-check",
                              kMergePassword},
                             out, err),
                    "timing the merge password check", err);
        std::sscanf(readFile(out).c_str(), "password_check_seconds=%lf", &m_passwordCheck);
    }
    std::printf("== start-up\n");
    std::fflush(stdout);
    StartupResult startup = measureStartup(smallest);
    if (!startup.measured)
        std::printf("  start-up not (fully) measured: %s\n", startup.why.c_str());
    double total =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!m_o.report.empty()) writeReport(results, startup, total);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::optional<Options> options = parseArguments(argc, argv);
        if (!options) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (options->work.empty()) options->work = binFolder().parent_path() / "bench";
        options->work = fs::absolute(options->work).lexically_normal();
        Bench(std::move(*options)).runAll();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorlan-bench: %s\n", e.what());
        return 1;
    }
}
