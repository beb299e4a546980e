#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "vendor_code/stand_in/RecordingGauge.h"

namespace {

using stand_in::RecordingGauge;

// A step on the gauge: a new maximum, or a new value.
struct Step {
    bool max;
    int to;
};
constexpr Step max(int to) { return {true, to}; }
constexpr Step value(int to) { return {false, to}; }

struct Case {
    const char* name;
    int start;
    std::vector<Step> steps;
    std::vector<std::string> repaints;  // "value/max" after each repaint
};

// Failures name the case rather than dump its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RecordingGaugeCases : public testing::TestWithParam<Case> {};

void apply(RecordingGauge& gauge, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        if (s.max) {
            gauge.SetMaxValue(s.to);
        } else {
            gauge.SetValue(s.to);
        }
    }
}

// The tests read whole runs from the history and the benchmark counts repaints with the history
// off: both must see the window's own repaints, no more and no fewer.
TEST_P(RecordingGaugeCases, RepaintsWhereTheWindowsGaugeWould) {
    const Case& c = GetParam();
    RecordingGauge recorded(c.start);
    apply(recorded, c.steps);
    EXPECT_EQ(recorded.history, c.repaints);
    EXPECT_EQ(recorded.repaints, static_cast<long>(c.repaints.size()));

    RecordingGauge counted(c.start);
    counted.keepHistory(false);
    apply(counted, c.steps);
    EXPECT_TRUE(counted.history.empty());
    EXPECT_EQ(counted.repaints, recorded.repaints);
    EXPECT_EQ(counted.Value(), recorded.Value());
    EXPECT_EQ(counted.MaxValue(), recorded.MaxValue());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingGaugeCases,
    testing::Values(
        // The passes' own pattern: a maximum, back to 0, then one table at a time.
        Case{"PassFromTheMiddle",
             50,
             {max(3), value(0), value(1), value(2), value(3)},
             {"3/3", "0/3", "1/3", "2/3", "3/3"}},
        Case{"PassFromZero", 0, {max(3), value(0), value(1)}, {"0/3", "1/3"}},
        Case{"AboveTheMaximumStopsThere", 0, {max(2), value(5), value(7)}, {"0/2", "2/2"}},
        Case{"BelowZeroStopsThere", 4, {value(-3), value(-1)}, {"0/100"}},
        Case{"SameValueNoRepaint", 5, {value(5), value(5)}, {}},
        Case{"SameMaximumStillRepaints", 0, {max(4), max(4)}, {"0/4", "0/4"}},
        Case{"LowerMaximumPullsTheValueDown", 80, {max(10), max(60)}, {"10/10", "10/60"}}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
