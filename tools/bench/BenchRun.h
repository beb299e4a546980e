#pragma once

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tools/bench/BatchSection.h"
#include "tools/bench/BenchOptions.h"
#include "tools/bench/ChainSection.h"
#include "tools/bench/ChildProcess.h"
#include "tools/bench/LinkRun.h"
#include "tools/bench/LinkServer.h"
#include "tools/bench/RunSpeeds.h"
#include "tools/bench/StartupMeasurement.h"
#include "tools/bench/WindowCell.h"
#include "tools/bench/gen/BenchDatabase.h"

namespace bench {

// One mode (normal or merge) of one cell: the figures of every timed pair.
struct ModeResult {
    std::string mode;
    // tool and isql: each program's own run; toolRead and isqlRead: the full read of every
    // changed table right after it, which pays for the old record versions the run left; ratio:
    // the two together, tool over isql.
    std::vector<double> tool, isql, toolRead, isqlRead, ratio, cpuRatio, update, toolRss, isqlRss;
    // Which runs fell in the slower of two speeds, and the pairs judged: those whose two runs
    // share a speed (all of them when none do).
    RunSpeeds toolSpeeds, isqlSpeeds;
    std::vector<std::size_t> judged;
    std::size_t changedTables = 0;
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

// All a run found, for the report.
struct BenchResults {
    std::vector<CellResult> cells;
    StartupResult startup;
    WindowResult window;
    double totalSeconds = 0;
    std::string loadBefore;               // the machine's load average as the run began
    double passwordCheck = std::nan("");  // seconds the merge password check alone took
    LinkResult link;
    BatchResult batch;
    ChainResult chain;
};

// Whether two digests agree; if not, `difference` says where first.
bool sameDigest(const std::vector<TableDigest>& a, const std::vector<TableDigest>& b,
                std::string& difference);

// The benchmark's run: for each cell a generated database, and for each mode on it an untimed
// first run of the tool and of isql, then the timed pairs, each checked against the first run;
// then the start-up. Its scratch files and every run's figures (runs.csv) go under the work
// folder.
class BenchRun {
public:
    explicit BenchRun(BenchOptions options);

    BenchResults runAll();
    // The folder of the run's scratch files and logs.
    std::filesystem::path runFolder() const { return m_runDir; }

private:
    struct GeneratedDatabase {
        std::filesystem::path path;
        std::string generatorReport;  // the generator's own line, with the time it took
    };
    struct ToolRun {
        Finished f;
        double updateSeconds = 0;
        std::size_t statements = 0;
        long repaints = 0;
        std::string notices;
    };

    GeneratedDatabase generated(const Cell& cell, const Shape& shape);
    std::vector<TableDigest> digest(const std::filesystem::path& db, const std::string& oldCode,
                                    const std::string& newCode);
    ModeResult runMode(const Cell& cell, const std::filesystem::path& db, const std::string& mode);
    ToolRun runTool(const std::filesystem::path& source, const std::string& oldCode,
                    const std::string& newCode, bool merge, const std::filesystem::path& script);
    Finished runIsql(const std::filesystem::path& source, const std::filesystem::path& script,
                     bool errorsExpected);
    // The timed full read of the tables `script` names, on the copy a run has just left.
    Finished readAll(const std::filesystem::path& copy, const std::filesystem::path& script);
    // The link section (LinkRun.cpp).
    LinkResult runLink();
    // The batch section (BatchSection.cpp): its cells share one private server, started for
    // the first that goes over the link.
    BatchResult runBatch();
    // The chain section (ChainSection.cpp).
    ChainResult runChain();
    BatchCellResult runBatchCell(const Cell& cell, std::unique_ptr<LinkServer>& server,
                                 bool batchedAvailable);

    BenchOptions m_o;
    std::filesystem::path m_bin, m_genDir, m_runDir, m_configDir;
    std::ofstream m_csv;
};

}  // namespace bench
