#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench {

// The middle figure of a run's measurements (the mean of the two middle ones for an even count);
// NaN for none, which the reports print as such rather than as a made-up zero.
inline double median(std::vector<double> values) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace bench
