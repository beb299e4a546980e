/*
 * Parts one program's run times at their widest relative jump, marks the runs from there up as
 * slow, and picks the pairs whose two marks agree.
 */
#include "tools/bench/RunSpeeds.h"

#include <algorithm>

namespace bench {

RunSpeeds runSpeeds(const std::vector<double>& seconds, double gap) {
    RunSpeeds speeds;
    speeds.slow.assign(seconds.size(), false);
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    // Starting at gap lets only larger steps count: sorted times of 3.1 and 4.1 give about 0.32,
    // so slowFrom becomes 4.1.
    double widest = gap;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i - 1] <= 0) continue;
        const double step = sorted[i] / sorted[i - 1] - 1;
        if (step > widest) {
            widest = step;
            speeds.split = true;
            speeds.slowFrom = sorted[i];
        }
    }
    if (!speeds.split) return speeds;
    for (std::size_t i = 0; i < seconds.size(); ++i) speeds.slow[i] = seconds[i] >= speeds.slowFrom;
    return speeds;
}

std::vector<std::size_t> sameSpeedPairs(const RunSpeeds& a, const RunSpeeds& b) {
    std::vector<std::size_t> pairs;
    for (std::size_t i = 0; i < std::min(a.slow.size(), b.slow.size()); ++i)
        if (a.slow[i] == b.slow[i]) pairs.push_back(i);
    return pairs;
}

}  // namespace bench
