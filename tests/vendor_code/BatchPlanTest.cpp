#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "db/DbError.h"
#include "journal/Journal.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/BatchPlan.h"
#include "vendor_code/Mapping.h"
#include "vendor_code/stand_in/RecordingGauge.h"

using stand_in::RecordingGauge;
using test_support::Snapshot;
using test_support::TempDir;
using test_support::TestDatabase;
using testing::ElementsAre;
using vendor_code::Plan;
using vendor_code::PlanStep;
using vendor_code::TVendorCodeMode;

namespace {

// "old>new", " merge" after a merge step, steps joined by "; ".
std::string stepsOf(const Plan& plan) {
    std::string text;
    for (const PlanStep& s : plan.steps) {
        if (!text.empty()) text += "; ";
        text += s.oldCode + ">" + s.newCode + (s.mode == TVendorCodeMode::Merge ? " merge" : "");
    }
    return text;
}

Plan planOf(const std::string& mapping, const std::set<std::string>& provider) {
    const std::vector<vendor_code::MappingPair> pairs = vendor_code::parseMapping(mapping);
    return vendor_code::makePlan(pairs, provider, {"~T1", "~T2"}, false, false);
}

TEST(CodeKey, LeavesOutTrailingBlanksOnly) {
    EXPECT_EQ(vendor_code::codeKey("A  "), "A");
    EXPECT_EQ(vendor_code::codeKey(" A"), " A");
    EXPECT_EQ(vendor_code::codeKey("A\t"), "A\t");
    EXPECT_EQ(vendor_code::codeKey("甲 "), "甲");
    EXPECT_EQ(vendor_code::codeKey("   "), "");
}

struct OrderCase {
    const char* name;
    const char* mapping;
    std::set<std::string> provider;  // PROVIDER's codes before the plan
    const char* steps;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class PlanOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(PlanOrder, MovesEveryCodeAwayBeforeAnotherComesOntoIt) {
    EXPECT_EQ(stepsOf(planOf(GetParam().mapping, GetParam().provider)), GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanOrder,
    testing::Values(
        OrderCase{"Independent", "B,Y\nA,X\n", {"A", "B"}, "B>Y; A>X"},
        OrderCase{"Chain", "A,B\nB,C\n", {"A", "B"}, "B>C; A>B"},
        OrderCase{"LongChain", "A,B\nB,C\nC,D\n", {"A", "B", "C"}, "C>D; B>C; A>B"},
        OrderCase{"ChainInItsOwnOrder", "C,D\nB,C\nA,B\n", {"A", "B", "C"}, "C>D; B>C; A>B"},
        OrderCase{"ChainAsTheServerComparesCodes", "A,\"B \"\nB,C\n", {"A", "B"}, "B>C; A>B "},
        OrderCase{"Swap", "A,B\nB,A\n", {"A", "B"}, "A>~T1; B>A; ~T1>B"},
        OrderCase{"ThreeCycle", "A,B\nB,C\nC,A\n", {"A", "B", "C"}, "A>~T1; C>A; B>C; ~T1>B"},
        OrderCase{"CycleBrokenWhereTheFileBeginsIt",
                  "B,C\nC,A\nA,B\n",
                  {"A", "B", "C"},
                  "B>~T1; A>B; C>A; ~T1>C"},
        OrderCase{"TwoCycles",
                  "A,B\nC,D\nB,A\nD,C\n",
                  {"A", "B", "C", "D"},
                  "A>~T1; B>A; ~T1>B; C>~T2; D>C; ~T2>D"},
        OrderCase{"TwoOntoOne", "A,C\nB,C\n", {"A", "B"}, "A>C; B>C merge"},
        OrderCase{"OntoAVendorThatStays", "A,C\n", {"A", "C"}, "A>C merge"},
        // A merge leaves B in PROVIDER: X onto B is a merge too.
        OrderCase{"MergedAwayThenOntoAgain", "X,B\nB,C\n", {"X", "B", "C"}, "B>C merge; X>B merge"},
        OrderCase{"RenamedAwayThenOntoAgain", "X,B\nB,C\n", {"X", "B"}, "B>C; X>B"},
        // D comes first in the file, but the broken cycle is closed first: D
        // onto A before B would make B onto A a merge, and the move back from
        // the temporary code one as well, which would leave a vendor under
        // the temporary code in PROVIDER.
        OrderCase{
            "CodeOntoACycle", "D,A\nA,B\nB,A\n", {"A", "B", "D"}, "A>~T1; B>A; ~T1>B; D>A merge"},
        OrderCase{"ChainIntoACycle",
                  "E,D\nD,A\nA,B\nB,A\n",
                  {"A", "B", "D", "E"},
                  "A>~T1; B>A; ~T1>B; D>A merge; E>D merge"}),
    [](const testing::TestParamInfo<OrderCase>& p) { return std::string(p.param.name); });

TEST(PlanSteps, SayTheirLineAndWhichAreTemporaryMoves) {
    const Plan plan = vendor_code::makePlan(vendor_code::parseMapping("# swap\nA,B\nC,D\nB,A\n"),
                                            {"A", "B", "C"}, {"~T1"}, true, false);
    ASSERT_EQ(plan.steps.size(), 4u);
    EXPECT_EQ(stepsOf(plan), "A>~T1; B>A; ~T1>B; C>D");
    std::vector<int> lines;
    std::vector<bool> temporary;
    for (const PlanStep& s : plan.steps) {
        lines.push_back(s.line);
        temporary.push_back(s.temporary);
    }
    EXPECT_THAT(lines, ElementsAre(2, 4, 2, 3));
    EXPECT_THAT(temporary, ElementsAre(true, false, true, false));
    EXPECT_THAT(plan.temporaryCodes, ElementsAre("~T1"));
    const vendor_code::TVendorCodeRequest request = plan.request(2);
    EXPECT_EQ(request.OldCode, "~T1");
    EXPECT_EQ(request.NewCode, "B");
    EXPECT_EQ(request.Mode, TVendorCodeMode::Normal);
    EXPECT_TRUE(request.ChangeAccountAttribution);
    EXPECT_FALSE(request.ChangeCenterVendor);
}

TEST(PlanSteps, TemporaryCodesAreListedInTheOrderTheStepsUseThem) {
    const Plan plan = vendor_code::makePlan(vendor_code::parseMapping("C,D\nA,B\nD,C\nB,A\n"),
                                            {"A", "B", "C", "D"}, {"~T1", "~T2"}, false, false);
    EXPECT_EQ(stepsOf(plan), "C>~T1; D>C; ~T1>D; A>~T2; B>A; ~T2>B");
    EXPECT_THAT(plan.temporaryCodes, ElementsAre("~T1", "~T2"));
    EXPECT_EQ(vendor_code::cyclesIn(vendor_code::parseMapping("C,D\nA,B\nD,C\nB,A\nE,A\n")), 2u);
}

TEST(PlanMerges, AreRefusedWholeUnlessAllowed) {
    const Plan plan = planOf("A,C\nB,C\nE,F\nG,H\n", {"A", "B", "E", "G", "H"});
    try {
        vendor_code::refuseMergesUnlessAllowed(plan, false);
        FAIL() << "not refused";
    } catch (const vendor_code::PlanRefused& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The mapping merges vendors: at these steps a vendor has the new code already, "
                  "and a merge must be allowed.\n"
                  "  Step 2 (line 2), B → C\n"
                  "  Step 4 (line 4), G → H");
    }
    EXPECT_NO_THROW(vendor_code::refuseMergesUnlessAllowed(plan, true));
    EXPECT_NO_THROW(
        vendor_code::refuseMergesUnlessAllowed(planOf("A,B\nB,A\n", {"A", "B"}), false));
}

// A shop of six tables. PRICE holds a unique key: a merge of A onto C
// collides on r1, and PRICE is passed over; UPAY_TOTAL's vendor columns are
// the narrowest (6 characters), so temporary codes are 6 characters long.
const std::vector<std::string> kShop = {
    "CREATE TABLE PROVIDER (K VARCHAR(5), PROVIDER_ID VARCHAR(10) NOT NULL PRIMARY KEY, "
    "PROVIDER_NAME VARCHAR(12), CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO PROVIDER VALUES ('p1', 'A', '甲廠商', 'A')",
    "INSERT INTO PROVIDER VALUES ('p2', 'B', '乙廠商', NULL)",
    "INSERT INTO PROVIDER VALUES ('p3', 'C', '丙廠商', NULL)",
    "CREATE TABLE GOODS (K VARCHAR(5), PROVIDER_ID VARCHAR(10), PROVIDER_IDAC VARCHAR(10))",
    "INSERT INTO GOODS VALUES ('g1', 'A', 'A')",
    "INSERT INTO GOODS VALUES ('g2', 'B', 'B')",
    "INSERT INTO GOODS VALUES ('g3', 'C', 'A')",
    "CREATE TABLE PRICE (K VARCHAR(5), PROVIDER_ID VARCHAR(10) NOT NULL, GOODS_ID VARCHAR(5) NOT "
    "NULL, CONSTRAINT UQ_PRICE UNIQUE (PROVIDER_ID, GOODS_ID))",
    "INSERT INTO PRICE VALUES ('r1', 'A', 'g1')",
    "INSERT INTO PRICE VALUES ('r2', 'C', 'g1')",
    "INSERT INTO PRICE VALUES ('r3', 'B', 'g2')",
    "CREATE TABLE UPAY_TOTAL (K VARCHAR(5), PROVIDER_ID VARCHAR(6), CENTER_PROVIDERID "
    "VARCHAR(6))",
    "INSERT INTO UPAY_TOTAL VALUES ('t1', 'A', 'B')",
    "INSERT INTO UPAY_TOTAL VALUES ('t2', 'B', 'A')",
    "CREATE TABLE UPAY_SUB (K VARCHAR(5), CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO UPAY_SUB VALUES ('u1', 'C')",
    "CREATE TABLE UPAY_SUB_TEMP (K VARCHAR(5), CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO UPAY_SUB_TEMP VALUES ('v1', 'A')",
};

// PROVIDER the last table with PROVIDER_ID: with names delivered unpadded,
// the row a merge's rename pass leaves current is PROVIDER's, and the
// account pass's entry test passes the whole pass over.
std::vector<std::string> providerListedLast() {
    std::vector<std::string> fixture = kShop;
    fixture.push_back("ALTER TABLE UPAY_TOTAL DROP PROVIDER_ID");
    return fixture;
}

struct RunCase {
    const char* name;
    std::vector<std::string> fixture;
    const char* definitions;
    const char* mapping;
    bool accountAttribution;
    bool centerVendor;
    const char* steps;                    // the plan made on the shop
    Snapshot changes;                     // the vendor columns the run changes, as they end
    std::vector<std::string> passedOver;  // "step:table"
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

using test_support::plus;
using test_support::setting;

class PlanRun : public testing::TestWithParam<RunCase> {};

// The plan made on the shop and run one request at a time leaves every
// vendor column as the mapping says, in the window's own meaning.
TEST_P(PlanRun, LeavesTheVendorColumnsAsTheMappingSays) {
    const RunCase& c = GetParam();
    TestDatabase database(c.fixture);
    const Snapshot before = database.vendorSnapshot();
    auto tool = database.open(c.definitions);
    const std::vector<vendor_code::MappingPair> pairs = vendor_code::parseMapping(c.mapping);
    vendor_code::checkMappingAgainst(*tool, pairs);
    const Plan plan = vendor_code::planFor(*tool, pairs, c.accountAttribution, c.centerVendor);
    EXPECT_EQ(stepsOf(plan), c.steps);

    RecordingGauge gauge;
    std::vector<std::size_t> done;
    const std::vector<vendor_code::PassedOver> skipped = vendor_code::runOneByOne(
        *tool, plan, gauge, nullptr, [&](std::size_t step) { done.push_back(step); });
    EXPECT_EQ(done.size(), plan.steps.size());
    std::vector<std::string> passedOver;
    for (const vendor_code::PassedOver& p : skipped) {
        for (const vendor_code::SkippedTable& t : p.tables)
            passedOver.push_back(std::to_string(p.step) + ":" + t.name);
    }
    EXPECT_EQ(passedOver, c.passedOver);
    test_support::expectRows(test_support::with(before, c.changes), database.vendorSnapshot(),
                             c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanRun,
    testing::Values(
        RunCase{"Chain",
                kShop,
                "",
                "A,B\nB,D\n",
                false,
                false,
                "B>D; A>B",
                plus(setting("PROVIDER_ID", "B",
                             {"PROVIDER p1", "GOODS g1", "PRICE r1", "UPAY_TOTAL t1"}),
                     setting("PROVIDER_ID", "D",
                             {"PROVIDER p2", "GOODS g2", "PRICE r3", "UPAY_TOTAL t2"})),
                {}},
        RunCase{"Swap",
                kShop,
                "",
                "A,B\nB,A\n",
                false,
                false,
                "A>~Q0000; B>A; ~Q0000>B",
                plus(setting("PROVIDER_ID", "B",
                             {"PROVIDER p1", "GOODS g1", "PRICE r1", "UPAY_TOTAL t1"}),
                     setting("PROVIDER_ID", "A",
                             {"PROVIDER p2", "GOODS g2", "PRICE r3", "UPAY_TOTAL t2"})),
                {}},
        RunCase{"ThreeCycle",
                kShop,
                "",
                "A,B\nB,C\nC,A\n",
                false,
                false,
                "A>~Q0000; C>A; B>C; ~Q0000>B",
                plus(plus(setting("PROVIDER_ID", "B",
                                  {"PROVIDER p1", "GOODS g1", "PRICE r1", "UPAY_TOTAL t1"}),
                          setting("PROVIDER_ID", "C",
                                  {"PROVIDER p2", "GOODS g2", "PRICE r3", "UPAY_TOTAL t2"})),
                     setting("PROVIDER_ID", "A", {"PROVIDER p3", "GOODS g3", "PRICE r2"})),
                {}},
        // The account pass sets PROVIDER_IDAC only where PROVIDER_ID holds
        // the new code: g3's stays A. The center pass moves every center
        // code, the temporary one too.
        RunCase{"SwapWithBothOptions",
                kShop,
                "",
                "A,B\nB,A\n",
                true,
                true,
                "A>~Q0000; B>A; ~Q0000>B",
                plus(plus(setting("PROVIDER_ID", "B",
                                  {"PROVIDER p1", "GOODS g1", "PRICE r1", "UPAY_TOTAL t1"}),
                          setting("PROVIDER_ID", "A",
                                  {"PROVIDER p2", "GOODS g2", "PRICE r3", "UPAY_TOTAL t2"})),
                     plus(plus(setting("PROVIDER_IDAC", "B", {"GOODS g1"}),
                               setting("PROVIDER_IDAC", "A", {"GOODS g2"})),
                          plus(setting("CENTER_PROVIDERID", "B",
                                       {"PROVIDER p1", "UPAY_TOTAL t2", "UPAY_SUB_TEMP v1"}),
                               setting("CENTER_PROVIDERID", "A", {"UPAY_TOTAL t1"})))),
                {}},
        // Both merge onto C; A's collides in PRICE, which is passed over.
        // PROVIDER keeps every vendor.
        RunCase{"TwoMergedOntoOne",
                kShop,
                "",
                "A,C\nB,C\n",
                false,
                false,
                "A>C merge; B>C merge",
                setting("PROVIDER_ID", "C",
                        {"GOODS g1", "GOODS g2", "PRICE r3", "UPAY_TOTAL t1", "UPAY_TOTAL t2"}),
                {"0:PRICE"}},
        // B merged onto C stays in PROVIDER, so A onto B is a merge as well.
        RunCase{"MergedAwayThenOntoAgain",
                kShop,
                "",
                "A,B\nB,C\n",
                false,
                false,
                "B>C merge; A>B merge",
                plus(setting("PROVIDER_ID", "C", {"GOODS g2", "PRICE r3", "UPAY_TOTAL t2"}),
                     setting("PROVIDER_ID", "B", {"GOODS g1", "PRICE r1", "UPAY_TOTAL t1"})),
                {}},
        RunCase{"MergeAndRenameWithPaddedNames",
                providerListedLast(),
                "",
                "A,C\nB,D\n",
                true,
                false,
                "A>C merge; B>D",
                plus(plus(setting("PROVIDER_ID", "C", {"GOODS g1"}),
                          setting("PROVIDER_IDAC", "C", {"GOODS g1", "GOODS g3"})),
                     plus(setting("PROVIDER_ID", "D", {"PROVIDER p2", "GOODS g2", "PRICE r3"}),
                          setting("PROVIDER_IDAC", "D", {"GOODS g2"}))),
                {"0:PRICE"}},
        // Unpadded names and PROVIDER listed last: the merge step's account
        // pass is passed over whole, the rename's is not.
        RunCase{"MergeAndRenameWithTrimmedNamesProviderLast",
                providerListedLast(),
                "Trim Char=True\n",
                "A,C\nB,D\n",
                true,
                false,
                "A>C merge; B>D",
                plus(setting("PROVIDER_ID", "C", {"GOODS g1"}),
                     plus(setting("PROVIDER_ID", "D", {"PROVIDER p2", "GOODS g2", "PRICE r3"}),
                          setting("PROVIDER_IDAC", "D", {"GOODS g2"}))),
                {"0:PRICE"}}),
    [](const testing::TestParamInfo<RunCase>& p) { return std::string(p.param.name); });

// The plan's modes are a prediction: a vendor added between planning and
// running makes the step a merge, and the plan stops there, that step
// undone, the steps before it done.
TEST(PlanRunStops, WhereAStepsModeIsNotThePlannedOne) {
    TestDatabase database(kShop);
    auto tool = database.open();
    const Plan plan =
        vendor_code::planFor(*tool, vendor_code::parseMapping("B,X\nA,D\n"), false, false);
    ASSERT_EQ(stepsOf(plan), "B>X; A>D");
    database.run("INSERT INTO PROVIDER VALUES ('p4', 'D', '丁廠商', NULL)");
    const Snapshot before = database.vendorSnapshot();
    RecordingGauge gauge;
    try {
        vendor_code::runOneByOne(*tool, plan, gauge, nullptr);
        FAIL() << "ran";
    } catch (const db::DbError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Step 2 (line 2), A → D, would run in merge mode, not in the normal mode "
                  "planned: PROVIDER has vendor D now. The database changed after the plan was "
                  "made; the plan stopped before this step changed anything.");
    }
    test_support::expectRows(
        test_support::with(
            before,
            setting("PROVIDER_ID", "X", {"PROVIDER p2", "GOODS g2", "PRICE r3", "UPAY_TOTAL t2"})),
        database.vendorSnapshot(), "stopped at step 2");
}

// Each step is a run of its own in the journal, as an update of the window
// is, with the request the window would have made.
TEST(PlanRunJournal, RecordsEachStepAsTheWindowRecordsAnUpdate) {
    TestDatabase database(kShop);
    TempDir home;
    journal::Journal journal(home.file("journal.sqlite"));
    auto tool = database.open();
    const Plan plan =
        vendor_code::planFor(*tool, vendor_code::parseMapping("A,B\nB,A\nC,B\n"), true, false);
    ASSERT_EQ(stepsOf(plan), "A>~Q0000; B>A; ~Q0000>B; C>B merge");
    RecordingGauge gauge;
    vendor_code::runOneByOne(*tool, plan, gauge, &journal);

    std::vector<std::string> runs;
    for (const journal::Run& run : journal.runs()) {
        runs.push_back(run.request.oldCode + ">" + run.request.newCode + " " +
                       journal::modeText(run.request) + " " +
                       std::string(journal::stateKey(run.state)));
    }
    EXPECT_THAT(
        runs,
        ElementsAre("C>B 合併，帳款歸屬異動 finished", "~Q0000>B 一般，帳款歸屬異動 finished",
                    "B>A 一般，帳款歸屬異動 finished", "A>~Q0000 一般，帳款歸屬異動 finished"));
}

}  // namespace
