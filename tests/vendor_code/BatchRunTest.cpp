#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

#include "db/DbError.h"
#include "db/ForwardingAccess.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/BatchRun.h"
#include "vendor_code/Passes.h"
#include "vendor_code/VendorColumnFacts.h"
#include "vendor_code/stand_in/RecordingForm.h"

using stand_in::RecordingGauge;
using test_support::TestDatabase;
using testing::HasSubstr;
using vendor_code::BatchRun;
using vendor_code::CapturedUpdate;
using vendor_code::Plan;
using vendor_code::PlanStep;
using vendor_code::TVendorCodeMode;

namespace {

constexpr TVendorCodeMode kNormal = TVendorCodeMode::Normal;
constexpr TVendorCodeMode kMerge = TVendorCodeMode::Merge;

// A small shop. Its tables' names put PROVIDER last among those with
// PROVIDER_ID (the center tables have only the center vendor code), so that
// with unpadded names a merge's account pass sees PROVIDER as the rename
// pass's last table. B_STOCK holds one row per vendor and goods: merging A
// onto B collides there on goods G1. E_AUDITED's trigger writes a log.
std::vector<std::string> shop() {
    return {
        "CREATE TABLE A_SALE (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8), "
        "PROVIDER_IDAC VARCHAR(8), CENTER_PROVIDERID VARCHAR(8))",
        "CREATE TABLE B_STOCK (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8), "
        "GOODS VARCHAR(8), UNIQUE (PROVIDER_ID, GOODS))",
        "CREATE TABLE C_ACCOUNT (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID CHAR(6), "
        "PROVIDER_IDAC CHAR(6))",
        "CREATE TABLE D_LOG (K INTEGER NOT NULL PRIMARY KEY, NOTE VARCHAR(40))",
        "CREATE TABLE E_AUDITED (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8))",
        "CREATE GENERATOR LOG_K",
        "CREATE TRIGGER E_AUDITED_MOVED FOR E_AUDITED AFTER UPDATE AS BEGIN "
        "INSERT INTO D_LOG VALUES (GEN_ID(LOG_K, 1), OLD.PROVIDER_ID || '>' || NEW.PROVIDER_ID); "
        "END",
        // Writing the view writes B_STOCK's rows: the two change in the plan's order.
        "CREATE VIEW F_STOCK_VIEW (K, PROVIDER_ID, GOODS) AS SELECT K, PROVIDER_ID, GOODS FROM "
        "B_STOCK",
        "CREATE TABLE PROVIDER (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8) NOT NULL "
        "UNIQUE, PROVIDER_NAME VARCHAR(20), PROVIDER_IDAC VARCHAR(8), CENTER_PROVIDERID "
        "VARCHAR(8))",
        "CREATE TABLE UPAY_TOTAL (K INTEGER NOT NULL PRIMARY KEY, CENTER_PROVIDERID VARCHAR(8))",
        "CREATE TABLE UPAY_SUB_TEMP (K INTEGER NOT NULL PRIMARY KEY, CENTER_PROVIDERID "
        "VARCHAR(8))",
        "CREATE TABLE UPAY_SUB (K INTEGER NOT NULL PRIMARY KEY, CENTER_PROVIDERID VARCHAR(8))",
        "INSERT INTO PROVIDER VALUES (1, 'A', '甲', 'A', 'A')",
        "INSERT INTO PROVIDER VALUES (2, 'B', '乙', 'B', 'C')",
        "INSERT INTO PROVIDER VALUES (3, 'C', '丙', 'X9', 'C')",
        "INSERT INTO PROVIDER VALUES (4, 'D', '丁', 'D', 'E')",
        "INSERT INTO PROVIDER VALUES (5, 'E', '戊', 'E', 'D')",
        "INSERT INTO PROVIDER VALUES (6, 'F', '己', NULL, NULL)",
        "INSERT INTO A_SALE VALUES (1, 'A', 'A', 'B')",
        "INSERT INTO A_SALE VALUES (2, 'A ', 'Q', 'A')",
        "INSERT INTO A_SALE VALUES (3, 'B', 'B', 'C')",
        "INSERT INTO A_SALE VALUES (4, 'C', 'A', 'D')",
        "INSERT INTO A_SALE VALUES (5, 'D', 'E', 'E')",
        "INSERT INTO A_SALE VALUES (6, 'E', 'D', NULL)",
        "INSERT INTO A_SALE VALUES (7, 'F', NULL, 'F')",
        "INSERT INTO A_SALE VALUES (8, 'Q', 'A', 'A')",
        "INSERT INTO B_STOCK VALUES (1, 'A', 'G1')",
        "INSERT INTO B_STOCK VALUES (2, 'A', 'G2')",
        "INSERT INTO B_STOCK VALUES (3, 'B', 'G1')",
        "INSERT INTO B_STOCK VALUES (4, 'C', 'G3')",
        "INSERT INTO B_STOCK VALUES (5, 'D', 'G1')",
        "INSERT INTO B_STOCK VALUES (6, 'E', 'G1')",
        "INSERT INTO C_ACCOUNT VALUES (1, 'A', 'B')",
        "INSERT INTO C_ACCOUNT VALUES (2, 'B', 'A')",
        "INSERT INTO C_ACCOUNT VALUES (3, 'D', NULL)",
        "INSERT INTO C_ACCOUNT VALUES (4, 'E', 'E')",
        "INSERT INTO E_AUDITED VALUES (1, 'A')",
        "INSERT INTO E_AUDITED VALUES (2, 'D')",
        "INSERT INTO E_AUDITED VALUES (3, 'E')",
        "INSERT INTO UPAY_TOTAL VALUES (1, 'A')",
        "INSERT INTO UPAY_TOTAL VALUES (2, 'D')",
        "INSERT INTO UPAY_SUB_TEMP VALUES (1, 'E')",
        "INSERT INTO UPAY_SUB VALUES (1, 'C')",
    };
}

struct PlanCase {
    const char* name;
    std::vector<PlanStep> steps;
    bool account = true;
    bool center = true;
    const char* extra = "";  // connection definition lines
};

// A chain onto a fresh code (C to X, then B to C, then A to B) and a swap of D
// and E broken by a temporary code: every kind of move a plan makes without a merge.
const std::vector<PlanStep> kChainAndSwap = {{"C", "X", kNormal}, {"B", "C", kNormal},
                                             {"A", "B", kNormal}, {"E", "~C1", kNormal, 0, true},
                                             {"D", "E", kNormal}, {"~C1", "D", kNormal, 0, true}};

Plan planOf(const PlanCase& c) {
    Plan plan;
    plan.steps = c.steps;
    plan.accountAttribution = c.account;
    plan.centerVendor = c.center;
    return plan;
}

// The record, in memory; `stopAfter` units recorded, the next one "kills"
// the run after its work was done and before it was recorded.
class MemoryRecord final : public vendor_code::BatchRecord {
public:
    std::set<std::string> units;
    std::optional<std::size_t> stopAfter;

