// The chain section: one rename on many copies of a generated database at once, each reached
// through the delay proxy as a store's server is, against one database alone through the same
// link; and the same databases through the server with no delay against one run after
// another. Every copy is checked against a reference run of the window's own procedure.

#include "tools/bench/ChainSection.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <stdexcept>

#include "tools/bench/BatchMapping.h"
#include "tools/bench/BenchReport.h"
#include "tools/bench/BenchRun.h"
#include "tools/bench/Files.h"
#include "tools/bench/Format.h"
#include "tools/bench/LinkServer.h"
#include "tools/bench/Median.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

// One-way delay the proxy adds for both the link and the floor runs. The run names given to `csv`,
// such as single-20ms, spell the figure out as text, so a new value here needs new names there.
constexpr int kChainDelayMs = 20;
constexpr const char* kEmbeddedPassword = "masterkey";
constexpr const char* kHeading = "## A chain's databases at once";
constexpr Cell kFloorCell{2000, 4};

// One connection entry in ini form. `database` is a plain path for the embedded engine or a
// host/port:path string for the server. The blank line at the end lets `writeChain` join entries
// into one file by simple appending.
std::string section(const std::string& name, const std::string& database,
                    const std::string& password) {
    return "[" + name + "]\nDriverName=Interbase\nDatabase=" + database +
           "\nRoleName=RoleName\nUser_Name=sysdba\nPassword=" + password +
           "\nServerCharSet=\nSQLDialect=3\nBlobSize=-1\nCommitRetain=False\nWaitOnLocks=True\n"
           "Interbase TransIsolation=ReadCommited\nTrim Char=False\n\n";
}

// The time is broken down with gmtime, which is what makes the literal UTC suffix true. The text
// is 20 characters long, well inside the buffer.
std::string now() {
    char text[64];
    std::time_t t = std::time(nullptr);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
    return text;
}

// Peak memory arrives in KiB, so 51200 becomes 50.0.
double mib(long kb) { return static_cast<double>(kb) / 1024; }

// The separator goes before every value but the first: 1.5 and 3 give "1.5, 3.0", and an empty
// list gives an empty string.
std::string joinedSeconds(const std::vector<double>& values) {
    std::string text;
    for (double v : values) text += (text.empty() ? "" : ", ") + format("%.1f", v);
    return text;
}

// `median` is given doubles, so the KiB counts are converted first. The result is still in KiB,
// and callers divide by 1024 themselves.
double medianOf(const std::vector<long>& values) {
    std::vector<double> d(values.begin(), values.end());
    return median(d);
}

}  // namespace

