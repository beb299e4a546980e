/*
 * Checks the arithmetic and the wording behind a benchmark that renumbers many vendor codes in one
 * batch. The mapping text is generated, parsed and planned, and the outcome is counted against
 * independent figures. The report tests build results by hand, through cell(), and look for the
 * ratios and verdicts in the text that comes out. 400 vendors, 20 swapped pairs and 420 requests
 * recur in the mapping test, in cell() and in the expected rows, so they have to change together.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/bench/BatchMapping.h"
#include "tools/bench/BatchSection.h"
#include "tools/bench/ReportSection.h"
#include "vendor_code/BatchPlan.h"
#include "vendor_code/Mapping.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// The letter and five zero-padded digits: 42 gives V00042. With the closing NUL that takes seven
// of the eight bytes.
std::string vendor(int n) {
    char code[8];
    std::snprintf(code, sizeof code, "V%05d", n);
    return code;
}

// The section's mapping is what the request describes once the tool has read it: every vendor
// of the generated database once, 360 to codes no vendor has, 20 pairs swapped; and it plans
// into 420 single requests, all in normal mode.
TEST(BatchMapping, RenumbersEveryVendorWithTwentySwappedPairs) {
    const std::vector<vendor_code::MappingPair> pairs =
        vendor_code::parseMapping(bench::renumberingMapping(400));
    // Fatal, unlike the checks below, since the counts that follow mean nothing for a mapping of
    // another size.
    ASSERT_EQ(pairs.size(), 400u);

    std::map<std::string, std::string> to;
    std::set<std::string> vendors;
    for (int n = 1; n <= 400; ++n) vendors.insert(vendor(n));
    for (const vendor_code::MappingPair& p : pairs) {
        EXPECT_TRUE(vendors.count(p.oldCode)) << p.oldCode;
        // A repeated old code overwrites its earlier entry, which leaves fewer than 400 keys; the
        // size check after the loop catches it that way.
        to[p.oldCode] = p.newCode;
    }
    EXPECT_EQ(to.size(), 400u) << "an old code listed twice";
    int fresh = 0, swapped = 0;
    std::set<std::string> freshCodes;
    for (const auto& [from, into] : to) {
        // A new code that is itself a vendor's can only be free if that vendor moves too, so it
        // must belong to a swap: the partner has to map straight back.
        if (vendors.count(into)) {
            EXPECT_EQ(to[into], from)
                << from << " goes to " << into << ", which does not come back";
            // Counted from both ends, so 20 pairs come to 40 here, and 360 + 40 accounts for all
            // 400 vendors.
            ++swapped;
        } else {
            freshCodes.insert(into);
            ++fresh;
        }
    }
    EXPECT_EQ(fresh, 360);
    // The counter goes up for each vendor but the set keeps distinct codes, so the two differ as
    // soon as two vendors share a target.
    EXPECT_EQ(freshCodes.size(), 360u) << "two vendors onto one fresh code would be a merge";
    EXPECT_EQ(swapped, 40);
    EXPECT_EQ(vendor_code::cyclesIn(pairs), 20u);

    // The codes the section checks its reference by are those the mapping moves.
    EXPECT_EQ(to[bench::kRenumberedVendor], bench::kRenumberedTo);
    EXPECT_EQ(to[bench::kSwappedVendor], bench::kSwappedWith);
    EXPECT_EQ(to[bench::kSwappedWith], bench::kSwappedVendor);

    // One temporary code for each swapped pair. Neither code of a pair is free, so one vendor has
    // to be parked while the other moves.
    std::vector<std::string> temporary;
    for (int i = 0; i < 20; ++i) temporary.push_back("~Q" + std::to_string(i));
    const vendor_code::Plan plan = vendor_code::makePlan(pairs, vendors, temporary, true, true);
    // 360 plain renames take one step each and 20 swaps take three each (park, move the partner,
    // move back from the temporary code): 360 + 60 = 420.
    EXPECT_EQ(plan.steps.size(), 420u);
    EXPECT_EQ(bench::renumbering(400).requests(), 420);
    for (const vendor_code::PlanStep& step : plan.steps)
        EXPECT_EQ(step.mode, vendor_code::TVendorCodeMode::Normal)
            << step.oldCode << " to " << step.newCode;
}

// Pins the smallest size accepted. Twenty vendors give one swapped pair, which uses two of them
// and leaves 18 to rename; 400 vendors give 20 pairs and 360 renames in the same proportion.
TEST(BatchMapping, RefusesTooFewVendorsForASwap) {
    EXPECT_THROW(bench::renumbering(19), std::runtime_error);
    EXPECT_EQ(bench::renumbering(20).swappedPairs, 1);
    EXPECT_EQ(bench::renumbering(20).renamed, 18);
}

// A section run alone replaces its own part of the report and nothing else.
TEST(BatchSectionReport, ReplacesOnlyItsOwnPart) {
    // The section brings its own blank line in front and ends in one line break. The blank line
    // before whatever follows belongs to the report, so the expected texts add it separately.
    const std::string section = "\n## Many codes at once\n\nNEW\n";
    struct Case {
        const char* name;
        std::string report;
        std::string expected;
    };
    // The old part runs from its heading to the next heading of the same level or to the closing
    // line, whichever follows it; a report that lacks the section gets it before the closing line,
    // or at the end.
    const Case cases[] = {
        {"added before the closing line",
         "# B\n\n## Where time goes\n\nx\n\nEvery run's figures are in runs.csv.\n",
         "# B\n\n## Where time goes\n\nx\n" + section + "\nEvery run's figures are in runs.csv.\n"},
        {"replaced where it stands, the next section kept",
         "# B\n\n## Many codes at once\n\nOLD\nOLD\n\n## Later\n\ny\n",
         "# B\n" + section + "\n## Later\n\ny\n"},
        {"replaced before the closing line",
         "# B\n\n## Many codes at once\n\nOLD\n\nEvery run's figures are in runs.csv.\n",
         "# B\n" + section + "\nEvery run's figures are in runs.csv.\n"},
        {"added at the end of a report without a closing line", "# B\n", "# B\n" + section},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bench::withSection(c.report, section), c.expected) << c.name;
}

// Builds one measured database size for the report tests. An empty sample stands for a size that
// was not timed over the link.
bench::BatchCellResult cell(bench::Cell size, double baseline, std::vector<double> batched,
                            std::vector<double> sample, std::vector<double> batchedLink) {
    bench::BatchCellResult c;
    c.cell = size;
    c.renumbering = bench::renumbering(400);
    c.requests = 420;
    c.baselineEmbedded = baseline;
    c.batchedEmbedded = std::move(batched);
    // Has to be read before the next line moves the sample away.
    c.link = !sample.empty();
    c.sampleSeconds = std::move(sample);
    c.sampleReplies = 400;
    c.batchedLink = std::move(batchedLink);
    return c;
}

// The targets are judged on the request's database only, against the baseline over the link
// computed from the sampled requests, and the table says it is computed.
TEST(BatchSectionReport, JudgesTheTargetsOnTheTargetDatabaseOnly) {
    bench::BatchResult batch;
    batch.measured = true;
    batch.runs = 3;
    batch.sample = 3;
    batch.delayMs = 20;
    // The timings are out of order on purpose of the check: the medians 20, 16 and 100 are not all
    // first or last in their lists, so taking a fixed position would give other ratios.
    batch.cells = {cell({200000, 200}, 120, {10, 30, 20}, {16, 17, 15}, {100, 200, 90}),
                   cell({2000000, 200}, 300, {100, 100, 100}, {}, {})};
    // The median of 16, 17 and 15 seconds is 16, times 420 requests: 6720 seconds.
    EXPECT_DOUBLE_EQ(bench::computedLinkBaseline(batch.cells[0]), 16 * 420);
    const std::string md = bench::batchSection(bench::BenchOptions{}, batch);
    // 20 / 120 held; 100 / 6720 held; the larger database has no target.
    EXPECT_THAT(md, HasSubstr("| 200000 | 200 | embedded | 420 | 120.0 | measured, one run | 20.0 "
                              "| 0.1667 | ≤ 0.20 | held |"));
    EXPECT_THAT(md, HasSubstr("| 200000 | 200 | 20 ms one way | 420 | 6720.0 | **computed**: 420 × "
                              "16.00 s, the median of 3 single requests timed at 20 ms"));
    EXPECT_THAT(md, HasSubstr("| 100.0 | 0.0149 | ≤ 0.02 | held |"));
    EXPECT_THAT(md, HasSubstr("| 2000000 | 200 | embedded | 420 | 300.0 | measured, one run | "
                              "100.0 | 0.3333 | no target | |"));
    EXPECT_THAT(md, HasSubstr("embedded engine only"));

    // Only the batched times change, so the baselines stay at 120 and 6720: 30 / 120 = 0.25 and
    // 150 / 6720 = 0.0223, each just over its target.
    batch.cells[0].batchedEmbedded = {30, 30, 30};
    batch.cells[0].batchedLink = {150, 150, 150};
    const std::string missed = bench::batchSection(bench::BenchOptions{}, batch);
    EXPECT_THAT(missed, HasSubstr("| 0.2500 | ≤ 0.20 | **missed** |"));
    EXPECT_THAT(missed, HasSubstr("| 0.0223 | ≤ 0.02 | **missed** |"));
    // Searches the whole text, so the larger database must not be given a verdict either.
    EXPECT_THAT(missed, Not(HasSubstr("held")));
}

// Baselines exist but both batched lists are empty, so there is no median to divide. The row must
// say so and keep its target, and the reason in batchedMissing must reach the reader.
TEST(BatchSectionReport, WithoutTheBatchedProgramNothingIsHeld) {
    bench::BatchResult batch;
    batch.measured = true;
    batch.runs = 3;
    batch.sample = 3;
    batch.delayMs = 20;
    batch.batchedMissing = "build/bin/quorlan-batch is not built";
    batch.cells = {cell({200000, 200}, 120, {}, {16, 17, 15}, {})};
    const std::string md = bench::batchSection(bench::BenchOptions{}, batch);
    EXPECT_THAT(md,
                HasSubstr("The batched program was not run: build/bin/quorlan-batch is not built"));
    EXPECT_THAT(md, HasSubstr("| not measured |  | ≤ 0.20 | not measured |"));
    EXPECT_THAT(md, Not(HasSubstr("held")));
}

}  // namespace