    void unitDone(const std::string& unit) override {
        if (stopAfter && units.size() >= *stopAfter) throw std::runtime_error("killed");
        units.insert(unit);
    }
    std::set<std::string> unitsDone() const override { return units; }
};

// Three codes a statement, so that every move takes several.
vendor_code::BatchLimits tiny() {
    vendor_code::BatchLimits limits;
    limits.inListValues = 3;
    limits.mergeInListValues = 3;
    limits.searchCodes = 3;
    return limits;
}

std::unique_ptr<BatchRun> batchRun(db::DataAccess& data, const Plan& plan, bool hold = true) {
    vendor_code::CatalogueFacts facts = vendor_code::vendorColumnFacts(data);
    // What the catalogue says of the shop's trigger and view, checked here once.
    EXPECT_TRUE(facts["E_AUDITED"].updateTrigger);
    EXPECT_TRUE(facts["F_STOCK_VIEW"].view);
    EXPECT_EQ(facts["F_STOCK_VIEW"].drawnFrom, std::vector<std::string>{"B_STOCK"});
    auto run = std::make_unique<BatchRun>(data, plan, std::move(facts), tiny());
    std::map<std::string, std::string> temporary;
    int n = 0;
    for (const std::string& value : vendor_code::valuesNeedingTemporaryCodes(run->work())) {
        temporary[vendor_code::codeKey(value)] = "~T" + std::to_string(++n);
    }
    run->setTemporaryCodes(temporary);
    if (!hold) run->dropStatementsOnceChecked();
    run->prepare();
    return run;
}

std::string everything(const TestDatabase& database) {
    std::string text;
    for (const auto& [row, columns] : database.vendorSnapshot()) {
        text += row + ":";
        for (const auto& [column, value] : columns) text += " " + column + "=" + value;
        text += "\n";
    }
    for (const auto& row : database.rows("SELECT NOTE FROM D_LOG ORDER BY K")) {
        text += "log " + row[0] + "\n";
    }
    return text;
}

// The shop made once, closed, and copied for each database a test needs;
// without forced writes: the stop-point tests make dozens of copies, and
// nothing in them outlives a crash of the machine.
const TestDatabase& shopTemplate() {
    static TestDatabase* made = [] {
        auto* database = new TestDatabase(shop());
        db::AttachOptions options = test_support::sysdbaOptions(database->path());
        options.forcedWrites = false;
        db::FbAttachment::attach(db::FbClient::load(), options).reset();
        database->close();
        return database;
    }();
    return *made;
}

TestDatabase freshShop() { return TestDatabase(TestDatabase::CopyOf{shopTemplate()}); }

// The meaning: the plan one request at a time on a fresh shop, each as the
// window runs it.
std::string oneByOne(const Plan& plan, const std::string& extra = "") {
    TestDatabase reference = freshShop();
    {
        auto tool = reference.open(extra);
        RecordingGauge gauge;
        vendor_code::runOneByOne(*tool, plan, gauge, nullptr);
    }
    return everything(reference);
}

class BatchRunExactness : public testing::TestWithParam<PlanCase> {};

// What a run that keeps no statement prepared asks of the connection: every
// text it sends prepared before the first is sent, none of them still
// prepared when the first is.
class CheckedThenSent final : public db::ForwardingAccess {
public:
    using ForwardingAccess::ForwardingAccess;
    std::set<std::string> preparedTexts;
    std::vector<std::string> sentTexts;
    int livePrepared = 0;
    int livePreparedAtFirstSend = -1;

