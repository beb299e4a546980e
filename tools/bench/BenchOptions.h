#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BenchDatabase.h"

namespace bench {

// One size of database: its rows and the tables they are spread over.
struct Cell {
    long long rows = 0;
    int tables = 0;
};

// The scaling table the report is about; a run of fewer cells names the ones it left out.
inline const std::vector<Cell> kFullTable = {
    {200000, 200}, {2000000, 200}, {10000000, 200}, {2000000, 50}, {2000000, 800}};

struct BenchOptions {
    std::vector<Cell> cells = kFullTable;
    // The machine's own speed changes in spells of seconds, both programs alike: a pair whose
    // two runs fall in different spells gives a ratio of 0.75 or 1.3, and enough pairs keep a
    // few of those from moving the median.
    int repeat = 21;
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
    // The real window against the stand-in (WindowCell): part of every run unless left out;
    // alone, nothing else runs.
    bool window = true;
    bool windowOnly = false;
    int windowPairs = 7;
    int windowDisplay = 99;
};

extern const char* const kBenchUsage;

// The options of the command line, checked; empty when it asked for the usage.
std::optional<BenchOptions> parseBenchOptions(int argc, char** argv);

}  // namespace bench
