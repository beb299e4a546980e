// The batch section: every vendor of a generated database renumbered by one mapping file, the
// plan run one request at a time (the baseline) against quorlan-batch (the batched run), through
// the embedded engine and over a slow link; every result checked against a reference run of the
// window's own procedure.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <stdexcept>

#include "tools/bench/BenchReport.h"
#include "tools/bench/BenchRun.h"
#include "tools/bench/Files.h"
#include "tools/bench/Format.h"
#include "tools/bench/Median.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

// The shop's link the targets speak of.
constexpr int kBatchDelayMs = 20;
// The embedded engine checks no password; the server's is its own.
constexpr const char* kEmbeddedPassword = "masterkey";

// Only the database and the password differ between runs. A plain path opens the file through the
// embedded engine; a host and port before it make the program a client.
std::string connectionDefinition(const std::string& database, const std::string& password) {
    return "[Marvosa]\nDriverName=Interbase\nDatabase=" + database +
           "\nRoleName=RoleName\nUser_Name=sysdba\nPassword=" + password +
           "\nServerCharSet=\nSQLDialect=3\nBlobSize=-1\nCommitRetain=False\nWaitOnLocks=True\n"
           "Interbase TransIsolation=ReadCommited\nTrim Char=False\n";
}

// What quorlan-bench-plan printed: the requests' time together and each one's.
struct PlanTimes {
    // Procedure time as the program summed it, not the life of its process.
    double seconds = 0;
    std::vector<double> steps;
};

// Expects a summary first and one step line per request after it, and throws rather than return
// times that do not fit together.
PlanTimes planTimes(const std::string& text) {
    PlanTimes t;
    std::size_t requests = 0;
    // Both fields must be read. The match starts at the beginning of the text, so output before
    // the summary makes it unreadable.
    if (std::sscanf(text.c_str(), "procedure_seconds=%lf requests=%zu", &t.seconds, &requests) != 2)
        throw std::runtime_error("unreadable output of quorlan-bench-plan:\n" + text);
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        double s = 0;
        if (std::sscanf(line.c_str(), "step_seconds=%lf", &s) == 1) t.steps.push_back(s);
    }
    // A summary of 420 requests needs 420 step lines. The count matters later: it is compared with
    // the expected plan and multiplies the median in the report.
    if (t.steps.size() != requests)
        throw std::runtime_error("quorlan-bench-plan timed other requests than it ran:\n" + text);
    return t;
}

// The field is a pointer to member, so one loop serves the old, new and center counts. A negative
// count adds nothing instead of lowering the sum: 5, -1 and 3 give 8.
long long total(const std::vector<TableDigest>& tables, long long TableDigest::*field) {
    long long sum = 0;
    for (const TableDigest& t : tables) sum += std::max(0LL, t.*field);
    return sum;
}

// The reference must itself have done what the mapping says, or nothing is checked by it: the
// renamed vendor's rows (and its center vendor code) all moved to its fresh code, and the first
// swapped pair's rows exchanged in every table.
void checkReference(const std::vector<TableDigest>& renamedBefore,
                    const std::vector<TableDigest>& renamedAfter,
                    const std::vector<TableDigest>& swappedBefore,
                    const std::vector<TableDigest>& swappedAfter) {
    // Zero rows are refused, since a vendor without rows would satisfy the other conditions with
    // nothing moved. The center code likewise has to be present before and gone after.
    const long long rows = total(renamedBefore, &TableDigest::providerOld);
    if (rows == 0 || total(renamedAfter, &TableDigest::providerOld) != 0 ||
        total(renamedAfter, &TableDigest::providerNew) != rows ||
        total(renamedBefore, &TableDigest::centerOld) == 0 ||
        total(renamedAfter, &TableDigest::centerOld) != 0) {
        throw std::runtime_error(format(
            "void: the reference run did not move %s to %s (%lld rows before; %lld left after, "
            "%lld at %s)",
            kRenumberedVendor, kRenumberedTo, rows, total(renamedAfter, &TableDigest::providerOld),
            total(renamedAfter, &TableDigest::providerNew), kRenumberedTo));
    }
    // Equal sizes are needed for the loop below, which pairs the two lists by position.
    if (total(swappedBefore, &TableDigest::providerOld) == 0 ||
        swappedBefore.size() != swappedAfter.size())
        throw std::runtime_error("void: the swapped vendors hold no rows to swap");
    for (std::size_t i = 0; i < swappedBefore.size(); ++i) {
        const TableDigest &b = swappedBefore[i], &a = swappedAfter[i];
        // Old and new change places: a table with 7 rows under the first code and 3 under the
        // second must hold 3 and 7 afterwards. Comparing the names catches lists in different
        // order.
        if (a.table != b.table || a.providerOld != b.providerNew || a.providerNew != b.providerOld)
            throw std::runtime_error("void: the reference run did not swap " +
                                     std::string(kSwappedVendor) + " and " + kSwappedWith + " in " +
                                     b.table);
    }
}