    std::unique_ptr<db::PreparedCommand> prepareCommand(const std::string& text) override {
        class Counted final : public db::PreparedCommand {
        public:
            Counted(std::unique_ptr<db::PreparedCommand> real, int& live)
                : m_real(std::move(real)), m_live(live) {
                ++m_live;
            }
            ~Counted() override { --m_live; }
            std::optional<std::int64_t> execute(const db::Params& params) override {
                return m_real->execute(params);
            }

        private:
            std::unique_ptr<db::PreparedCommand> m_real;
            int& m_live;
        };
        if (!sentTexts.empty()) ADD_FAILURE() << "prepared after the first change: " << text;
        preparedTexts.insert(text);
        return std::make_unique<Counted>(m_data.prepareCommand(text), livePrepared);
    }
    void ExecuteCommand(const std::string& text, const db::Params& params) override {
        sent(text);
        m_data.ExecuteCommand(text, params);
    }
    std::optional<std::int64_t> executeCounted(const std::string& text,
                                               const db::Params& params) override {
        sent(text);
        return m_data.executeCounted(text, params);
    }

private:
    void sent(const std::string& text) {
        if (sentTexts.empty()) livePreparedAtFirstSend = livePrepared;
        sentTexts.push_back(text);
    }
};

// Its statements kept prepared from the check to their turn, or (as a chain
// runs each database) each sent with its values at its turn: the same end.
TEST_P(BatchRunExactness, LeavesEveryVendorColumnAsTheStepsOneByOne) {
    const PlanCase& c = GetParam();
    const Plan plan = planOf(c);
    const std::string expected = oneByOne(plan, c.extra);
    for (const bool hold : {true, false}) {
        SCOPED_TRACE(hold ? "statements kept prepared" : "statements sent at their turn");
        TestDatabase batched = freshShop();
        auto tool = batched.open(c.extra);
        CheckedThenSent connection(*tool);
        MemoryRecord record;
        const vendor_code::BatchOutcome outcome = batchRun(connection, plan, hold)->execute(record);
        EXPECT_EQ(everything(batched), expected);
        EXPECT_FALSE(outcome.oneByOne.empty());  // E_AUDITED at least
        if (hold) continue;
        ASSERT_FALSE(connection.sentTexts.empty());
        EXPECT_EQ(connection.livePreparedAtFirstSend, 0);
        for (const std::string& text : connection.sentTexts)
            EXPECT_EQ(connection.preparedTexts.count(text), 1u) << "sent unchecked: " << text;
    }
}

// Step lists as the plan orders them (chains from their far end, cycles
// broken with a temporary code), with the modes as they fall at each turn.
INSTANTIATE_TEST_SUITE_P(
    Plans, BatchRunExactness,
    testing::Values(
        PlanCase{"ChainAndSwap", kChainAndSwap},
        PlanCase{"ChainAndSwapWithoutOptions", kChainAndSwap, false, false},
        PlanCase{
            "MergesWithCollisions",
            {{"A", "B", kMerge}, {"C", "B", kMerge}, {"D", "X", kNormal}, {"F", "D", kNormal}}},
        PlanCase{"TwoOntoOneNew", {{"A", "Y", kNormal}, {"B", "Y", kMerge}, {"E", "A", kNormal}}},
        PlanCase{"MergesNamesUnpaddedProviderLast",
                 {{"A", "B", kMerge}, {"C", "B", kMerge}, {"D", "X", kNormal}},
                 true,
                 true,
                 "Trim Char=True\n"},
        PlanCase{"ChainNamesUnpadded",
                 {{"C", "X", kNormal}, {"B", "C", kNormal}, {"A", "B", kNormal}},
                 true,
                 true,
                 "Trim Char=True\n"}),
    [](const testing::TestParamInfo<PlanCase>& p) { return std::string(p.param.name); });

// Stopped after every piece of the run, after its statements were done and
// before it was recorded (the worst moment), then run again with the same
// record: the end is the same as an uninterrupted run's.
void fromEveryStopPoint(const Plan& plan) {
    const std::string expected = oneByOne(plan);
    std::size_t units = 0;
    {
        TestDatabase whole = freshShop();
        auto tool = whole.open();
        MemoryRecord record;
        batchRun(*tool, plan)->execute(record);
        units = record.units.size();
        ASSERT_EQ(everything(whole), expected);
    }
    ASSERT_GT(units, 5u);
    for (std::size_t stop = 0; stop < units; ++stop) {
        SCOPED_TRACE("stopped after " + std::to_string(stop) + " units");
        TestDatabase database = freshShop();
        MemoryRecord record;
        record.stopAfter = stop;
        {
            auto tool = database.open();
            EXPECT_THROW(batchRun(*tool, plan)->execute(record), std::runtime_error);
        }
        record.stopAfter.reset();
        auto tool = database.open();
        batchRun(*tool, plan)->execute(record);
        EXPECT_EQ(everything(database), expected);
    }
}

// The merge keeps every value of its tables on the two phases; the chain's
// fresh codes go straight, between the statements of a column too.
TEST(BatchRunResume, FromEveryStopPointEndsAsTheStepsOneByOne) {
    for (const PlanCase& c : {PlanCase{"CycleAndMerge",
                                       {{"A", "B", kMerge},
                                        {"E", "~C1", kNormal, 0, true},
                                        {"D", "E", kNormal},
                                        {"~C1", "D", kNormal, 0, true}}},
                              PlanCase{"ChainAndSwap", kChainAndSwap}}) {
        SCOPED_TRACE(c.name);
        fromEveryStopPoint(planOf(c));
    }
}

// How many statements the plan's run sends when nothing stops it.
std::size_t statementsOfAWholeRun(const Plan& plan) {
    TestDatabase whole = freshShop();
    auto tool = whole.open();
    MemoryRecord record;
    return batchRun(*tool, plan)->execute(record).statementsSent;
}

// One statement of a run fails, the `at`-th sent: either the link goes after
// the server has done it and before its answer arrives (the next run sends
// it again), or the server refuses it outright, nothing of it done.
class FailingAt final : public db::ForwardingAccess {
public:
    enum class Fault { AnswerLost, Refused };

    FailingAt(db::DataAccess& data, std::size_t at, Fault fault)
        : ForwardingAccess(data), m_at(at), m_fault(fault) {}

    std::unique_ptr<db::PreparedCommand> prepareCommand(const std::string& text) override {
        class Failing final : public db::PreparedCommand {
        public:
            Failing(std::unique_ptr<db::PreparedCommand> real, FailingAt& owner)
                : m_real(std::move(real)), m_owner(owner) {}
            std::optional<std::int64_t> execute(const db::Params& params) override {
                const bool failing = m_owner.m_sent++ == m_owner.m_at;
                if (failing && m_owner.m_fault == Fault::Refused) throw db::DbError("refused");
                auto count = m_real->execute(params);
                if (failing) throw db::DbError("Connection lost", 0, {}, true);
                return count;
            }

        private:
            std::unique_ptr<db::PreparedCommand> m_real;
            FailingAt& m_owner;
        };
        return std::make_unique<Failing>(m_data.prepareCommand(text), *this);
    }

private:
    std::size_t m_at;
    Fault m_fault;
    std::size_t m_sent = 0;
};

// The texts the run prepares, by the table they update.
class PreparedTexts final : public db::ForwardingAccess {
public:
    using ForwardingAccess::ForwardingAccess;
    std::map<std::string, std::vector<std::string>> byTable;

    std::unique_ptr<db::PreparedCommand> prepareCommand(const std::string& text) override {
        if (text.rfind("UPDATE ", 0) == 0) {
            std::string table = text.substr(7, text.find(' ', 7) - 7);
            if (table.front() == '"') table = table.substr(1, table.size() - 2);
            byTable[table].push_back(text);
        }
        return m_data.prepareCommand(text);
    }
};

// An unindexed key is searched by halving its sorted codes only where the
// server orders them so: under a collation that ignores case, 'B1' comes
// after 'a1' and the halving would miss rows; there the plain statement
// goes, and both tables end as the steps one by one leave them.
TEST(BatchRunSearch, SearchesOnlyAKeyTheServerOrdersAsItsBytes) {
    std::vector<std::string> fixture = {
        "CREATE TABLE PROVIDER (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8) NOT NULL "
        "UNIQUE, PROVIDER_NAME VARCHAR(20))",
        "CREATE TABLE T_CASELESS (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8) "
        "CHARACTER SET UTF8 COLLATE UNICODE_CI)",
        "CREATE TABLE T_PLAIN (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8))"};
    Plan plan;
    const std::vector<std::string> codes = {"a1", "B1", "c1", "D1", "e1", "F1",
                                            "g1", "H1", "i1", "J1", "k1", "L1"};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::string k = std::to_string(i + 1);
        fixture.push_back("INSERT INTO PROVIDER VALUES (" + k + ", '" + codes[i] + "', 'P')");
        for (const char* table : {"T_CASELESS", "T_PLAIN"})
            fixture.push_back(std::string("INSERT INTO ") + table + " VALUES (" + k + ", '" +
                              codes[i] + "')");
        plan.steps.push_back({codes[i], "N" + k, kNormal});
    }
    fixture.push_back("INSERT INTO T_PLAIN VALUES (99, 'Z9')");
    fixture.push_back("INSERT INTO T_CASELESS VALUES (99, 'Z9')");

