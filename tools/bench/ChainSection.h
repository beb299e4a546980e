#pragma once

#include <string>
#include <vector>

#include "tools/bench/BenchOptions.h"

namespace bench {

// A chain's databases: copies of one generated database, the same rename on each, through
// quorlan-batch --databases at once against one database alone.
struct ChainResult {
    bool measured = false;
    std::string batchedMissing;  // why quorlan-batch was not run; empty when it was
    Cell cell;
    int databases = 0;
    int runs = 0;
    int delayMs = 0;
    std::string generatorReport;
    std::string when, loadBefore, loadAfter;
    // Through the delay proxy: one database alone, and the whole chain, each run.
    std::vector<double> singleLink, chainLink;
    std::vector<long> singleLinkRssKb, chainLinkRssKb;
    // Through the server with no delay: each database alone, one after another, and the chain.
    std::vector<double> singlesDirect;
    std::vector<long> singlesDirectRssKb;
    double chainDirect = 0;
    long chainDirectRssKb = 0;
    // The same link and as many databases, each of a few tables: what a store costs with next
    // to no plan, its connection, thread and journal.
    Cell floorCell;
    std::vector<long> floorSingleRssKb, floorChainRssKb;
};

inline constexpr double kChainTimeTarget = 1.5;
inline constexpr double kChainMemoryTarget = 2.0;

// The report's section, with its own heading.
std::string chainSection(const BenchOptions& options, const ChainResult& chain);

}  // namespace bench