// Runs in a fixed order: reference, one database over the link, the chain over the link, the same
// two without delay, then the floor on a small database. The phases share the copies, the ini
// files and `expected`, so each one prepares what it needs before it starts. Any failed run or
// check throws and abandons the whole section.
ChainResult BenchRun::runChain() {
    ChainResult r;
    r.cell = m_o.chainCell;
    r.databases = m_o.chainDatabases;
    r.runs = m_o.chainRuns;
    r.delayMs = kChainDelayMs;
    r.when = now();
    r.loadBefore = loadAverage();
    const fs::path batched = m_bin / "quorlan-batch";
    // Without the batch program the section ends here with `measured` still false, and
    // `chainSection` prints the reason instead of a table.
    if (!fs::exists(batched)) {
        r.batchedMissing = batched.string() + " is not built";
        return r;
    }
    std::printf("== chain: %d databases of %lld rows, %d tables, one rename\n", r.databases,
                r.cell.rows, r.cell.tables);
    std::fflush(stdout);
    const GeneratedDatabase db = generated(r.cell, m_o.shape);
    r.generatorReport = db.generatorReport;

    const fs::path mapping = m_runDir / "chain-mapping.csv";
    // Only the reference run reads this mapping. The batch runs get the same old and new code as
    // arguments through `request`, so the two must name the same pair for the digests to agree.
    writeFile(mapping, std::string(kRenumberedVendor) + "," + kRenumberedTo + "\n");
    // The same files serve every phase, and copies[0] doubles as the reference's database and the
    // single runs' database. The paths are absolute because they are written into connection
    // entries that other processes open.
    std::vector<fs::path> copies;
    for (int i = 0; i < r.databases; ++i)
        copies.push_back(fs::absolute(m_runDir / format("chain-%02d.FDB", i)));
    const fs::path state = m_runDir / "chain-state";
    const fs::path config = m_o.work / "config-chain";
    const fs::path single = m_runDir / "chain-single.ini";
    const fs::path chain = m_runDir / "chain-databases.ini";
    fs::create_directories(config / "quorlan");
    // The settings name `single` as the connection file, so rewriting that one file points the
    // next single run at another database. The chain runs name their own file with --databases.
    writeFile(config / "quorlan" / "quorlan.ini",
              "[DBExpress]\nConnection Registry File=" + single.string() +
                  "\nDriver Registry File=" + (m_runDir / "dbxdrivers.ini").string() + "\n");
    // Called once for each child, just before it starts. It empties the state folder, so no run
    // meets what an earlier one left there; calling it while a child is still running would pull
    // the folder from under it.
    auto environment = [&] {
        fs::remove_all(state);
        fs::create_directories(state);
        return Environment{{"XDG_STATE_HOME", state.string()},
                           {"XDG_CONFIG_HOME", config.string()}};
    };
    const std::vector<std::string> request = {kRenumberedVendor, kRenumberedTo,
                                              "--account-attribution", "--center-vendor"};
    // The program goes in front of `argv` and the rename behind it, so an empty `argv` means a run
    // on the database `single` names. A non-zero exit throws with both outputs in the message, so
    // figures come only from runs that succeeded.
    auto runBatch = [&](std::vector<std::string> argv, const char* what) {
        argv.insert(argv.begin(), batched.string());
        argv.insert(argv.end(), request.begin(), request.end());
        const fs::path out = m_runDir / "chain.out", err = m_runDir / "chain.err";
        const Finished f = runChild(argv, out, err, environment());
        if (f.exitCode != 0)
            throw std::runtime_error(format("void: %s ended with %d:\n", what, f.exitCode) +
                                     readFile(err) + readFile(out));
        return f;
    };
    // The last three columns stay empty for these runs. Flushing after each row keeps the finished
    // runs in the file if a later one throws.
    auto csv = [&](const char* how, int run, const Finished& f) {
        m_csv << r.cell.rows << ',' << r.cell.tables << ",chain-" << how << ',' << run
              << ",quorlan-batch," << f.seconds << ',' << f.cpuSeconds << ',' << f.maxRssKb
              << ",,,\n";
        m_csv.flush();
    };

    // The reference: the window's OK pressed once, through the embedded engine.
    auto referenceOf = [&](const fs::path& generatedPath) {
        std::printf("  reference: the window's OK once (untimed)...\n");
        std::fflush(stdout);
        freshCopy(generatedPath, copies[0]);
        const std::vector<TableDigest> before = digest(copies[0], kRenumberedVendor, kRenumberedTo);
        writeFile(single, section("Marvosa", copies[0].string(), kEmbeddedPassword));
        const fs::path out = m_runDir / "chain-plan.out", err = m_runDir / "chain-plan.err";
        mustSucceed(runChild({(m_bin / "quorlan-bench-plan").string(), "--connections",
                              single.string(), "--drivers", (m_runDir / "dbxdrivers.ini").string(),
                              "--mapping", mapping.string(), "--as-window"},
                             out, err, environment()),
                    "the chain's reference run", err);
        std::vector<TableDigest> after = digest(copies[0], kRenumberedVendor, kRenumberedTo);
        // Rows still holding the old code, summed over the tables before and after the run. A
        // negative count is taken as zero so that it cannot cancel real rows: 5, -1 and 3 make 8,
        // not 7.
        long long moved = 0, left = 0;
        for (const TableDigest& t : before) moved += std::max(0LL, t.providerOld);
        for (const TableDigest& t : after) left += std::max(0LL, t.providerOld);
        // Both halves matter. If no row held the old code at the start, a run that did nothing
        // would match the reference too; if some are left at the end, the reference itself is
        // incomplete.
        if (moved == 0 || left != 0)
            throw std::runtime_error("void: the chain's reference run did not move the vendor");
        return after;
    };
    // `mustEqual` captures this by reference, so assigning a new reference later changes what all
    // following checks compare with.
    std::vector<TableDigest> expected = referenceOf(db.path);
    std::string difference;
    // `sameDigest` fills `difference` as it compares, and the message then quotes it. The digest
    // opens the copy by its path, not through the port the run used.
    auto mustEqual = [&](const fs::path& copy, const std::string& who) {
        if (!sameDigest(expected, digest(copy, kRenumberedVendor, kRenumberedTo), difference))
            throw std::runtime_error("void: " + who +
                                     " leaves other vendor columns than the reference (" +
                                     difference + ")");
    };

    // The server lives until the function returns and listens on the link port; the proxy takes
    // the next port and forwards to it. Connection entries for the server can be written only from
    // here on, since they need its password.
    LinkServer server(m_o.work / "fbserver-chain", m_o.linkPort, m_runDir / "fbserver-chain.err");
    const int proxyPort = m_o.linkPort + 1;
    // The port decides whether a run is delayed: `proxyPort` goes through the proxy, the link port
    // goes straight to the server.
    auto through = [&](int port, const fs::path& copy) {
        return format("127.0.0.1/%d:", port) + copy.string();
    };
    // Writes one entry for each copy, store00, store01 and so on, all on the same port. The file
    // is replaced whole, so it must be written again whenever the chain moves between the delayed
    // and the direct port.
    auto writeChain = [&](int port) {
        std::string text;
        for (int i = 0; i < r.databases; ++i)
            text += section(format("store%02d", i), through(port, copies[static_cast<size_t>(i)]),
                            server.password());
        writeFile(chain, text);
    };
    // A run leaves no old code in its copy, so a second run on the same file would have nothing to
    // rename. Hence new copies before every chain run.
    auto freshCopies = [&](const fs::path& from) {
        for (const fs::path& copy : copies) freshCopy(from, copy);
    };
    // As many jobs as databases, so that no store has to wait for another to finish.
    const std::vector<std::string> chainArgs = {"--databases", chain.string(), "--jobs",
                                                std::to_string(r.databases)};

    for (int run = 0; run < r.runs; ++run) {
        freshCopy(db.path, copies[0]);
        writeFile(single, section("Marvosa", through(proxyPort, copies[0]), server.password()));
        // A new proxy for each run, stopped before the check, so that the reply count belongs to
        // this run alone.
        Proxy proxy(m_bin, m_o.linkPort, proxyPort, kChainDelayMs, m_runDir / "chain-proxy.count");
        const Finished f = runBatch({}, "quorlan-batch on one database over the link");
        const long long replies = proxy.stop();
        // Checked before the figures are stored, so a run with wrong data adds nothing to the
        // medians.
        mustEqual(copies[0], "the single run over the link");
        r.singleLink.push_back(f.seconds);
        r.singleLinkRssKb.push_back(f.maxRssKb);
        csv("single-20ms", run, f);
        std::printf("  one database at %d ms, run %d: %.1f s, %.1f MiB (%lld replies)\n",
                    kChainDelayMs, run + 1, f.seconds, mib(f.maxRssKb), replies);
        std::fflush(stdout);
    }
    // Once is enough for all runs of this phase: `freshCopies` replaces the files but their paths
    // stay the same.
    writeChain(proxyPort);
    for (int run = 0; run < r.runs; ++run) {
        freshCopies(db.path);
        Proxy proxy(m_bin, m_o.linkPort, proxyPort, kChainDelayMs, m_runDir / "chain-proxy.count");
        const Finished f = runBatch(chainArgs, "quorlan-batch --databases over the link");
        const long long replies = proxy.stop();
        for (const fs::path& copy : copies) mustEqual(copy, "the chain over the link");
        r.chainLink.push_back(f.seconds);
        r.chainLinkRssKb.push_back(f.maxRssKb);
        csv("chain-20ms", run, f);
        std::printf("  the chain at %d ms, run %d: %.1f s, %.1f MiB (%lld replies)\n",
                    kChainDelayMs, run + 1, f.seconds, mib(f.maxRssKb), replies);
        std::fflush(stdout);
    }

    // No delay: every database alone, one after another, then all of them at once.
    freshCopies(db.path);
    // Here the loop goes over databases, not repeats, so `singlesDirect` holds one time for each
    // database and their sum is the one-after-another total. The copies can be checked together
    // afterwards because each run changes only its own.
    for (int i = 0; i < r.databases; ++i) {
        const fs::path& copy = copies[static_cast<size_t>(i)];
        writeFile(single, section("Marvosa", through(m_o.linkPort, copy), server.password()));
        const Finished f = runBatch({}, "quorlan-batch on one database through the server");
        r.singlesDirect.push_back(f.seconds);
        r.singlesDirectRssKb.push_back(f.maxRssKb);
        csv("single-direct", i, f);
    }
    for (const fs::path& copy : copies) mustEqual(copy, "a single run through the server");
    std::printf("  %d databases one after another through the server: %.1f s\n", r.databases,
                std::accumulate(r.singlesDirect.begin(), r.singlesDirect.end(), 0.0));
    std::fflush(stdout);
    freshCopies(db.path);
    writeChain(m_o.linkPort);
    const Finished direct = runBatch(chainArgs, "quorlan-batch --databases through the server");
    for (const fs::path& copy : copies) mustEqual(copy, "the chain through the server");
    r.chainDirect = direct.seconds;
    r.chainDirectRssKb = direct.maxRssKb;
    csv("chain-direct", 0, direct);
    std::printf("  the chain through the server: %.1f s\n", direct.seconds);

    // The floor: the same at the same delay on databases of a few tables each, so that the
    // stores overlap as they do above. Whatever the chain takes beyond one of them is what its
    // connections, threads and journal take, before any plan.
    r.floorCell = kFloorCell;
    const GeneratedDatabase small = generated(kFloorCell, m_o.shape);
    // The small database has its own digests, so the reference must be replaced before the first
    // floor check. This also overwrites copies[0] and `single`, which the loop below sets up
    // again.
    expected = referenceOf(small.path);
    for (int run = 0; run < r.runs; ++run) {
        freshCopy(small.path, copies[0]);
        writeFile(single, section("Marvosa", through(proxyPort, copies[0]), server.password()));
        Proxy proxy(m_bin, m_o.linkPort, proxyPort, kChainDelayMs, m_runDir / "chain-proxy.count");
        const Finished f = runBatch({}, "quorlan-batch on one small database over the link");
        proxy.stop();
        mustEqual(copies[0], "the single run on a small database");
        r.floorSingleRssKb.push_back(f.maxRssKb);
        csv("floor-single-20ms", run, f);
    }
    // The chain file still names the direct port from the undelayed run, so it has to be written
    // again for the proxy.
    writeChain(proxyPort);
    for (int run = 0; run < r.runs; ++run) {
        freshCopies(small.path);
        Proxy proxy(m_bin, m_o.linkPort, proxyPort, kChainDelayMs, m_runDir / "chain-proxy.count");
        const Finished f = runBatch(chainArgs, "quorlan-batch --databases on small databases");
        proxy.stop();
        for (const fs::path& copy : copies) mustEqual(copy, "the chain on small databases");
        r.floorChainRssKb.push_back(f.maxRssKb);
        csv("floor-chain-20ms", run, f);
        std::printf("  the chain of small databases at %d ms, run %d: %.1f s, %.1f MiB\n",
                    kChainDelayMs, run + 1, f.seconds, mib(f.maxRssKb));
        std::fflush(stdout);
    }
    for (const fs::path& copy : copies) fs::remove(copy);
    r.loadAfter = loadAverage();
    // Set last, so the report shows a table only when every phase has finished and passed its
    // checks.
    r.measured = true;
    return r;
}