    TestDatabase reference(fixture);
    {
        auto tool = reference.open();
        RecordingGauge gauge;
        vendor_code::runOneByOne(*tool, plan, gauge, nullptr);
    }
    TestDatabase batched(fixture);
    auto tool = batched.open();
    PreparedTexts texts(*tool);
    BatchRun run(texts, plan, vendor_code::vendorColumnFacts(*tool));
    run.setTemporaryCodes({});
    run.prepare();
    MemoryRecord record;
    run.execute(record);
    EXPECT_EQ(batched.vendorSnapshot(), reference.vendorSnapshot());
    ASSERT_FALSE(texts.byTable["T_PLAIN"].empty());
    EXPECT_THAT(texts.byTable["T_PLAIN"].front(), HasSubstr("CASE WHEN PROVIDER_ID < ?"));
    ASSERT_FALSE(texts.byTable["T_CASELESS"].empty());
    EXPECT_THAT(texts.byTable["T_CASELESS"].front(), HasSubstr("WHERE PROVIDER_ID IN ("));
}

TEST(BatchRunResume, AStatementSentAgainAfterALostAnswerChangesNothing) {
    const PlanCase c{"ChainAndSwap", kChainAndSwap};
    const Plan plan = planOf(c);
    const std::string expected = oneByOne(plan);
    const std::size_t statements = statementsOfAWholeRun(plan);
    for (std::size_t lost = 0; lost < statements; ++lost) {
        SCOPED_TRACE("answer lost at statement " + std::to_string(lost));
        TestDatabase database = freshShop();
        MemoryRecord record;
        {
            auto tool = database.open();
            FailingAt losing(*tool, lost, FailingAt::Fault::AnswerLost);
            try {
                batchRun(losing, plan)->execute(record);
                ADD_FAILURE() << "the lost answer did not stop the run";
            } catch (const db::DbError& e) {
                EXPECT_TRUE(e.connectionLost());
            }
        }
        auto tool = database.open();
        batchRun(*tool, plan)->execute(record);
        EXPECT_EQ(everything(database), expected);
    }
}

// A merge's rename pass passes a table over for its step from the statement
// that fails on: with the names delivered unpadded, a center table's
// CENTER_PROVIDERID statement comes right after its PROVIDER_ID one, and
// without the center option nothing moves those codes later. Here B onto D
// collides in UPAY_SUB, so its row 2 keeps center B. Stopped after any piece
// of the run and run again with the same record, the table is still passed
// over there.
TEST(BatchRunResume, ATablePassedOverByAMergeStaysPassedOverAfterAStop) {
    const std::vector<std::string> fixture = {
        "CREATE TABLE A_SALE (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8))",
        "CREATE TABLE PROVIDER (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8) NOT NULL "
        "UNIQUE, PROVIDER_NAME VARCHAR(20), CENTER_PROVIDERID VARCHAR(8))",
        "CREATE TABLE UPAY_TOTAL (K INTEGER NOT NULL PRIMARY KEY, CENTER_PROVIDERID VARCHAR(8))",
        "CREATE TABLE UPAY_SUB_TEMP (K INTEGER NOT NULL PRIMARY KEY, CENTER_PROVIDERID "
        "VARCHAR(8))",
        "CREATE TABLE UPAY_SUB (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8) UNIQUE, "
        "CENTER_PROVIDERID VARCHAR(8))",
        "INSERT INTO A_SALE VALUES (1, 'B')",
        "INSERT INTO A_SALE VALUES (2, 'D')",
        "INSERT INTO PROVIDER VALUES (1, 'B', 'P1', 'B')",
        "INSERT INTO PROVIDER VALUES (2, 'D', 'P2', 'D')",
        "INSERT INTO UPAY_SUB VALUES (1, 'B', 'D')",
        "INSERT INTO UPAY_SUB VALUES (2, 'D', 'B')",
    };
    const std::string trimmed = "Trim Char=True\n";
    Plan plan;
    plan.steps = {{"B", "D", kMerge}};
    plan.accountAttribution = false;
    plan.centerVendor = false;
    auto run = [&](db::DataAccess& data, MemoryRecord& record) {
        BatchRun batched(data, plan, vendor_code::vendorColumnFacts(data));
        std::map<std::string, std::string> temporary;
        int n = 0;
        for (const std::string& value : vendor_code::valuesNeedingTemporaryCodes(batched.work()))
            temporary[vendor_code::codeKey(value)] = "~T" + std::to_string(++n);
        batched.setTemporaryCodes(temporary);
        batched.prepare();
        return batched.execute(record);
    };

    TestDatabase reference(fixture);
    {
        auto tool = reference.open(trimmed);
        RecordingGauge gauge;
        vendor_code::runOneByOne(*tool, plan, gauge, nullptr);
    }
    const test_support::Snapshot expected = reference.vendorSnapshot();
    ASSERT_EQ(expected.at("UPAY_SUB 2").at("CENTER_PROVIDERID"), "B");
    ASSERT_EQ(expected.at("A_SALE 1").at("PROVIDER_ID"), "D");

    std::size_t units = 0;
    {
        TestDatabase whole(fixture);
        auto tool = whole.open(trimmed);
        MemoryRecord record;
        run(*tool, record);
        units = record.units.size();
        EXPECT_EQ(whole.vendorSnapshot(), expected);
    }
    for (std::size_t stop = 0; stop < units; ++stop) {
        SCOPED_TRACE("stopped after " + std::to_string(stop) + " units");
        TestDatabase database(fixture);
        MemoryRecord record;
        record.stopAfter = stop;
        {
            auto tool = database.open(trimmed);
            EXPECT_THROW(run(*tool, record), std::runtime_error);
        }
        record.stopAfter.reset();
        auto tool = database.open(trimmed);
        const vendor_code::BatchOutcome outcome = run(*tool, record);
        EXPECT_EQ(database.vendorSnapshot(), expected);
        EXPECT_FALSE(outcome.passedOver.empty());
    }
}

