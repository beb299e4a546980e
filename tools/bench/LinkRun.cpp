// The link section: the tool's update procedure and isql, each a client of a real Firebird server
// on loopback, reached through quorlan-delay-proxy so that every exchange costs the link's delay
// twice. Over a slow link the time is round trips times the delay, and the proxy counts them.

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "tools/bench/BenchRun.h"
#include "tools/bench/Files.h"
#include "tools/bench/Format.h"
#include "tools/bench/LinkServer.h"
#include "tools/bench/Pairs.h"

namespace fs = std::filesystem;

namespace bench {

// Makes one untimed run of the tool to fix the expected statements and end state, then times pairs
// at each delay and holds every run to both. Any failure or difference throws, so a result is
// returned only when all pairs were good.
LinkResult BenchRun::runLink() {
    const Cell cell = m_o.linkCell;
    LinkResult r;
    r.rows = cell.rows;
    r.tables = cell.tables;
    r.pairs = m_o.linkPairs;
    std::printf("== link: %lld rows, %d tables, through a real server and the delay proxy\n",
                cell.rows, cell.tables);
    std::fflush(stdout);
    GeneratedDatabase db = generated(cell, m_o.shape);
    r.generatorReport = db.generatorReport;

    const fs::path serverLog = m_runDir / "fbserver-link.err";
    // Lives until the method ends, so one server serves all runs; a Proxy is made anew for each
    // run and goes before it.
    LinkServer server(m_o.work / "fbserver-link", m_o.linkPort, serverLog);
    // The port after the server's must be free too.
    const int proxyPort = m_o.linkPort + 1;
    const std::string oldCode = kRenamedVendor, newCode = kNewVendor;

    // The server opens the copies: they live where it may write, under the run folder.
    const fs::path toolCopy = m_runDir / "link-tool.FDB", isqlCopy = m_runDir / "link-isql.FDB";
    auto address = [&](const fs::path& copy) {
        return format("127.0.0.1/%d:", proxyPort) + fs::absolute(copy).string();
    };
    // Copying the database, writing the settings and starting the proxy all come before the
    // program starts, so none of it falls into Finished::seconds. The tool writes the statements
    // it ran to `script`.
    auto toolRun = [&](int delayMs, const fs::path& script, std::size_t& statements) {
        freshCopy(db.path, toolCopy);
        fs::path connections = m_runDir / "link-dbxconnections.ini";
        writeFile(connections,
                  "[Marvosa]\nDriverName=Interbase\nDatabase=" + address(toolCopy) +
                      "\nRoleName=RoleName\nUser_Name=sysdba\nPassword=" + server.password() +
                      "\nServerCharSet=\nSQLDialect=3\nBlobSize=-1\nCommitRetain=False\n"
                      "WaitOnLocks=True\nInterbase TransIsolation=ReadCommited\nTrim Char=False\n");
        Proxy proxy(m_bin, m_o.linkPort, proxyPort, delayMs, m_runDir / "link-proxy.count");
        fs::path out = m_runDir / "link-tool.out", err = m_runDir / "link-tool.err";
        Finished f =
            runChild({(m_bin / "quorlan-bench-update").string(), "--connections",
                      connections.string(), "--drivers", (m_runDir / "dbxdrivers.ini").string(),
                      "--old", oldCode, "--new", newCode, "--script", script.string()},
                     out, err);
        // The count is complete only once the proxy has ended, so it is stopped before anything is
        // read.
        long long replies = proxy.stop();
        mustSucceed(f, "the tool's update procedure over the link", err);
        // %*f skips the tool's own timing and is not counted by sscanf, hence the 1. The report
        // uses the time seen from outside, which is measured alike for both programs.
        if (std::sscanf(readFile(out).c_str(), "update_seconds=%*f statements=%zu", &statements) !=
            1)
            throw std::runtime_error("unreadable output of the update procedure");
        return std::pair<Finished, long long>{f, replies};
    };
    // Replays a script that toolRun() has written, so the reference run must come first.
    auto isqlRun = [&](int delayMs, const fs::path& script) {
        freshCopy(db.path, isqlCopy);
        Proxy proxy(m_bin, m_o.linkPort, proxyPort, delayMs, m_runDir / "link-proxy.count");
        fs::path err = m_runDir / "link-isql.err";
        Finished f = runChild({"isql-fb", "-q", "-ch", "NONE", "-user", "SYSDBA", "-password",
                               server.password(), address(isqlCopy), "-i", script.string()},
                              "", err);
        long long replies = proxy.stop();
        // Unless told to bail out, isql goes on after a failed statement, so its messages are
        // searched as well as its exit code.
        if (f.exitCode != 0 || fileContains(err, "Statement failed"))
            throw std::runtime_error("isql failed over the link:\n" + readFile(err));
        return std::pair<Finished, long long>{f, replies};
    };

    // The result every run must reach, from an untimed run of the tool straight through.
    const fs::path reference = m_runDir / "link-reference.sql", again = m_runDir / "link-again.sql";
    std::printf("  first run of the tool (untimed)...\n");
    std::fflush(stdout);
    // This run gives the script that isql replays and the statement count that divides all
    // replies.
    toolRun(0, reference, r.statements);
    // Must be taken before the next toolRun() replaces the copy.
    const std::vector<TableDigest> after = digest(toolCopy, oldCode, newCode);
    std::string difference;
    // Removes the copy only after a match; one that differs stays on disk when this throws.
    auto check = [&](const fs::path& copy, const char* who) {
        if (!sameDigest(after, digest(copy, oldCode, newCode), difference))
            throw std::runtime_error(std::string("void: a ") + who +
                                     " run over the link ends elsewhere (" + difference + ")");
        fs::remove(copy);
    };

    for (int delayMs : m_o.linkDelays) {
        LinkDelayResult d;
        d.delayMs = delayMs;
        for (int pair = 0; pair < m_o.linkPairs; ++pair) {
            std::pair<Finished, long long> tool, isql;
            std::size_t statements = 0;
            auto timedTool = [&] {
                tool = toolRun(delayMs, again, statements);
                // isql replays the reference, so the pair compares like with like only if the tool
                // ran those same statements again. It also makes r.statements right for each run.
                if (readFile(again) != readFile(reference))
                    throw std::runtime_error("void: the tool ran other statements than before");
                check(toolCopy, "tool");
            };
            auto timedIsql = [&] {
                isql = isqlRun(delayMs, reference);
                check(isqlCopy, "isql");
            };
            // Pair 0 runs the tool first, pair 1 isql. Both lambdas store their result outside, so
            // the recording below does not depend on the order.
            runInTurn(pair, timedTool, timedIsql);
            const double n = static_cast<double>(r.statements);
            d.tool.push_back(tool.first.seconds);
            d.isql.push_back(isql.first.seconds);
            d.ratio.push_back(tool.first.seconds / isql.first.seconds);
            // 108 replies for 100 statements give 1.08.
            d.toolReplies.push_back(static_cast<double>(tool.second) / n);
            d.isqlReplies.push_back(static_cast<double>(isql.second) / n);
            // The pair number counts from 0 here and from 1 in the progress line. The closing
            // commas leave three columns empty.
            m_csv << cell.rows << ',' << cell.tables << ",link-" << delayMs << "ms," << pair
                  << ",tool," << tool.first.seconds << ',' << tool.first.cpuSeconds << ','
                  << tool.first.maxRssKb << ",,,\n";
            m_csv << cell.rows << ',' << cell.tables << ",link-" << delayMs << "ms," << pair
                  << ",isql," << isql.first.seconds << ',' << isql.first.cpuSeconds << ','
                  << isql.first.maxRssKb << ",,,\n";
            // Keeps the finished pairs in the file should a later one throw.
            m_csv.flush();
            std::printf(
                "  %d ms pair %d: tool %.3f s (%lld replies), isql %.3f s (%lld replies), "
                "ratio %.3f\n",
                delayMs, pair + 1, tool.first.seconds, tool.second, isql.first.seconds, isql.second,
                tool.first.seconds / isql.first.seconds);
            std::fflush(stdout);
        }
        r.delays.push_back(std::move(d));
    }
    r.measured = true;
    return r;
}

}  // namespace bench
