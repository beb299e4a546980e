#pragma once

#include <cstddef>
#include <vector>

namespace bench {

// The same statements on a fresh copy of the same database sometimes run in one of two speeds,
// for either program alike (the 10-million-row cell: about 3.1 s or 4.1 to 4.3 s, with CPU time
// equal to the elapsed time). A pair whose two runs fell in different speeds measures the
// machine, not the programs; a cell is judged on the pairs whose runs share a speed.
struct RunSpeeds {
    // For each run of one program, in order: whether it is in the slower group.
    std::vector<bool> slow;
    // Whether the runs fell into two groups at all, and the time that parts them (the fastest
    // slow run).
    bool split = false;
    double slowFrom = 0;
};

// Runs are two groups when, sorted, some neighbouring two are further apart than `gap` (as a
// share of the faster); the widest such step parts them. Spreads of a few per cent stay one
// group; a lone slow outlier is a group of one.
RunSpeeds runSpeeds(const std::vector<double>& seconds, double gap = 0.15);

// The pairs (by index) whose two runs are in the same group.
std::vector<std::size_t> sameSpeedPairs(const RunSpeeds& a, const RunSpeeds& b);

}  // namespace bench