// Before a table's first straight move a refused first phase goes back
// through the temporary codes and the table goes one by one; from it on,
// going back would leave the straight values moved, so the run stops and the
// same record finishes it. Either way the end is the steps one by one.
TEST(BatchRunResume, ARefusedStatementAnywhereEndsAsTheStepsOneByOne) {
    const Plan plan = planOf({"ChainAndSwap", kChainAndSwap});
    const std::string expected = oneByOne(plan);
    const std::size_t statements = statementsOfAWholeRun(plan);
    std::size_t wentBack = 0, stopped = 0;
    for (std::size_t at = 0; at < statements; ++at) {
        SCOPED_TRACE("refused at statement " + std::to_string(at));
        TestDatabase database = freshShop();
        MemoryRecord record;
        {
            auto tool = database.open();
            FailingAt refusing(*tool, at, FailingAt::Fault::Refused);
            try {
                const vendor_code::BatchOutcome outcome = batchRun(refusing, plan)->execute(record);
                for (const auto& [table, why] : outcome.oneByOne)
                    wentBack += why == "the server refused its first phase" ? 1 : 0;
            } catch (const db::DbError& e) {
                EXPECT_EQ(std::string(e.what()), "refused");
                ++stopped;
            }
        }
        auto tool = database.open();
        batchRun(*tool, plan)->execute(record);
        EXPECT_EQ(everything(database), expected);
    }
    EXPECT_GT(wentBack, 0u);
    EXPECT_GT(stopped, 0u);
}

// A small fixture run both ways: the plan one request at a time as the
// window runs each, and batched from a fresh copy. Both databases are
// returned, so that every table and every byte can be compared.
struct BothWays {
    explicit BothWays(const std::vector<std::string>& fixture)
        : oneByOne(fixture), batched(fixture) {}
    TestDatabase oneByOne;
    TestDatabase batched;
    vendor_code::BatchOutcome outcome;
};

std::unique_ptr<BothWays> runBothWays(const std::vector<std::string>& fixture, const Plan& plan) {
    auto both = std::make_unique<BothWays>(fixture);
    {
        auto tool = both->oneByOne.open();
        RecordingGauge gauge;
        vendor_code::runOneByOne(*tool, plan, gauge, nullptr);
    }
    auto tool = both->batched.open();
    BatchRun run(*tool, plan, vendor_code::vendorColumnFacts(*tool));
    std::map<std::string, std::string> temporary;
    int n = 0;
    for (const std::string& value : vendor_code::valuesNeedingTemporaryCodes(run.work()))
        temporary[vendor_code::codeKey(value)] = "~T" + std::to_string(++n);
    run.setTemporaryCodes(temporary);
    run.prepare();
    MemoryRecord record;
    both->outcome = run.execute(record);
    return both;
}

// A merge that collides in a table leaves that table's rows as they were,
// byte for byte: the window's statement fails and changes nothing. A VARCHAR
// code keeps the blanks it was written with, and under a collation that
// ignores case its letters stay as written; the server takes 'A ' and 'a'
// for the code A all the same, so the batched run must not write them back
// as A after its merge statement failed there.
TEST(BatchRunExactness, AFailedMergeLeavesItsTableByteForByte) {
    struct Case {
        const char* name;
        const char* column;  // T_STOCK.PROVIDER_ID
        const char* stray;   // how one of A's rows writes its code
        const char* why;     // why T_STOCK went one request at a time
    };
    // Where every row writes A as the plan does, the table stays batched, goes
    // back after the failed merge statement, and then one by one; under CHAR
    // 'A ' is those bytes too.
    const char* wentBack = "a merge's statement failed";
    const char* writtenOtherwise =
        "rows where a merge may fail write its codes otherwise than the plan does";
    for (const Case& c :
         {Case{"CHAR", "CHAR(8)", "A ", wentBack}, Case{"VARCHAR", "VARCHAR(8)", "A", wentBack},
          Case{"trailing blank", "VARCHAR(8)", "A ", writtenOtherwise},
          Case{"case, collation ignoring it", "VARCHAR(8) CHARACTER SET UTF8 COLLATE UNICODE_CI",
               "a", writtenOtherwise}}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> fixture = {
            "CREATE TABLE PROVIDER (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8) NOT "
            "NULL UNIQUE, PROVIDER_NAME VARCHAR(20))",
            std::string("CREATE TABLE T_STOCK (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID ") +
                c.column + ", GOODS VARCHAR(8), UNIQUE (PROVIDER_ID, GOODS))",
            "INSERT INTO PROVIDER VALUES (1, 'A', 'P')",
            "INSERT INTO PROVIDER VALUES (2, 'B', 'P')",
            std::string("INSERT INTO T_STOCK VALUES (1, '") + c.stray + "', 'G1')",
            "INSERT INTO T_STOCK VALUES (2, 'A', 'G2')",
            "INSERT INTO T_STOCK VALUES (3, 'B', 'G1')"};
        Plan plan;
        plan.steps = {{"A", "B", kMerge}};
        const auto both = runBothWays(fixture, plan);
        ASSERT_EQ(both->outcome.passedOver.size(), 1u);
        EXPECT_EQ(both->outcome.passedOver[0].name, "T_STOCK");
        EXPECT_THAT(both->outcome.oneByOne,
                    testing::Contains(std::pair<std::string, std::string>("T_STOCK", c.why)));
        EXPECT_EQ(both->batched.vendorSnapshot(), both->oneByOne.vendorSnapshot());
    }
}

// A code wider than a table's vendor column cannot be bound there: the
// window's merge statement fails on it and the merge passes the table over,
// whichever of the two codes it is. The batched run must leave the table
// as it was, and not stop on the way back from its refused first phase.
TEST(BatchRunExactness, AMergeOfACodeWiderThanAColumnPassesThatTableOver) {
    // CHAR's rows of a code are all its bytes, so nothing is asked of them before the run.
    for (const char* narrow : {"VARCHAR(3)", "CHAR(3)"}) {
        SCOPED_TRACE(narrow);
        const std::vector<std::string> fixture = {
            "CREATE TABLE PROVIDER (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8) NOT "
            "NULL UNIQUE, PROVIDER_NAME VARCHAR(20))",
            std::string("CREATE TABLE T_NARROW (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID ") +
                narrow + ")",
            "CREATE TABLE T_WIDE (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8))",
            "INSERT INTO PROVIDER VALUES (1, 'A', 'P')",
            "INSERT INTO PROVIDER VALUES (2, 'AB', 'P')",
            "INSERT INTO PROVIDER VALUES (3, 'LONG5', 'P')",
            "INSERT INTO T_NARROW VALUES (1, 'A')",
            "INSERT INTO T_NARROW VALUES (2, 'AB')",
            "INSERT INTO T_WIDE VALUES (1, 'A')",
            "INSERT INTO T_WIDE VALUES (2, 'LONG5')"};
        Plan plan;
        // The wide code merged onto another vendor, and another onto it.
        plan.steps = {{"LONG5", "AB", kMerge}, {"A", "LONG5", kMerge}};
        std::unique_ptr<BothWays> both;
        ASSERT_NO_THROW(both = runBothWays(fixture, plan));
        EXPECT_EQ(both->batched.vendorSnapshot(), both->oneByOne.vendorSnapshot());
        EXPECT_EQ(both->oneByOne.vendorSnapshot().at("T_WIDE 1").at("PROVIDER_ID"), "LONG5");
        ASSERT_FALSE(both->outcome.passedOver.empty());
        EXPECT_EQ(both->outcome.passedOver[0].name, "T_NARROW");
    }
}

