#include <gtest/gtest.h>

#include <vector>

#include "tools/bench/RunSpeeds.h"

namespace {

// Which runs of a cell count as slow: two groups only where a real step parts them.
TEST(RunSpeeds, TwoGroupsOnlyWhereAStepPartsThem) {
    struct Case {
        const char* name;
        std::vector<double> seconds;
        std::vector<bool> slow;
    };
    const Case cases[] = {
        {"one speed with a few per cent of spread",
         {3.06, 3.10, 3.02, 3.15, 3.08},
         {0, 0, 0, 0, 0}},
        {"two speeds, mixed in time", {3.06, 4.15, 3.04, 4.30, 4.10, 3.09}, {0, 1, 0, 1, 1, 0}},
        {"the widest step parts them", {1.0, 1.2, 1.6, 1.61}, {0, 0, 1, 1}},
        {"a lone slow outlier", {2.0, 2.02, 2.9, 1.98}, {0, 0, 1, 0}},
        {"a single run", {3.0}, {0}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        const bench::RunSpeeds speeds = bench::runSpeeds(c.seconds);
        EXPECT_EQ(speeds.slow, c.slow) << c.name;
        bool anySlow = false;
        for (bool s : c.slow) anySlow = anySlow || s;
        EXPECT_EQ(speeds.split, anySlow) << c.name;
    }
}

TEST(RunSpeeds, PairsAreJudgedWhereBothRunsShareASpeed) {
    const bench::RunSpeeds tool = bench::runSpeeds({3.0, 4.2, 3.1, 4.1, 3.05});
    const bench::RunSpeeds isql = bench::runSpeeds({4.1, 4.2, 3.0, 3.1, 3.02});
    EXPECT_EQ(bench::sameSpeedPairs(tool, isql), (std::vector<std::size_t>{1, 2, 4}));
    // A program whose runs are all one speed shares it with the other's fast runs only.
    const bench::RunSpeeds steady = bench::runSpeeds({3.2, 3.3, 3.25, 3.2, 3.3});
    EXPECT_EQ(bench::sameSpeedPairs(steady, isql), (std::vector<std::size_t>{2, 3, 4}));
}

}  // namespace
