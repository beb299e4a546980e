#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// One one-way delay of the link section: the figures of every timed pair.
struct LinkDelayResult {
    int delayMs = 0;
    std::vector<double> tool, isql, ratio;
    // The server's replies as the proxy counted them, per statement the tool ran.
    std::vector<double> toolReplies, isqlReplies;
};

// The update procedure and isql against a real server through the delay proxy.
struct LinkResult {
    bool measured = false;
    long long rows = 0;
    int tables = 0;
    int pairs = 0;
    std::size_t statements = 0;
    std::string generatorReport;
    std::vector<LinkDelayResult> delays;
};

struct BenchOptions;

// The report's link table, with its targets, and the account of the round trips behind it.
std::string linkSection(const BenchOptions& options, const LinkResult& link);
std::string whereTimeGoes();

}  // namespace bench
