#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/bench/gen/BenchDatabase.h"

namespace bench {

// One size of database: its rows and the tables they are spread over.
struct Cell {
    long long rows = 0;
    int tables = 0;
};

// The scaling table the report is about; a run of fewer cells names the ones it left out.
inline const std::vector<Cell> kFullTable = {
    {200000, 200}, {2000000, 200}, {10000000, 200}, {2000000, 50}, {2000000, 800}};

// The parts of a run: the scaling table and the start-up through the embedded engine; the link
// section through a real server and the delay proxy; many codes at once, batched against one
// request at a time.
enum class Section { Embedded, Window, Link, Batch, Chain };

struct BenchOptions {
    std::vector<Cell> cells = kFullTable;
    // The machine's own speed changes in spells of seconds, both programs alike: a pair whose
    // two runs fall in different spells gives a ratio of 0.75 or 1.3, and enough pairs keep a
    // few of those from moving the median. 15 rather than the 21 of before leaves room for the
    // link section in a full run of about 45 minutes.
    int repeat = 15;
    std::vector<std::string> modes = {"normal", "merge"};
    Shape shape;
    int startupRuns = 20;
    // The engine's background garbage collector (the default policy, "combined") cleans up the
    // old versions a run leaves on a thread of its own, as far as it gets before the process
    // ends; how far that is varies with how the threads meet, and with it the run: the same
    // 10 million-row run of either program took 5.8 to 9.3 s. Cooperative collection (by the
    // statements that meet the old versions) made those runs agree within a few per cent.
    std::string gcPolicy = "cooperative";
    std::filesystem::path work;
    std::filesystem::path report;
    std::string command = "quorlan-bench";
    bool quick = false;
    bool regenerate = false;

    std::vector<Section> sections = {Section::Embedded, Section::Window, Section::Link,
                                     Section::Batch, Section::Chain};
    bool runs(Section s) const {
        for (Section x : sections)
            if (x == s) return true;
        return false;
    }
    // The link section: one database, each delay one way in milliseconds, timed pairs per delay
    // (at 20 ms a pair takes about two and a half minutes), and the port of its private server
    // (the proxy listens on the next one).
    Cell linkCell = {200000, 200};
    std::vector<int> linkDelays = {0, 5, 20};
    int linkPairs = 3;
    int linkPort = 3090;
    // The real window against the stand-in (WindowCell). Its margin is a few per cent and one
    // pair's ratio wanders by ten on a shared machine, so the median needs a good many pairs.
    int windowPairs = 11;
    int windowDisplay = 99;
    // The batch section: its databases, those also measured over the link (there the
    // baseline's sample takes a quarter of a minute a request and a batched run about three
    // minutes at 200,000 rows), the batched program's runs per figure (the baseline runs once:
    // over 400 requests it takes minutes), and the single requests timed over the link for the
    // computed baseline there.
    std::vector<Cell> batchCells = {{200000, 200}, {2000000, 200}};
    std::vector<Cell> batchLinkCells = {{200000, 200}};
    int batchRuns = 3;
    int batchSample = 5;
    // The chain section: how many copies of its database, and the runs per figure.
    Cell chainCell = {200000, 200};
    int chainDatabases = 50;
    int chainRuns = 3;
    bool batchLink(const Cell& c) const {
        for (const Cell& l : batchLinkCells)
            if (l.rows == c.rows && l.tables == c.tables) return true;
        return false;
    }
};

extern const char* const kBenchUsage;

// The options of the command line, checked; empty when it asked for the usage.
std::optional<BenchOptions> parseBenchOptions(int argc, char** argv);

}  // namespace bench
