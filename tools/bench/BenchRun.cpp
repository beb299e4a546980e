/*
 * Times the vendor-code update tool against isql replaying the statements the tool logged, and
 * gathers the figures of the chosen sections. The constructor prepares the folders, environment
 * and driver file that the child processes rely on; runAll then goes through the sections, taking
 * databases from generated() and, for the scaling table, handing them to runMode. There runTool
 * and runIsql each work on a fresh copy with a fixed name, tool.FDB or isql.FDB, so two runs of
 * one program cannot overlap, and whatever is to be read from a copy must be read before that
 * program's next run. Table digests decide whether two runs ended with the same data, and a
 * mismatch ends the benchmark with an exception.
 */
#include "tools/bench/BenchRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "tools/bench/BenchReport.h"
#include "tools/bench/Files.h"
#include "tools/bench/FirebirdRoot.h"
#include "tools/bench/Format.h"
#include "tools/bench/Pairs.h"
#include "vendor_code/Messages.h"
#include "vendor_code/Passes.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

// Bump when the generator's output changes, so that kept databases of the old kind are not
// reused.
constexpr int kGeneratorVersion = 1;
// Stored by the constructor, handed to the tool in merge runs and used again to time the password
// check. All three must use the same text.
constexpr const char* kMergePassword = "bench-merge-password";

}  // namespace

