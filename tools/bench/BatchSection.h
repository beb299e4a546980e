#pragma once

#include <string>
#include <vector>

#include "tools/bench/BatchMapping.h"
#include "tools/bench/BenchOptions.h"

namespace bench {

// One database of the batch section: the plan one request at a time against quorlan-batch.
struct BatchCellResult {
    Cell cell;
    std::string generatorReport;
    Renumbering renumbering;
    std::size_t requests = 0;             // the plan's single requests, as the reference ran them
    double referenceSeconds = 0;          // the reference's presses of OK together (untimed figure)
    double baselineEmbedded = 0;          // the requests' procedure time, one run
    std::vector<double> batchedEmbedded;  // whole processes, each run
    // Over the link, when measured: the sampled single requests' procedure times, the proxy's
    // count of replies over the sample's whole process, and the batched runs.
    bool link = false;
    std::vector<double> sampleSeconds;
    long long sampleReplies = 0;
    std::vector<double> batchedLink;
};

struct BatchResult {
    bool measured = false;
    // Why quorlan-batch was not run; empty when it was.
    std::string batchedMissing;
    int runs = 0;
    int sample = 0;
    int delayMs = 0;
    std::string when, loadBefore, loadAfter;
    std::vector<BatchCellResult> cells;
};

// The cell whose figures the targets are judged at, and the targets.
inline constexpr Cell kBatchTargetCell = {200000, 200};
inline constexpr double kBatchEmbeddedTarget = 0.20;
inline constexpr double kBatchLinkTarget = 0.02;

// The baseline over the link, computed: the median sampled request times the plan's requests.
double computedLinkBaseline(const BatchCellResult& c);

// The report's section, with its own heading.
std::string batchSection(const BenchOptions& options, const BatchResult& batch);

}  // namespace bench