// Under CHARACTER SET OCTETS a CHAR pads with zero bytes, so a trailing blank
// is part of the code there: the window's statements for "A " do not find the
// rows of A. C moves to "A " and X1 merges onto A: T_OCTETS's row of X1 gets
// the account vendor A from the second step's statement, which looks for A.
TEST(BatchRunExactness, CodesThatATrailingBlankTellsApartUnderOctetsAsTheStepsOneByOne) {
    const std::vector<std::string> fixture = {
        "CREATE TABLE PROVIDER (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8) NOT NULL "
        "UNIQUE, PROVIDER_NAME VARCHAR(20))",
        "CREATE TABLE T_OCTETS (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID CHAR(5) CHARACTER "
        "SET OCTETS, PROVIDER_IDAC VARCHAR(4))",
        "INSERT INTO PROVIDER VALUES (1, 'C', 'P')",
        "INSERT INTO PROVIDER VALUES (2, 'X1', 'P')",
        "INSERT INTO T_OCTETS VALUES (1, 'X1', NULL)",
        "INSERT INTO T_OCTETS VALUES (2, 'C', NULL)"};
    Plan plan;
    plan.steps = {{"C ", "A ", kNormal}, {"X1", "A", kMerge}};
    plan.accountAttribution = true;
    const auto both = runBothWays(fixture, plan);
    EXPECT_EQ(both->oneByOne.vendorSnapshot().at("T_OCTETS 1").at("PROVIDER_IDAC"), "A");
    EXPECT_EQ(both->batched.vendorSnapshot(), both->oneByOne.vendorSnapshot());
}

// Where a unique key holds the account vendor beside the vendor code, whether
// a merge collides depends on what the account pass of the steps before left
// there: A onto B sets row 1's account vendor to B, and Q onto B then
// collides with it, so the window passes T_ACCOUNT over for that step and row
// 2 stays with Q. Setting the account vendors only after every code has moved
// would move row 2 and then collide itself, the run stopped halfway.
TEST(BatchRunExactness, AMergeCollidesUnderAKeyWithTheAccountVendorAsTheStepsOneByOne) {
    const std::vector<std::string> fixture = {
        "CREATE TABLE PROVIDER (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8) NOT NULL "
        "UNIQUE, PROVIDER_NAME VARCHAR(20))",
        "CREATE TABLE T_ACCOUNT (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8), "
        "PROVIDER_IDAC VARCHAR(8), UNIQUE (PROVIDER_ID, PROVIDER_IDAC))",
        "INSERT INTO PROVIDER VALUES (1, 'A', 'P')",
        "INSERT INTO PROVIDER VALUES (2, 'B', 'P')",
        "INSERT INTO PROVIDER VALUES (3, 'Q', 'P')",
        "INSERT INTO T_ACCOUNT VALUES (1, 'B', 'C')",
        "INSERT INTO T_ACCOUNT VALUES (2, 'Q', 'B')"};
    Plan plan;
    plan.steps = {{"A", "B", kMerge}, {"Q", "B", kMerge}};
    plan.accountAttribution = true;
    std::unique_ptr<BothWays> both;
    ASSERT_NO_THROW(both = runBothWays(fixture, plan));
    EXPECT_EQ(both->batched.vendorSnapshot(), both->oneByOne.vendorSnapshot());
    EXPECT_EQ(both->oneByOne.vendorSnapshot().at("T_ACCOUNT 2").at("PROVIDER_ID"), "Q");
    ASSERT_EQ(both->outcome.passedOver.size(), 1u);
    EXPECT_EQ(both->outcome.passedOver[0].name, "T_ACCOUNT");
}