// Compares by position, so both digests have to list their tables in the same order. The text in
// difference is set only when the result is false, and names the first table that differs; on a
// match it keeps whatever it held before.
bool sameDigest(const std::vector<TableDigest>& a, const std::vector<TableDigest>& b,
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

// The order of the steps counts: the folders must exist before files go into them, and the
// environment must be set before the tool stores the password, because child processes inherit it.
BenchRun::BenchRun(BenchOptions options) : m_o(std::move(options)), m_bin(binFolder()) {
    m_genDir = m_o.work / "gen";
    m_runDir = m_o.work / "run";
    m_configDir = m_o.work / "config";
    fs::create_directories(m_genDir);
    fs::create_directories(m_runDir);
    fs::create_directories(m_configDir);
    // With "system" the engine finds its configuration as it would outside the benchmark.
    // Otherwise FIREBIRD points it to a private root made for the chosen policy. The path is made
    // absolute so that it holds whatever folder a child process works in.
    if (m_o.gcPolicy != "system") {
        fs::path root =
            privateFirebirdRoot(m_o.work / "fbroot", m_o.gcPolicy, m_runDir / "fbroot.err");
        ::setenv("FIREBIRD", fs::absolute(root).c_str(), 1);
    }
    // The merge password goes into the benchmark's own settings, never the user's.
    ::setenv("XDG_CONFIG_HOME", fs::absolute(m_configDir).c_str(), 1);
    // Merge runs present this password to the tool later, so it has to be stored first, in the
    // settings folder just set. A failure stops the benchmark here, before any database has been
    // generated.
    fs::path err = m_runDir / "password.err";
    mustSucceed(
        runChild({(m_bin / "quorlan-bench-update").string(), "--store-password", kMergePassword},
                 "", err),
        "storing the merge password", err);
    // The section name is what DriverName in runTool's connection file refers to, so the two have
    // to be changed together. The window measurement is given this file too.
    writeFile(m_runDir / "dbxdrivers.ini",
              "[Interbase]\nLibraryName=libdbxfb.so\nGetDriverFunc=getSQLDriverINTERBASE\n"
              "VendorLib=libfbclient.so.2\n");
    // The rows of an earlier run are dropped. runMode adds two lines per pair and must keep to the
    // order of these headings.
    m_csv.open(m_o.work / "runs.csv", std::ios::trunc);
    m_csv << "rows,tables,mode,pair,program,seconds,cpu_seconds,max_rss_kb,update_seconds,"
             "read_seconds,speed\n";
}

// The file name carries what the content depends on, so other settings lead to another file.
// 200000 rows, 200 tables, 400 vendors and a share of 0.01 with the index give
// POS-r200000-t200-v400-s10000-idx-g1. The share is written in millionths, which keeps a decimal
// point out of the name.
BenchRun::GeneratedDatabase BenchRun::generated(const Cell& cell, const Shape& s) {
    std::string name =
        format("POS-r%lld-t%d-v%d-s%lld-%s-g%d", cell.rows, cell.tables, s.vendors,
               std::llround(s.share * 1000000), s.indexed ? "idx" : "noidx", kGeneratorVersion);
    fs::path db = m_genDir / (name + ".FDB");
    fs::path info = m_genDir / (name + ".txt");
    // Both files must be there. The .txt is written last, after the generator has succeeded, so it
    // marks the database beside it as finished; a database alone may stem from an interrupted run.
    if (!m_o.regenerate && fs::exists(db) && fs::exists(info)) {
        std::printf("Using the kept %s\n", db.c_str());
        return {db, readFile(info) + " (kept from an earlier run)"};
    }
    fs::remove(db);
    // The old report goes as well, or a generation that breaks off could leave a partial database
    // beside the .txt of its predecessor and pass as a kept one.
    fs::remove(info);
    // The share is passed with six decimals, the same resolution as the millionths in the file
    // name.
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
    // Comes before mustSucceed, which throws on a failure and would leave the partial database on
    // the disk.
    if (f.exitCode != 0) fs::remove(db);
    mustSucceed(f, "generating " + db.string(), err);
    // Trailing newlines are cut because a later run appends its remark about the kept database
    // straight after this text.
    std::string report = readFile(out);
    while (!report.empty() && report.back() == '\n') report.pop_back();
    // The report names the file, not where this checkout happens to be.
    if (std::size_t at = report.find(db.string()); at != std::string::npos)
        report.replace(at, db.string().size(), db.filename().string());
    writeFile(info, report);
    std::printf("%s\n", report.c_str());
    return {db, report};
}

// Has quorlan-bench-gen describe the tables of db, one line for each with six fields. The process
// attaches to the file, so runMode passes copies and not the generated database.
std::vector<TableDigest> BenchRun::digest(const fs::path& db, const std::string& oldCode,
                                          const std::string& newCode) {
    fs::path out = m_runDir / "digest.out", err = m_runDir / "digest.err";
    mustSucceed(runChild({(m_bin / "quorlan-bench-gen").string(), "--digest", db.string(), "--old",
                          oldCode, "--new", newCode},
                         out, err),
                "the digest of " + db.string(), err);
    std::vector<TableDigest> tables;
    std::stringstream in(readFile(out));
    for (std::string line; std::getline(in, line);) {
        std::stringstream fields(line);
        TableDigest t;
        // The operator splits at white space, so a table's name has to be a single word. A line
        // with too few fields, or with text where a number belongs, leaves the stream in a failed
        // state and is refused below.
        fields >> t.table >> t.rows >> t.checksum >> t.providerOld >> t.providerNew >> t.centerOld;
        if (!fields) throw std::runtime_error("unreadable digest line: " + line);
        tables.push_back(t);
    }
    // Two empty digests would compare as equal in sameDigest and let a run pass without anything
    // having been checked.
    if (tables.empty()) throw std::runtime_error("empty digest of " + db.string());
    return tables;
}

// Runs the update procedure once on a fresh copy of source. Besides the returned figures it leaves
// two things for the caller: the changed database as tool.FDB, to be read and digested, and the
// statements of the run in script, which isql can replay.
BenchRun::ToolRun BenchRun::runTool(const fs::path& source, const std::string& oldCode,
                                    const std::string& newCode, bool merge,
                                    const fs::path& script) {
    fs::path copy = m_runDir / "tool.FDB";
    freshCopy(source, copy);
    fs::path connections = m_runDir / "dbxconnections.ini";
    // Written anew for each run. The database is named by its absolute path, so the entry does not
    // depend on the folder the tool works in.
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
    // Fields marked %*d are skipped and do not count in the result, so 3 means that the time, the
    // statements and the repaints were all read. A line that breaks off before repaints gives 2
    // and is refused.
    if (std::sscanf(text.c_str(),
                    "update_seconds=%lf statements=%zu notices=%*d warnings=%*d "
                    "repaints=%ld",
                    &run.updateSeconds, &run.statements, &run.repaints) != 3) {
        throw std::runtime_error("unreadable output of the update procedure:\n" + text);
    }
    // Takes the output from the first notice to its end. runMode compares this text as a whole
    // with the single notice it expects, so a second notice makes the two differ.
    std::size_t firstNotice = text.find("notice: ");
    if (firstNotice != std::string::npos) run.notices = text.substr(firstNotice);
    return run;
}

// Replays the tool's statements on a copy of its own, which stays behind as isql.FDB for the
// caller. What isql met has to match what the tool met in both directions: a replay without
// failures is refused too when failures were expected.
Finished BenchRun::runIsql(const fs::path& source, const fs::path& script, bool errorsExpected) {
    fs::path copy = m_runDir / "isql.FDB";
    freshCopy(source, copy);
    fs::path err = m_runDir / "isql.err";
    // SELECT output is not wanted; the tool reads its rows into memory and shows nothing either.
    Finished f = runChild({"isql-fb", "-q", "-ch", "NONE", "-user", "SYSDBA", "-password",
                           "masterkey", fs::absolute(copy).string(), "-i", script.string()},
                          "", err);
    // The exit code alone would not do: unless told to bail out, isql goes on after a failed
    // statement. The text on its error output shows whether one failed.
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

// Takes no fresh copy, unlike runIsql: it works on the very file a run has just left, since the
// state of that file is what the read is to meet. A failed statement in the script makes it throw.
Finished BenchRun::readAll(const fs::path& copy, const fs::path& script) {
    fs::path err = m_runDir / "read.err";
    Finished f = runChild({"isql-fb", "-q", "-ch", "NONE", "-user", "SYSDBA", "-password",
                           "masterkey", fs::absolute(copy).string(), "-i", script.string()},
                          "", err);
    if (f.exitCode != 0 || fileContains(err, "Statement failed"))
        throw std::runtime_error("the read after a run failed:\n" + readFile(err));
    return f;
}

// Measures one mode on one database in three stages: a digest of the untouched data, an untimed
// run of each program that sets the reference, and the timed pairs, which must reproduce it. A
// deviation throws, so a ModeResult that is returned holds no figures from a run that ended
// elsewhere.
ModeResult BenchRun::runMode(const Cell& cell, const fs::path& db, const std::string& mode) {
    const bool merge = mode == "merge";
    const std::string oldCode = kRenamedVendor;
    // A merge moves rows to a code that is already in use, hence another target than for the plain
    // rename.
    const std::string newCode = merge ? kMergeTarget : kNewVendor;
    ModeResult r;
    r.mode = mode;

    // Even a read attaches and writes to the file's header; the generated database itself is
    // never attached, so that every run starts from exactly the same file.
    const fs::path untouched = m_runDir / "before.FDB";
    freshCopy(db, untouched);
    const std::vector<TableDigest> before = digest(untouched, oldCode, newCode);
    fs::remove(untouched);
    // The number of rows the update has to move, which the check further down relies on. A
    // negative count adds nothing to the sum, here and in the sums after the update.
    for (const auto& t : before) r.vendorRows += std::max(0LL, t.providerOld);

    // A first run of each, untimed: the tool's gives the statements and the result every later
    // run must reproduce; isql's shows the script reproduces it.
    const fs::path reference = m_runDir / ("reference-" + mode + ".sql");
    // The timed runs log their statements here, so the reference script stays untouched for isql
    // to replay and for the comparison of the two texts.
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
    // The end state that isql's replay and the timed runs are held to. It has to be taken now,
    // because the next runTool replaces tool.FDB.
    const std::vector<TableDigest> after = digest(m_runDir / "tool.FDB", oldCode, newCode);

    // The update must have done its work, or there is nothing to time.
    long long providerOld = 0, providerNew = 0, newBefore = 0, centerOld = 0;
    for (const auto& t : after) {
        providerOld += std::max(0LL, t.providerOld);
        providerNew += std::max(0LL, t.providerNew);
        // Merge mode moves the center vendor code in the four fixed tables only.
        const bool fixed =
            std::find(vendor_code::kCenterTables.begin(), vendor_code::kCenterTables.end(),
                      t.table) != vendor_code::kCenterTables.end();
        if (fixed || !merge) centerOld += std::max(0LL, t.centerOld);
    }
    for (const auto& t : before) newBefore += std::max(0LL, t.providerNew);
    // In merge mode the old vendor keeps its own row in PROVIDER.
    const long long oldLeft = merge ? 1 : 0;
    // Suppose 2000 rows hold the old code. A normal rename to an unused code must leave 0 of the
    // old and 2000 of the new. A merge into a code with 2000 rows of its own must leave 1 and 2000
    // + 2000 - 1 = 3999. No rows at all is refused too, since in normal mode the sums would then
    // agree without any work done.
    if (r.vendorRows == 0 || providerOld != oldLeft ||
        providerNew != newBefore + r.vendorRows - oldLeft || centerOld != 0 || errorsExpected) {
        throw std::runtime_error(format(
            "the %s update did not do its work: %lld rows of the old code before, %lld after "
            "(expected %lld); %lld of the new code before, %lld after; %lld center codes left; "
            "notices: %s",
            mode.c_str(), r.vendorRows, providerOld, oldLeft, newBefore, providerNew, centerOld,
            first.notices.empty() ? "none" : first.notices.c_str()));
    }

    // The read that follows each run: every row of every table the update changed, as the
    // next user of those tables would meet them, with whatever old record versions the run
    // left behind still to be cleaned up.
    const fs::path readScript = m_runDir / ("read-" + mode + ".sql");
    // COUNT(*) makes the engine go through the table's records while isql receives one row, so the
    // time goes into reading and not into output. Tables the update left alone are not read; they
    // would add the same time to both programs and blur the ratio.
    std::string reads;
    for (std::size_t i = 0; i < after.size() && i < before.size(); ++i) {
        const TableDigest &x = before[i], &y = after[i];
        if (x.checksum != y.checksum || x.providerOld != y.providerOld ||
            x.providerNew != y.providerNew || x.centerOld != y.centerOld) {
            reads += "SELECT COUNT(*) FROM \"" + y.table + "\";\n";
            ++r.changedTables;
        }
    }
    writeFile(readScript, reads);

    std::string difference;
    runIsql(db, reference, errorsExpected);
    if (!sameDigest(after, digest(m_runDir / "isql.FDB", oldCode, newCode), difference)) {
        throw std::runtime_error("void: isql's replay of the tool's statements ends elsewhere (" +
                                 difference + ")");
    }

    // Kept for the CSV alone. Its lines are written after the loop, because the speed of a run can
    // be told only from the whole series.
    std::vector<std::pair<double, double>> cpu;
    std::vector<std::pair<long, long>> rss;
    for (int pair = 0; pair < m_o.repeat; ++pair) {
        ToolRun tool;
        Finished isql, toolRead, isqlRead;
        // The seconds compared later are those runChild returned for the run and the read, so the
        // copying before and the checks after do not count. The checks still belong inside, as the
        // copy is removed at the end.
        auto timedTool = [&] {
            tool = runTool(db, oldCode, newCode, merge, again);
            // Comes straight after the run and ahead of the digest. The digest goes through the
            // tables as well, and after it this read would no longer be the first to meet them.
            toolRead = readAll(m_runDir / "tool.FDB", readScript);
            // Equal digests are not enough: the same end can be reached by other statements. Since
            // isql replays the reference, the pair compares like with like only if the tool ran
            // exactly that text.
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
            isqlRead = readAll(m_runDir / "isql.FDB", readScript);
            if (!sameDigest(after, digest(m_runDir / "isql.FDB", oldCode, newCode), difference))
                throw std::runtime_error("void: an isql run ends elsewhere (" + difference + ")");
            fs::remove(m_runDir / "isql.FDB");
        };
        // Neither run needs anything from the other, as each makes and removes its own copy, so
        // they can go in either order.
        runInTurn(pair, timedTool, timedIsql);
        // The read counts with its run, so that cleaning up left to the next reader is charged to
        // the program that left it. A tool run of 1.2 s with a read of 0.3 s against 1.0 s and 0.2
        // s gives 1.5 / 1.2 = 1.25; below 1 the tool was the quicker.
        const double ratio =
            (tool.f.seconds + toolRead.seconds) / (isql.seconds + isqlRead.seconds);
        r.tool.push_back(tool.f.seconds);
        r.isql.push_back(isql.seconds);
        r.toolRead.push_back(toolRead.seconds);
        r.isqlRead.push_back(isqlRead.seconds);
        r.ratio.push_back(ratio);
        // Unlike the ratio of the seconds, this one covers the runs alone, without their reads.
        r.cpuRatio.push_back(tool.f.cpuSeconds / isql.cpuSeconds);
        r.update.push_back(tool.updateSeconds);
        r.toolRss.push_back(static_cast<double>(tool.f.maxRssKb));
        r.isqlRss.push_back(static_cast<double>(isql.maxRssKb));
        cpu.push_back({tool.f.cpuSeconds, isql.cpuSeconds});
        rss.push_back({tool.f.maxRssKb, isql.maxRssKb});
        std::printf(
            "  %s pair %d: tool %.3f s (cpu %.3f) + read %.3f s, isql %.3f s (cpu %.3f) + read "
            "%.3f s, ratio %.3f\n",
            mode.c_str(), pair + 1, tool.f.seconds, tool.f.cpuSeconds, toolRead.seconds,
            isql.seconds, isql.cpuSeconds, isqlRead.seconds, ratio);
        std::fflush(stdout);
    }
    r.toolSpeeds = runSpeeds(r.tool);
    r.isqlSpeeds = runSpeeds(r.isql);
    r.judged = sameSpeedPairs(r.toolSpeeds, r.isqlSpeeds);
    // The list holds indexes into the vectors of the pairs. When no pair qualifies, all of them
    // are taken, so that there is still something to judge by.
    if (r.judged.empty())
        for (std::size_t i = 0; i < r.ratio.size(); ++i) r.judged.push_back(i);
    // Every run with its speed, for whoever looks into the two speeds.
    auto speed = [](const RunSpeeds& s, std::size_t i) {
        // The slow marks are consulted only if the series was split; otherwise the runs count as
        // one speed.
        return !s.split ? "one" : s.slow[i] ? "slow" : "fast";
    };
    // The CSV numbers the pairs from 0, while the console lines above number them from 1.
    for (std::size_t i = 0; i < r.tool.size(); ++i) {
        m_csv << cell.rows << ',' << cell.tables << ',' << mode << ',' << i << ",tool," << r.tool[i]
              << ',' << cpu[i].first << ',' << rss[i].first << ',' << r.update[i] << ','
              << r.toolRead[i] << ',' << speed(r.toolSpeeds, i) << '\n';
        // The update procedure's own time exists for the tool alone, so isql's line leaves that
        // field empty with two commas and the columns stay aligned.
        m_csv << cell.rows << ',' << cell.tables << ',' << mode << ',' << i << ",isql," << r.isql[i]
              << ',' << cpu[i].second << ',' << rss[i].second << ",," << r.isqlRead[i] << ','
              << speed(r.isqlSpeeds, i) << '\n';
    }
    // Flushed after each mode, so that the figures so far are in the file even if a later cell
    // fails.
    m_csv.flush();
    fs::remove(m_runDir / "tool.FDB");
    fs::remove(m_runDir / "isql.FDB");
    return r;
}

// Runs the chosen sections one after another and collects their results. An exception from one of
// them passes through and ends the run without results. The clock starts before the first section,
// so the total includes the time spent on generating databases.
BenchResults BenchRun::runAll() {
    auto started = std::chrono::steady_clock::now();
    BenchResults results;
    results.loadBefore = loadAverage();
    fs::path smallest;
    long long smallestRows = -1;
    // The window and the link first: the window's margin is the narrowest and other work on
    // the machine disturbs it most, and the link's runs are long but light.
    if (m_o.runs(Section::Window)) {
        std::printf("== the window, %lld rows, %d tables, no index\n", kWindowCell.rows,
                    kWindowCell.tables);
        std::fflush(stdout);
        // The window's database has no index whatever the options say. The change is made on a
        // copy of the shape, so the other sections keep theirs.
        Shape unindexed = m_o.shape;
        unindexed.indexed = false;
        const GeneratedDatabase db = generated(kWindowCell, unindexed);
        results.window =
            measureWindow({m_bin, QUORLAN_OPERATOR_PLUGINS, m_o.work, m_runDir,
                           m_runDir / "dbxdrivers.ini", m_o.windowDisplay, m_o.windowPairs},
                          kWindowCell, db.path);
    }
    if (m_o.runs(Section::Link)) results.link = runLink();
    if (m_o.runs(Section::Batch)) results.batch = runBatch();
    if (m_o.runs(Section::Chain)) results.chain = runChain();
    // Without the embedded section the loop runs over an empty list, and no database is generated
    // for it. The list is a temporary that lives until the loop ends, so the reference to a cell
    // stays valid in the body.
    for (const Cell& cell : m_o.runs(Section::Embedded) ? m_o.cells : std::vector<Cell>{}) {
        std::printf("== %lld rows, %d tables\n", cell.rows, cell.tables);
        std::fflush(stdout);
        GeneratedDatabase db = generated(cell, m_o.shape);
        // The start-up is measured later on the database with the fewest rows; -1 means none has
        // been seen yet. The strict comparison keeps the first among equals, which for the default
        // cells is 200000x200.
        if (smallestRows < 0 || cell.rows < smallestRows) {
            smallestRows = cell.rows;
            smallest = db.path;
        }
        CellResult c{cell, db.generatorReport, {}};
        for (const std::string& mode : m_o.modes) c.modes.push_back(runMode(cell, db.path, mode));
        results.cells.push_back(std::move(c));
    }
    // Only merge runs hand the tool a password, so the time of its check is of interest only when
    // that mode was run.
    if (m_o.runs(Section::Embedded) &&
        std::find(m_o.modes.begin(), m_o.modes.end(), "merge") != m_o.modes.end()) {
        fs::path out = m_runDir / "password.out", err = m_runDir / "password.err";
        mustSucceed(runChild({(m_bin / "quorlan-bench-update").string(), "--time-password-check",
                              kMergePassword},
                             out, err),
                    "timing the merge password check", err);
        std::sscanf(readFile(out).c_str(), "password_check_seconds=%lf", &results.passwordCheck);
    }
    if (m_o.runs(Section::Embedded)) {
        std::printf("== start-up\n");
        std::fflush(stdout);
        results.startup = measureStartup({m_bin, m_o.work, m_runDir, m_o.startupRuns}, smallest);
        // A start-up that could not be measured is told and carried in the results, not thrown, so
        // the figures gathered before it are kept.
        if (!results.startup.measured)
            std::printf("  start-up not (fully) measured: %s\n", results.startup.why.c_str());
    }
    results.totalSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return results;
}

}  // namespace bench