std::string chainSection(const BenchOptions& options, const ChainResult& c) {
    std::string md = std::string("\n") + kHeading + "\n\n";
    if (!c.measured) {
        md += c.batchedMissing.empty() ? "Not measured in this run.\n"
                                       : "Not measured: " + c.batchedMissing + ".\n";
        return md;
    }
    const double single = median(c.singleLink), whole = median(c.chainLink);
    const double singleRss = medianOf(c.singleLinkRssKb), chainRss = medianOf(c.chainLinkRssKb);
    const double timeRatio = whole / single, memoryRatio = chainRss / singleRss;
    // A sum, not a median: it stands for the time to do all the databases in turn, to set against
    // the single undelayed chain run.
    const double oneAfterAnother =
        std::accumulate(c.singlesDirect.begin(), c.singlesDirect.end(), 0.0);
    md += format(
        "`%s`, %s; load average before %s, after %s. %d copies of the "
        "%lld-row, %d-table database (%s), each its own database on the benchmark's private "
        "Firebird server on loopback; one rename (%s → %s, normal mode, both options) as "
        "`quorlan-batch --databases FILE --jobs %d`, every database reached through the delay "
        "proxy at %d ms one way, against `quorlan-batch` on one database alone through the same "
        "link (median of %d runs each; whole processes, their peak resident memory as the "
        "kernel counts it for the process and its threads). Every copy after every run checked "
        "against a reference run of the window's procedure through the embedded engine.\n\n",
        options.command.c_str(), c.when.c_str(), c.loadBefore.c_str(), c.loadAfter.c_str(),
        c.databases, c.cell.rows, c.cell.tables, c.generatorReport.c_str(), kRenumberedVendor,
        kRenumberedTo, c.databases, c.delayMs, c.runs);
    md += "| Figure | One database | The chain | Ratio | Target | |\n";
    md += "|---|---:|---:|---:|---:|---|\n";
    // A ratio equal to the target counts as held. The verdict uses the unrounded ratio, so with a
    // target of 1.5 a ratio of 1.504 prints as 1.50 and is still marked missed.
    md += format("| Time at %d ms (s) | %.1f | %.1f | %.2f | ≤ %.1f | %s |\n", c.delayMs, single,
                 whole, timeRatio, kChainTimeTarget,
                 timeRatio <= kChainTimeTarget ? "held" : "**missed**");
    md += format("| Peak memory at %d ms (MiB) | %.1f | %.1f | %.2f | ≤ %.1f | %s |\n", c.delayMs,
                 singleRss / 1024, chainRss / 1024, memoryRatio, kChainMemoryTarget,
                 memoryRatio <= kChainMemoryTarget ? "held" : "**missed**");
    md += format(
        "| Time with no delay (s) | %.1f (%d runs one after another) | %.1f | %.2f | none | |\n",
        oneAfterAnother, c.databases, c.chainDirect, c.chainDirect / oneAfterAnother);
    md += format(
        "\nEach run: one database at %d ms %s s; the chain %s s. With no delay one database "
        "took %.1f s (median) and the chain's peak memory was %.1f MiB.\n",
        c.delayMs, joinedSeconds(c.singleLink).c_str(), joinedSeconds(c.chainLink).c_str(),
        median(c.singlesDirect), mib(c.chainDirectRssKb));
    if (!c.floorChainRssKb.empty()) {
        const double floorSingle = medianOf(c.floorSingleRssKb) / 1024,
                     floorChain = medianOf(c.floorChainRssKb) / 1024;
        // The first store's cost is in the single run, so only the others share the growth: 50 MiB
        // alone and 71 MiB for eight databases make 3 MiB each. It takes at least two databases
        // for this to mean anything.
        const double perStore = (floorChain - floorSingle) / (c.databases - 1);
        // The growth the target allows over the full-size single run, shared the same way. With a
        // target of 2, 100 MiB alone and 11 databases, each further store may take 10 MiB.
        const double budget = (kChainMemoryTarget - 1) * singleRss / 1024 / (c.databases - 1);
        md += format(
            "\nWhat a store costs before its plan: the same at %d ms on %d copies of a "
            "%lld-row, %d-table database, peak memory %.1f MiB alone and %.1f MiB for the chain "
            "(%s): %.2f MiB for each store beyond the first, for its connection, "
            "thread and journal. The target leaves each store beyond the first %.2f MiB, its "
            "plan included.\n",
            c.delayMs, c.databases, c.floorCell.rows, c.floorCell.tables, floorSingle, floorChain,
            c.runs == 1 ? "one run" : format("medians of %d runs", c.runs).c_str(), perStore,
            budget);
    }
    return md;
}

}  // namespace bench