// In UTC, as the text says, so reports from machines in different time zones can be compared.
std::string now() {
    char text[64];
    std::time_t t = std::time(nullptr);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&t));
    return text;
}

}  // namespace

// Runs the cells in turn and brackets them with the load average, by which a reader can judge how
// busy the machine was. A void cell throws out of here, so no partial result is returned.
BatchResult BenchRun::runBatch() {
    BatchResult r;
    r.runs = m_o.batchRuns;
    r.sample = m_o.batchSample;
    r.delayMs = kBatchDelayMs;
    r.when = now();
    r.loadBefore = loadAverage();
    const fs::path batched = m_bin / "quorlan-batch";
    // A missing batched program does not stop the section: the reference and baselines still run,
    // and the reason is carried into the report.
    if (!fs::exists(batched)) r.batchedMissing = batched.string() + " is not built";
    // Held here so that cells share one server. The first cell that needs the link starts it, and
    // it lives until this method returns.
    std::unique_ptr<LinkServer> server;
    for (const Cell& cell : m_o.batchCells)
        r.cells.push_back(runBatchCell(cell, server, r.batchedMissing.empty()));
    r.loadAfter = loadAverage();
    r.measured = true;
    return r;
}

// Measures one database. The order matters: counts before, the reference and its check, then the
// baseline and the batched runs compared with it, and last the link. They share one copy's path,
// so a digest has to be taken before the next fresh copy replaces the file.
BatchCellResult BenchRun::runBatchCell(const Cell& cell, std::unique_ptr<LinkServer>& server,
                                       bool batchedAvailable) {
    std::printf("== batch: %lld rows, %d tables, every vendor renumbered\n", cell.rows,
                cell.tables);
    std::fflush(stdout);
    const GeneratedDatabase db = generated(cell, m_o.shape);
    BatchCellResult c;
    c.cell = cell;
    c.generatorReport = db.generatorReport;
    // Throws for fewer than 20 or more than 99999 vendors, before any run is started.
    c.renumbering = renumbering(m_o.shape.vendors);
    const fs::path mapping = m_runDir / "batch-mapping.csv";
    writeFile(mapping, renumberingMapping(m_o.shape.vendors));

    // Embedded copies and the server's alike live under the run folder, where the server may
    // write.
    const fs::path copy = m_runDir / "batch.FDB";
    // One path, rewritten before each run: the settings of the batched program name this file, so
    // changing its content is what sends a run to the embedded engine or over the link.
    const fs::path connections = m_runDir / "batch-connections.ini";
    const fs::path state = m_runDir / "batch-state";
    // The programs connect to the proxy's port, and the proxy passes the traffic on to the server
    // at linkPort. The path behind the host is absolute because the server, not the client, opens
    // it.
    const int proxyPort = m_o.linkPort + 1;
    const std::string embedded = fs::absolute(copy).string();
    const std::string overLink = format("127.0.0.1/%d:", proxyPort) + embedded;

    // Each run a journal of its own: a run of the batched program finds an unfinished plan of
    // the same command in its journal and goes on with it, and a copy is always the same
    // database to it.
    auto freshState = [&] {
        // Removing a folder that does not exist is no error, so the first run needs no special
        // case.
        fs::remove_all(state);
        fs::create_directories(state);
        return Environment{{"XDG_STATE_HOME", state.string()}};
    };
    // Reads whatever the copy holds at the moment of the call.
    auto swappedDigest = [&] { return digest(copy, kSwappedVendor, kSwappedWith); };
    // Runs the plan one request at a time. The extra arguments choose the variant: `--as-window`
    // for the reference, `--steps` for only the first requests, none for the full baseline. The
    // exit is checked before the output is parsed, so a failed child is reported as such and not
    // as unreadable times.
    auto runPlan = [&](const std::string& database, const std::string& password,
                       std::vector<std::string> extra, const char* what) {
        writeFile(connections, connectionDefinition(database, password));
        std::vector<std::string> argv = {(m_bin / "quorlan-bench-plan").string(),
                                         "--connections",
                                         connections.string(),
                                         "--drivers",
                                         (m_runDir / "dbxdrivers.ini").string(),
                                         "--mapping",
                                         mapping.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const fs::path out = m_runDir / "batch-plan.out", err = m_runDir / "batch-plan.err";
        Finished f = runChild(argv, out, err, freshState());
        mustSucceed(f, what, err);
        return std::pair<Finished, PlanTimes>{f, planTimes(readFile(out))};
    };
    // The settings and the connection definition as an operator's: the settings name the
    // definition files, and the batched program reads them as the tool does.
    const fs::path config = m_o.work / "config-batch";
    // The settings lie in a quorlan folder below the one that XDG_CONFIG_HOME will name, so the
    // variable gets the parent.
    fs::create_directories(config / "quorlan");
    writeFile(config / "quorlan" / "quorlan.ini",
              "[DBExpress]\nConnection Registry File=" + connections.string() +
                  "\nDriver Registry File=" + (m_runDir / "dbxdrivers.ini").string() + "\n");
    // Runs the whole mapping with quorlan-batch. Unlike runPlan it reads no times from the output:
    // what counts is the life of the process, in the returned seconds.
    auto runBatched = [&](const std::string& database, const std::string& password) {
        writeFile(connections, connectionDefinition(database, password));
        Environment env = freshState();
        env["XDG_CONFIG_HOME"] = config.string();
        const fs::path out = m_runDir / "batch.out", err = m_runDir / "batch.err";
        Finished f = runChild({(m_bin / "quorlan-batch").string(), "--mapping", mapping.string(),
                               "--account-attribution", "--center-vendor"},
                              out, err, env);
        // The message carries both streams, since the reason may stand in either.
        if (f.exitCode != 0) {
            throw std::runtime_error(format("void: quorlan-batch ended with %d:\n", f.exitCode) +
                                     readFile(err) + readFile(out));
        }
        return f;
    };
    // Filled by the digest comparisons and quoted in their messages; it is declared out here
    // because the check of the sample uses it too.
    std::string difference;
    // Throws unless the copy as it now stands equals the expected digest, so it belongs directly
    // after the run it judges.
    auto mustEqual = [&](const std::vector<TableDigest>& expected, const char* who) {
        if (!sameDigest(expected, swappedDigest(), difference))
            throw std::runtime_error(std::string("void: ") + who +
                                     " leaves other vendor columns than the reference (" +
                                     difference + ")");
    };
    // Batched runs pass 0 as procedure time, because only the plan program reports one.
    auto csv = [&](const char* how, int run, const char* program, const Finished& f,
                   double procedure) {
        m_csv << cell.rows << ',' << cell.tables << ",batch-" << how << ',' << run << ',' << program
              << ',' << f.seconds << ',' << f.cpuSeconds << ',' << f.maxRssKb << ',' << procedure
              << ",,\n";
        // Flushed per line, so the rows already measured are on disk if a later check throws.
        m_csv.flush();
    };

    // Even a read attaches and writes to the file's header: the generated file is never
    // opened, only its copies.
    freshCopy(db.path, copy);
    // Both digests can come from one copy because nothing has been renumbered in it yet. The
    // reference still gets a new one below.
    const std::vector<TableDigest> renamedBefore = digest(copy, kRenumberedVendor, kRenumberedTo);
    const std::vector<TableDigest> swappedBefore = swappedDigest();

    std::printf("  reference: the window's OK once per request (untimed)...\n");
    std::fflush(stdout);
    freshCopy(db.path, copy);
    const auto [refRun, reference] =
        runPlan(embedded, kEmbeddedPassword, {"--as-window"}, "the reference run");
    c.requests = reference.steps.size();
    c.referenceSeconds = reference.seconds;
    // The program's own count against the formula: 400 vendors give 20 swaps and 360 renames, so
    // 360 + 3 × 20 = 420 requests. A different plan would make the computed baseline meaningless.
    if (c.requests != static_cast<std::size_t>(c.renumbering.requests()))
        throw std::runtime_error(format("void: the plan has %zu requests, not the %d expected",
                                        c.requests, c.renumbering.requests()));
    // Taken while the copy still holds the reference's result; later full runs are compared with
    // this.
    const std::vector<TableDigest> expected = swappedDigest();
    checkReference(renamedBefore, digest(copy, kRenumberedVendor, kRenumberedTo), swappedBefore,
                   expected);
    std::printf("  reference: %zu requests in %.1f s\n", c.requests, reference.seconds);

    std::printf("  baseline: runOneByOne through the embedded engine...\n");
    std::fflush(stdout);
    freshCopy(db.path, copy);
    // No `--as-window`, so the result comes by another way than the reference's, and comparing the
    // two means something.
    const auto [baseRun, baseline] = runPlan(embedded, kEmbeddedPassword, {}, "the baseline");
    mustEqual(expected, "the baseline");
    c.baselineEmbedded = baseline.seconds;
    csv("baseline-embedded", 0, "one-by-one", baseRun, baseline.seconds);
    std::printf("  baseline: %.1f s (procedure time)\n", baseline.seconds);

    // Without the batched program the loop does not run and the list stays empty. A time is kept
    // only after its result has been found equal.
    for (int run = 0; batchedAvailable && run < m_o.batchRuns; ++run) {
        freshCopy(db.path, copy);
        const Finished f = runBatched(embedded, kEmbeddedPassword);
        mustEqual(expected, "a batched run");
        c.batchedEmbedded.push_back(f.seconds);
        csv("embedded", run, "quorlan-batch", f, 0);
        std::printf("  batched run %d: %.2f s\n", run + 1, f.seconds);
        std::fflush(stdout);
    }

    // Chosen per cell by the options, as waiting on each round trip makes these runs long.
    if (m_o.batchLink(cell)) {
        // Started at the first cell that needs it and reused after that; a bench without link
        // cells starts none.
        if (!server) {
            server = std::make_unique<LinkServer>(m_o.work / "fbserver-batch", m_o.linkPort,
                                                  m_runDir / "fbserver-batch.err");
        }
        c.link = true;
        const std::vector<std::string> sample = {"--steps", std::to_string(m_o.batchSample)};
        std::printf("  baseline over the link: %d requests at %d ms...\n", m_o.batchSample,
                    kBatchDelayMs);
        std::fflush(stdout);
        freshCopy(db.path, copy);
        // Made after the fresh copy, so the copying is not part of what passes through it.
        Proxy proxy(m_bin, m_o.linkPort, proxyPort, kBatchDelayMs, m_runDir / "batch-proxy.count");
        const auto [sampleRun, sampled] =
            runPlan(overLink, server->password(), sample, "the baseline's sample over the link");
        // Stopped before the batched runs below, whose proxies are given the same port and the
        // same count file.
        c.sampleReplies = proxy.stop();
        c.sampleSeconds = sampled.steps;
        // Kept in a variable because the copy is about to be replaced for the shorter reference.
        const std::vector<TableDigest> sampledDigest = swappedDigest();
        csv("baseline-sample-20ms", 0, "one-by-one", sampleRun, sampled.seconds);
        // The sample's requests checked as every other result: against the reference's own
        // first requests, run again for it.
        std::vector<std::string> partReference = sample;
        // The full reference cannot serve here: it has the whole plan behind it, the sample only
        // the first steps. The same `--steps` value makes both stop at the same request.
        partReference.push_back("--as-window");
        freshCopy(db.path, copy);
        // The returned times are dropped; only the state left in the database is wanted. The
        // embedded engine is enough for that and spares the delay.
        runPlan(embedded, kEmbeddedPassword, partReference, "the reference's first requests");
        if (!sameDigest(swappedDigest(), sampledDigest, difference))
            throw std::runtime_error(
                "void: the baseline's sample over the link leaves other vendor columns than the "
                "reference's first requests (" +
                difference + ")");
        std::printf("  baseline over the link: median request %.2f s\n", median(c.sampleSeconds));

        // A proxy for each run, so the replies it counts belong to that run alone.
        for (int run = 0; batchedAvailable && run < m_o.batchRuns; ++run) {
            freshCopy(db.path, copy);
            Proxy runProxy(m_bin, m_o.linkPort, proxyPort, kBatchDelayMs,
                           m_runDir / "batch-proxy.count");
            const Finished f = runBatched(overLink, server->password());
            const long long replies = runProxy.stop();
            mustEqual(expected, "a batched run over the link");
            // Whole-process seconds again, attaching over the slow link included.
            c.batchedLink.push_back(f.seconds);
            csv("20ms", run, "quorlan-batch", f, 0);
            std::printf("  batched run %d at %d ms: %.2f s (%lld replies)\n", run + 1,
                        kBatchDelayMs, f.seconds, replies);
            std::fflush(stdout);
        }
    }
    // Reached only when the checks have passed. A void run throws earlier and leaves its copy in
    // the run folder.
    fs::remove(copy);
    return c;
}

}  // namespace bench