// A trigger of a table that goes one request at a time may write another
// table the plan changes: the window's next statement there, or the next
// step's, moves the rows the trigger wrote. Here the history rows keep the
// code a row had before each rename; the window's rename of Z_HISTORY, later
// in the same step, moves them on. The trigger writes them itself or through
// a routine: a procedure, a function or a packaged procedure.
TEST(BatchRunExactness, RowsATriggerWritesMoveOnAsTheStepsOneByOne) {
    struct Case {
        const char* name;
        std::vector<std::string> writer;
    };
    const std::vector<Case> cases = {
        {"itself",
         {"CREATE TRIGGER E_ITEM_MOVED FOR E_ITEM AFTER UPDATE AS BEGIN "
          "INSERT INTO Z_HISTORY VALUES (GEN_ID(HISTORY_K, 1), OLD.PROVIDER_ID); END"}},
        {"through a procedure",
         {"CREATE PROCEDURE KEEP_HISTORY (CODE VARCHAR(8)) AS BEGIN "
          "INSERT INTO Z_HISTORY VALUES (GEN_ID(HISTORY_K, 1), :CODE); END",
          "CREATE TRIGGER E_ITEM_MOVED FOR E_ITEM AFTER UPDATE AS BEGIN "
          "EXECUTE PROCEDURE KEEP_HISTORY(OLD.PROVIDER_ID); END"}},
        {"through a function",
         {"CREATE FUNCTION KEEP_HISTORY (CODE VARCHAR(8)) RETURNS INTEGER AS BEGIN "
          "INSERT INTO Z_HISTORY VALUES (GEN_ID(HISTORY_K, 1), :CODE); RETURN 1; END",
          "CREATE TRIGGER E_ITEM_MOVED FOR E_ITEM AFTER UPDATE AS DECLARE KEPT INTEGER; BEGIN "
          "KEPT = KEEP_HISTORY(OLD.PROVIDER_ID); END"}},
        {"through a package",
         {"CREATE PACKAGE HISTORY AS BEGIN PROCEDURE KEEP (CODE VARCHAR(8)); END",
          "CREATE PACKAGE BODY HISTORY AS BEGIN PROCEDURE KEEP (CODE VARCHAR(8)) AS BEGIN "
          "INSERT INTO Z_HISTORY VALUES (GEN_ID(HISTORY_K, 1), :CODE); END END",
          "CREATE TRIGGER E_ITEM_MOVED FOR E_ITEM AFTER UPDATE AS BEGIN "
          "EXECUTE PROCEDURE HISTORY.KEEP(OLD.PROVIDER_ID); END"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> fixture = {
            "CREATE TABLE PROVIDER (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8) NOT "
            "NULL UNIQUE, PROVIDER_NAME VARCHAR(20))",
            "CREATE TABLE E_ITEM (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8))",
            "CREATE TABLE Z_HISTORY (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8))",
            "CREATE GENERATOR HISTORY_K"};
        fixture.insert(fixture.end(), c.writer.begin(), c.writer.end());
        for (const char* row :
             {"INSERT INTO PROVIDER VALUES (1, 'A', 'P')",
              "INSERT INTO PROVIDER VALUES (2, 'B', 'P')", "INSERT INTO E_ITEM VALUES (1, 'A')",
              "INSERT INTO E_ITEM VALUES (2, 'B')", "INSERT INTO Z_HISTORY VALUES (-1, 'B')"})
            fixture.push_back(row);
        Plan plan;
        // B to C, then A to B: the history of A's row is moved to B, that of B's to C.
        plan.steps = {{"B", "C", kNormal}, {"A", "B", kNormal}};
        const auto both = runBothWays(fixture, plan);
        ASSERT_EQ(both->oneByOne.rows("SELECT COUNT(*) FROM Z_HISTORY"),
                  (std::vector<std::vector<std::string>>{{"3"}}));
        EXPECT_EQ(both->batched.vendorSnapshot(), both->oneByOne.vendorSnapshot());
        EXPECT_THAT(both->outcome.oneByOne,
                    testing::Contains(
                        testing::Pair("Z_HISTORY",
                                      "a trigger of E_ITEM reads or writes it: both change in the "
                                      "plan's order")));
    }
}

// A view writes the table it is drawn from even when it names the columns
// otherwise, and through a view between them that has no vendor column at
// all: the table then changes twice a step, directly and through the view,
// and only in the plan's order does a swap end swapped.
TEST(BatchRunExactness, AViewAndTheTableItWritesChangeInThePlansOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> views;
    };
    const std::vector<Case> cases = {
        {"the view renames the table's column",
         {"CREATE VIEW A_ITEM_VIEW (K, PROVIDER_ID) AS SELECT K, SUPPLIER FROM T_ITEM"}},
        {"the vendor column is the table's own through a view without one",
         {"CREATE VIEW M_ITEM_CODES (K, CODE) AS SELECT K, PROVIDER_ID FROM T_ITEM",
          "CREATE VIEW A_ITEM_VIEW (K, PROVIDER_ID) AS SELECT K, CODE FROM M_ITEM_CODES"}},
        {"the renamed column through a view without one",
         {"CREATE VIEW M_ITEM_CODES (K, CODE) AS SELECT K, SUPPLIER FROM T_ITEM",
          "CREATE VIEW A_ITEM_VIEW (K, PROVIDER_ID) AS SELECT K, CODE FROM M_ITEM_CODES"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> fixture = {
            "CREATE TABLE PROVIDER (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8) NOT "
            "NULL UNIQUE, PROVIDER_NAME VARCHAR(20))",
            "CREATE TABLE T_ITEM (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8), "
            "SUPPLIER VARCHAR(8))"};
        fixture.insert(fixture.end(), c.views.begin(), c.views.end());
        for (const char* row :
             {"INSERT INTO PROVIDER VALUES (1, 'A', 'P')",
              "INSERT INTO PROVIDER VALUES (2, 'B', 'P')",
              "INSERT INTO T_ITEM VALUES (1, 'A', 'A')", "INSERT INTO T_ITEM VALUES (2, 'B', 'B')",
              "INSERT INTO T_ITEM VALUES (3, 'A', 'B')"})
            fixture.push_back(row);
        Plan plan;
        plan.steps = {
            {"A", "~C1", kNormal, 0, true}, {"B", "A", kNormal}, {"~C1", "B", kNormal, 0, true}};
        plan.temporaryCodes = {"~C1"};
        const auto both = runBothWays(fixture, plan);
        EXPECT_EQ(both->batched.rows("SELECT K, PROVIDER_ID, SUPPLIER FROM T_ITEM ORDER BY K"),
                  both->oneByOne.rows("SELECT K, PROVIDER_ID, SUPPLIER FROM T_ITEM ORDER BY K"));
        EXPECT_EQ(both->batched.vendorSnapshot(), both->oneByOne.vendorSnapshot());
    }
}

// Folding, on statements made up for the purpose.
CapturedUpdate captured(std::size_t step, const char* table, const char* column,
                        const char* condition, const char* set, const char* where,
                        bool guarded = false) {
    db::Update u{
        "rename",
        table,
        column,
        condition,
        set,
        where,
        std::string("UPDATE ") + table + " SET " + column + " = ? WHERE " + condition + " = ?",
        table};
    return {step, u, guarded};
}

TEST(BatchRunFold, GoesOneByOneWhereOneMappingPerColumnCannotSayIt) {
    const std::size_t many = 100;
    auto per = [&](const std::string&, const std::string&) { return many; };
    struct Case {
        const char* name;
        std::vector<CapturedUpdate> statements;
        vendor_code::CatalogueFacts facts;
        std::size_t perStatement;
        bool batched;
    };
    vendor_code::CatalogueFacts trigger;
    trigger["T"].updateTrigger = true;
    vendor_code::CatalogueFacts view;
    view["V"].view = true;
    view["V"].drawnFrom = {"T"};
    const std::vector<Case> cases = {
        {"plain chain",
         {captured(0, "T", "PROVIDER_ID", "PROVIDER_ID", "C", "B"),
          captured(1, "T", "PROVIDER_ID", "PROVIDER_ID", "B", "A")},
         {},
         many,
         true},
        {"trigger",
         {captured(0, "T", "PROVIDER_ID", "PROVIDER_ID", "B", "A")},
         trigger,
         many,
         false},
        {"a view elsewhere",
         {captured(0, "T", "PROVIDER_ID", "PROVIDER_ID", "B", "A"),
          captured(0, "V", "PROVIDER_ID", "PROVIDER_ID", "B", "A")},
         view,
         many,
         false},
        {"center keyed on both",
         {captured(0, "T", "CENTER_PROVIDERID", "PROVIDER_ID", "B", "A"),
          captured(0, "T", "CENTER_PROVIDERID", "CENTER_PROVIDERID", "B", "A")},
         {},
         many,
         false},
        // A's rows end at B with the account code B, B's own rows keep theirs.
        {"account codes differ at one final code",
         {captured(0, "T", "PROVIDER_ID", "PROVIDER_ID", "B", "A"),
          captured(0, "T", "PROVIDER_IDAC", "PROVIDER_ID", "X", "B"),
          captured(1, "T", "PROVIDER_ID", "PROVIDER_ID", "B", "C")},
         {},
         many,
         false},
        {"a merge moves two columns",
         {captured(0, "T", "PROVIDER_ID", "PROVIDER_ID", "B", "A", true),
          captured(0, "T", "CENTER_PROVIDERID", "CENTER_PROVIDERID", "B", "A", true)},
         {},
         many,
         false},
        {"a merge's column needs two statements",
         {captured(0, "T", "PROVIDER_ID", "PROVIDER_ID", "B", "A", true),
          captured(1, "T", "PROVIDER_ID", "PROVIDER_ID", "B", "C", true)},
         {},
         1,
         false},
        {"a plain column may take several statements",
         {captured(0, "T", "PROVIDER_ID", "PROVIDER_ID", "B", "A"),
          captured(1, "T", "PROVIDER_ID", "PROVIDER_ID", "D", "C")},
         {},
         1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t limit = c.perStatement;
        const auto work = vendor_code::foldByTable(
            c.statements, c.facts, [&](const std::string&, const std::string&) { return limit; });
        ASSERT_FALSE(work.empty());
        EXPECT_EQ(work.front().batched, c.batched) << work.front().whyOneByOne;
    }
    (void)per;
}

TEST(BatchRunFold, FollowsEachValueToItsEnd) {
    // B -> C, then A -> B, then C -> D: A ends at B, B at D, C at D.
    const auto work = vendor_code::foldByTable(
        {captured(0, "T", "PROVIDER_ID", "PROVIDER_ID", "C", "B"),
         captured(0, "T", "PROVIDER_IDAC", "PROVIDER_ID", "C", "C"),
         captured(1, "T", "PROVIDER_ID", "PROVIDER_ID", "B", "A "),
         captured(1, "T", "PROVIDER_IDAC", "PROVIDER_ID", "B", "B"),
         captured(2, "T", "PROVIDER_ID", "PROVIDER_ID", "D", "C"),
         captured(2, "T", "PROVIDER_IDAC", "PROVIDER_ID", "D", "D")},
        {}, [](const std::string&, const std::string&) { return std::size_t{10}; });
    ASSERT_EQ(work.size(), 1u);
    ASSERT_TRUE(work[0].batched) << work[0].whyOneByOne;
    ASSERT_EQ(work[0].moves.size(), 1u);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(work[0].moves[0].moves, (Pairs{{"B", "D"}, {"C", "D"}, {"A ", "B"}}));
    ASSERT_EQ(work[0].dependents.size(), 1u);
    EXPECT_EQ(work[0].dependents[0].byFinalKey, (Pairs{{"D", "D"}, {"B", "B"}}));
    // No move leaves D; B's own move leaves A's final B.
    EXPECT_EQ(work[0].moves[0].straight, (std::set<std::string>{"B", "C"}));
}

// A swap broken through a cycle code, and a fresh code beside it in the
// same column: only the fresh one goes straight, and only outside a table
// whose merge may fail (going back needs every value's temporary code). The
// account pass looking for the fresh code keeps it from nothing: that column
// is set by final code after both phases.
TEST(BatchRunFold, GoesStraightOnlyToACodeNoMoveLeaves) {
    auto steps = [](bool guarded) {
        return std::vector<CapturedUpdate>{
            captured(0, "T", "PROVIDER_ID", "PROVIDER_ID", "~C1", "A", guarded),
            captured(1, "T", "PROVIDER_ID", "PROVIDER_ID", "A", "B", guarded),
            captured(2, "T", "PROVIDER_ID", "PROVIDER_ID", "B", "~C1", guarded),
            captured(3, "T", "PROVIDER_ID", "PROVIDER_ID", "X", "C", guarded),
            captured(3, "T", "PROVIDER_IDAC", "PROVIDER_ID", "X", "X", guarded),
            captured(3, "U", "PROVIDER_ID", "PROVIDER_ID", "X", "C")};
    };
    const auto per = [](const std::string&, const std::string&) { return std::size_t{10}; };
    struct Case {
        const char* name;
        bool guarded;
        std::set<std::string> straightInT;
        std::vector<std::string> temporary;
    };
    for (const Case& c : {Case{"plain", false, {"C"}, {"A", "~C1", "B"}},
                          Case{"a merge may fail in T", true, {}, {"A", "~C1", "B", "C"}}}) {
        SCOPED_TRACE(c.name);
        const auto work = vendor_code::foldByTable(steps(c.guarded), {}, per);
        ASSERT_EQ(work.size(), 2u);
        ASSERT_TRUE(work[0].batched) << work[0].whyOneByOne;
        ASSERT_EQ(work[0].moves.size(), 1u);
        EXPECT_EQ(work[0].moves[0].straight, c.straightInT);
        ASSERT_EQ(work[1].moves.size(), 1u);
        EXPECT_EQ(work[1].moves[0].straight, std::set<std::string>{"C"});
        EXPECT_EQ(vendor_code::valuesNeedingTemporaryCodes(work), c.temporary);
    }
}

TEST(BatchRunPlanText, ReadsBackWhatItWrote) {
    Plan plan;
    plan.steps = {{"A\tB", "C\nD", kMerge, 3, false}, {"甲\\", "~C1", kNormal, 0, true}};
    plan.temporaryCodes = {"~C1"};
    plan.accountAttribution = true;
    const std::map<std::string, std::string> temporary = {{"A\tB", "~T1"}, {"甲\\", "~T2"}};
    Plan back;
    std::map<std::string, std::string> temporaryBack;
    vendor_code::readPlanText(vendor_code::planText(plan, temporary), back, temporaryBack);
    EXPECT_EQ(vendor_code::planText(back, temporaryBack), vendor_code::planText(plan, temporary));
    EXPECT_EQ(back.steps.at(1).oldCode, "甲\\");
    EXPECT_EQ(back.steps.at(0).mode, kMerge);
    EXPECT_TRUE(back.accountAttribution);
    EXPECT_FALSE(back.centerVendor);
    EXPECT_EQ(temporaryBack, temporary);
    EXPECT_THROW(vendor_code::readPlanText("not a plan", back, temporaryBack), std::runtime_error);
}

}  // namespace
