#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "db/CodePage.h"
#include "db/DbError.h"
#include "programs/preview/Preview.h"
#include "programs/preview/PreviewAccess.h"
#include "tests/support/OtherTransaction.h"
#include "tests/support/PrivateServer.h"
#include "tests/tools/PreviewFixture.h"
#include "tests/tools/PreviewShop.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/VendorCodeMaintenance.h"
#include "vendor_code/stand_in/RecordingForm.h"

using tools_test::Engine;
using tools_test::kShop;
using tools_test::PreviewShop;

namespace tools_test {

void PrintTo(Engine engine, std::ostream* os) {
    *os << (engine == Engine::Embedded ? "embedded" : "server");
}

}  // namespace tools_test

namespace {

// One statement as seen from outside: what it set, and the rows it changed
// or the failure it met.
struct Seen {
    std::string table;
    std::string column;
    std::optional<std::int64_t> rows;
    std::optional<std::string> error;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << s.table << "." << s.column << " "
        << (s.rows ? std::to_string(*s.rows) + " rows" : "fails: " + s.error.value_or("?"));
}

// The real run's database, counting each UPDATE's changed rows as the
// difference between the whole database before and after it, read through
// an attachment of the test's own.
class CountingAccess final : public db::DataAccess {
public:
    CountingAccess(db::DataAccess& data, db::FbAttachment& look) : m_data(data), m_look(look) {}

    db::ClientDataSet& OpenResultSet(const std::string& statement,
                                     const db::Params& params = {}) override {
        return m_data.OpenResultSet(statement, params);
    }
    db::ClientDataSet& resultSet() override { return m_data.resultSet(); }
    void checkParams(const db::Params& params) const override { m_data.checkParams(params); }
    std::string tableIdentifier(std::string_view name) const override {
        return m_data.tableIdentifier(name);
    }
    db::DatabaseIdentity databaseIdentity() override { return m_data.databaseIdentity(); }
    void ExecuteCommand(const std::string& statement, const db::Params& params = {}) override {
        m_data.ExecuteCommand(statement, params);
    }
    void executeUpdate(const db::Update& update) override {
        Seen seen{db::catalogueName(update.table), update.column, {}, {}};
        const test_support::Snapshot before = test_support::snapshot(m_look);
        try {
            m_data.executeUpdate(update);
        } catch (const std::exception& e) {
            seen.error = e.what();
            statements.push_back(seen);
            throw;
        }
        const test_support::Snapshot after = test_support::snapshot(m_look);
        std::int64_t changed = 0;
        for (const auto& [key, row] : after) {
            if (before.at(key) != row) ++changed;
        }
        seen.rows = changed;
        statements.push_back(seen);
    }

    std::vector<Seen> statements;

private:
    db::DataAccess& m_data;
    db::FbAttachment& m_look;
};

// What the window's update did on a shop, each statement counted as
// CountingAccess counts it, and the failure that stopped it.
struct RealRun {
    std::vector<Seen> statements;
    std::vector<std::string> notices;
    std::optional<std::string> stop;
};

// A to `newCode` with the options, the merge password right.
RealRun runForReal(const PreviewShop& shop, const char* newCode, bool accountAttribution,
                   bool centerVendor) {
    auto look = shop.attach();
    auto tool = shop.tool();
    CountingAccess counting(*tool, *look);
    stand_in::RecordingForm form;
    form.oldCode = "A";
    form.newCode = newCode;
    form.merge = true;
    form.password = "4821";
    form.accountAttribution = accountAttribution;
    form.centerVendor = centerVendor;
    RealRun real;
    try {
        vendor_code::VendorCodeMaintenance(counting, form).updateClick();
    } catch (const std::exception& e) {
        real.stop = e.what();
    }
    real.statements = counting.statements;
    real.notices = form.notices;
    return real;
}

// The notices the window shows for what the preview saw: the taken code's,
// then the merge report's.
std::vector<std::string> windowNotices(const preview::Outcome& outcome) {
    std::vector<std::string> notices = outcome.notices;
    if (!outcome.mergeReport.empty()) notices.push_back(outcome.mergeReport);
    return notices;
}

struct RunCase {
    const char* name;
    const char* newCode;
    bool accountAttribution;
    bool centerVendor;
    int exitStatus;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

std::string caseName(const testing::TestParamInfo<std::tuple<RunCase, Engine>>& info) {
    const auto& [c, engine] = info.param;
    return std::string(c.name) + (engine == Engine::Embedded ? "_Embedded" : "_Server");
}

class PreviewSameAsRealRun : public testing::TestWithParam<std::tuple<RunCase, Engine>> {
protected:
    void SetUp() override {
        if (auto why = PreviewShop::unavailable(std::get<Engine>(GetParam()))) GTEST_SKIP() << *why;
    }
};

// Each outcome of the update procedure with the options, on two databases
// made alike: the preview on one, the real run on the other. The preview's
// statements, counts and failures must be the real run's, and its database
// must end as it began.
TEST_P(PreviewSameAsRealRun, CountsEveryStatementAsTheRealRunChangesItAndChangesNothing) {
    const auto& [c, engine] = GetParam();
    const PreviewShop previewed(engine, kShop);
    const PreviewShop changed(engine, kShop);
    ::setenv("XDG_CONFIG_HOME", changed.settingsHome().c_str(), 1);
    vendor_code::merge_password::store("4821");
    const preview::Ticks ticks{true, c.accountAttribution, c.centerVendor};

    const test_support::Snapshot before = previewed.rows();
    ASSERT_EQ(before, changed.rows());
    preview::Outcome outcome;
    {
        auto tool = previewed.tool(5);
        stand_in::RecordingGauge gauge;
        outcome = preview::run(*tool, gauge, "A", c.newCode, ticks);
    }
    test_support::expectRows(before, previewed.rows(), "the previewed database");

    const RealRun real = runForReal(changed, c.newCode, c.accountAttribution, c.centerVendor);

    std::vector<Seen> previewedStatements;
    for (const preview::StatementRecord& s : outcome.statements)
        previewedStatements.push_back({s.table, s.column, s.rows, s.error});
    EXPECT_EQ(previewedStatements, real.statements);
    EXPECT_EQ(outcome.stop, real.stop);
    EXPECT_EQ(windowNotices(outcome), real.notices);
    for (std::size_t i = 0; i < outcome.statements.size(); ++i) {
        const preview::StatementRecord& s = outcome.statements[i];
        const bool stoppedHere = real.stop && i + 1 == outcome.statements.size();
        EXPECT_EQ(s.passedOver, s.error && !stoppedHere) << s.table << "." << s.column;
        EXPECT_FALSE(s.locked);
    }
    EXPECT_EQ(preview::exitStatus(outcome), c.exitStatus);
}

const RunCase kRunCases[] = {
    {"Rename", "Z", false, false, 0},
    {"RenameWithAccountAttribution", "Z", true, false, 0},
    {"RenameWithCenterVendor", "Z", false, true, 0},
    {"RenameWithBoth", "Z", true, true, 0},
    // SHORT_CODES cannot hold it: the rename stops there, in the error box.
    {"RenameStopsAtAFailure", "ZZZZ", true, true, 1},
    {"MergePassesOverCollisions", "B", false, false, 1},
    {"MergeWithAccountAttribution", "B", true, false, 1},
    // The center vendor pass meets UPAY_TOTAL's collision again, unguarded.
    {"MergeWithCenterVendorStops", "B", false, true, 1},
    {"MergeWithBoth", "B", true, true, 1},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, PreviewSameAsRealRun,
                         testing::Combine(testing::ValuesIn(kRunCases),
                                          testing::Values(Engine::Embedded, Engine::Server)),
                         caseName);

// A → Z with no option, as the preview of the two trigger tests below runs it.
preview::Outcome previewAToZ(const PreviewShop& shop) {
    auto tool = shop.tool(5);
    stand_in::RecordingGauge gauge;
    return preview::run(*tool, gauge, "A", "Z", {});
}

// A trigger that logs into a table whose key is an identity column takes a
// number from that column's sequence at every row it logs, and the rollback
// leaves the sequence moved on, as for NEXT VALUE FOR written out: the
// preview must name it and send nothing, and the log's next key is the one it
// would have been.
TEST(PreviewTriggerEffects, AnIdentityColumnAnInsertFillsIsASequenceTaken) {
    std::vector<std::string> fixture = kShop;
    fixture.insert(fixture.end(),
                   {"CREATE TABLE GOODS_LOG (N INTEGER GENERATED BY DEFAULT AS IDENTITY, "
                    "K VARCHAR(5))",
                    "CREATE TABLE PRICE_LOG (N INTEGER GENERATED BY DEFAULT AS IDENTITY, "
                    "K VARCHAR(5))",
                    "CREATE PROCEDURE LOG_PRICE (K VARCHAR(5)) AS BEGIN INSERT INTO PRICE_LOG "
                    "(K) VALUES (:K); END",
                    "CREATE TRIGGER GOODS_LOGGED FOR GOODS AFTER UPDATE AS BEGIN INSERT INTO "
                    "GOODS_LOG (K) VALUES (NEW.K); END",
                    "CREATE TRIGGER PRICE_LOGGED FOR PRICE AFTER UPDATE AS BEGIN EXECUTE "
                    "PROCEDURE LOG_PRICE(NEW.K); END"});
    const PreviewShop shop(Engine::Embedded, fixture);
    const test_support::Snapshot before = shop.rows();
    const preview::Outcome outcome = previewAToZ(shop);
    std::map<std::string, std::vector<std::string>> flagged;
    for (const preview::FlaggedTrigger& t : outcome.triggerEffects) flagged[t.name] = t.effects;
    const auto identityOf = [&](const char* table) {
        return shop.attach()
            ->query(
                "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$RELATION_FIELDS WHERE "
                "RDB$RELATION_NAME = ? AND RDB$FIELD_NAME = 'N'",
                {table})
            .data.at(0)
            .at(0)
            .value_or("");
    };
    const std::map<std::string, std::vector<std::string>> expected = {
        {"GOODS_LOGGED",
         {"through identity column N of GOODS_LOG: uses sequence " + identityOf("GOODS_LOG")}},
        {"PRICE_LOGGED",
         {"through procedure LOG_PRICE: through identity column N of PRICE_LOG: uses sequence " +
          identityOf("PRICE_LOG")}},
    };
    EXPECT_EQ(flagged, expected);
    EXPECT_TRUE(outcome.refusedForTriggerEffects);
    EXPECT_TRUE(outcome.statements.empty());
    EXPECT_EQ(preview::exitStatus(outcome), 2);
    test_support::expectRows(before, shop.rows(), "the previewed database");

    auto look = shop.attach();
    look->execute("INSERT INTO GOODS_LOG (K) VALUES ('x')");
    look->execute("INSERT INTO PRICE_LOG (K) VALUES ('x')");
    const db::Rows keys = look->query(
        "SELECT (SELECT N FROM GOODS_LOG), (SELECT N FROM PRICE_LOG) FROM "
        "RDB$DATABASE");
    EXPECT_EQ(keys.data.at(0).at(0), std::optional<std::string>("1"));
    EXPECT_EQ(keys.data.at(0).at(1), std::optional<std::string>("1"));
}

// A check constraint is kept by triggers of the server's own making, which run
// at every row an UPDATE changes like the table's other triggers: one whose
// condition calls a function that takes a number moves that sequence on at
// each row, rollback or not.
TEST(PreviewTriggerEffects, ACheckConstraintsConditionIsFollowedAsATriggerIs) {
    std::vector<std::string> fixture = kShop;
    fixture.insert(fixture.end(),
                   {"CREATE SEQUENCE GEN_CHECKED",
                    "CREATE FUNCTION CHECKED_NO (K VARCHAR(10)) RETURNS INTEGER AS DECLARE N "
                    "BIGINT; BEGIN N = NEXT VALUE FOR GEN_CHECKED; RETURN 1; END",
                    "ALTER TABLE GOODS ADD CONSTRAINT GOODS_CHECKED CHECK "
                    "(CHECKED_NO(PROVIDER_ID) = 1)"});
    const PreviewShop shop(Engine::Embedded, fixture);
    const test_support::Snapshot before = shop.rows();
    const preview::Outcome outcome = previewAToZ(shop);
    ASSERT_EQ(outcome.triggerEffects.size(), 1u);
    EXPECT_EQ(outcome.triggerEffects[0].event,
              "before update on GOODS (check constraint GOODS_CHECKED)");
    EXPECT_EQ(outcome.triggerEffects[0].effects,
              std::vector<std::string>{"through function CHECKED_NO: uses sequence GEN_CHECKED"});
    EXPECT_TRUE(outcome.refusedForTriggerEffects);
    EXPECT_TRUE(outcome.statements.empty());
    EXPECT_EQ(preview::exitStatus(outcome), 2);
    test_support::expectRows(before, shop.rows(), "the previewed database");
    EXPECT_EQ(
        shop.attach()->query("SELECT GEN_ID(GEN_CHECKED, 0) FROM RDB$DATABASE").data.at(0).at(0),
        std::optional<std::string>("0"));
}

// An UPDATE through a view runs the view's own conditions at every row: a
// condition calling a function that takes a number moves that sequence on,
// rollback or not, as a trigger's would.
TEST(PreviewTriggerEffects, AViewsOwnConditionsAreFollowedAsATriggerIs) {
    std::vector<std::string> fixture = kShop;
    fixture.insert(fixture.end(),
                   {"CREATE SEQUENCE GEN_CHECKED",
                    "CREATE FUNCTION CHECKED_NO (K VARCHAR(10)) RETURNS INTEGER AS DECLARE N "
                    "BIGINT; BEGIN N = NEXT VALUE FOR GEN_CHECKED; RETURN 1; END",
                    "CREATE VIEW CHECKED_GOODS (K, PROVIDER_ID) AS SELECT K, PROVIDER_ID FROM "
                    "GOODS WHERE CHECKED_NO(PROVIDER_ID) = 1"});
    const PreviewShop shop(Engine::Embedded, fixture);
    const test_support::Snapshot before = shop.rows();
    const preview::Outcome outcome = previewAToZ(shop);
    ASSERT_EQ(outcome.triggerEffects.size(), 1u);
    EXPECT_EQ(outcome.triggerEffects[0].name, "CHECKED_GOODS");
    EXPECT_EQ(outcome.triggerEffects[0].effects,
              std::vector<std::string>{"through function CHECKED_NO: uses sequence GEN_CHECKED"});
    EXPECT_TRUE(outcome.refusedForTriggerEffects);
    EXPECT_TRUE(outcome.statements.empty());
    test_support::expectRows(before, shop.rows(), "the previewed database");
    EXPECT_EQ(
        shop.attach()->query("SELECT GEN_ID(GEN_CHECKED, 0) FROM RDB$DATABASE").data.at(0).at(0),
        std::optional<std::string>("0"));
}

// A routine need not be called by a trigger to run at every row an UPDATE
// changes: a domain's CHECK on the column and an index on an expression call
// it too. One that takes a number, or writes in a transaction of its own,
// leaves that behind the rollback: the preview must name it and send
// nothing. A computed column is worked out only where it is read, which the
// statements do not do: the preview goes ahead, and nothing is left behind.
TEST(PreviewTriggerEffects, RoutinesTheColumnsAndIndexesCallAreFollowed) {
    struct Case {
        const char* name;
        std::vector<std::string> ledger;  // the table LEDGER and what calls the routine
        const char* event;                // nullptr: nothing to flag
    };
    const Case cases[] = {
        {"a domain's CHECK",
         {"CREATE DOMAIN D_VENDOR AS VARCHAR(10) CHECK (CHECKED_NO(VALUE) = 1)",
          "CREATE TABLE LEDGER (K VARCHAR(5), PROVIDER_ID D_VENDOR)"},
         "update of LEDGER, the check of domain D_VENDOR on column PROVIDER_ID"},
        {"an index on an expression",
         {"CREATE TABLE LEDGER (K VARCHAR(5), PROVIDER_ID VARCHAR(10))",
          "CREATE INDEX LEDGER_CHECKED ON LEDGER COMPUTED BY (CHECKED_NO(PROVIDER_ID))"},
         "update of LEDGER, its index LEDGER_CHECKED"},
        {"a computed column",
         {"CREATE TABLE LEDGER (K VARCHAR(5), PROVIDER_ID VARCHAR(10), "
          "N COMPUTED BY (CHECKED_NO(PROVIDER_ID)))"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> fixture = kShop;
        fixture.insert(fixture.end(),
                       {"CREATE SEQUENCE GEN_CHECKED", "CREATE TABLE CHECK_LOG (K VARCHAR(10))",
                        "CREATE FUNCTION CHECKED_NO (K VARCHAR(10)) RETURNS INTEGER AS DECLARE N "
                        "BIGINT; BEGIN N = NEXT VALUE FOR GEN_CHECKED; IN AUTONOMOUS TRANSACTION "
                        "DO INSERT INTO CHECK_LOG VALUES (:K); RETURN 1; END"});
        fixture.insert(fixture.end(), c.ledger.begin(), c.ledger.end());
        fixture.push_back("INSERT INTO LEDGER (K, PROVIDER_ID) VALUES ('l1', 'A')");
        const PreviewShop shop(Engine::Embedded, fixture);
        auto look = shop.attach();
        const auto taken = [&] {
            return look
                ->query(
                    "SELECT GEN_ID(GEN_CHECKED, 0), (SELECT COUNT(*) FROM CHECK_LOG) "
                    "FROM RDB$DATABASE")
                .data.at(0);
        };
        const std::vector<std::optional<std::string>> before = taken();
        const preview::Outcome outcome = previewAToZ(shop);
        if (c.event != nullptr) {
            EXPECT_THAT(outcome.triggerEffects, testing::SizeIs(1));
            for (const preview::FlaggedTrigger& t : outcome.triggerEffects) {
                EXPECT_EQ(t.event, c.event);
                EXPECT_EQ(t.effects,
                          (std::vector<std::string>{
                              "through function CHECKED_NO: uses sequence GEN_CHECKED",
                              "through function CHECKED_NO: IN AUTONOMOUS TRANSACTION"}));
            }
            EXPECT_TRUE(outcome.refusedForTriggerEffects);
            EXPECT_TRUE(outcome.statements.empty());
        } else {
            EXPECT_TRUE(outcome.triggerEffects.empty());
            EXPECT_FALSE(outcome.statements.empty());
        }
        EXPECT_EQ(taken(), before) << "the preview left a number taken or a row written";
    }
}

// Another user holds a row the rename must change: the statement gives up
// after the lock timeout instead of waiting for them, is marked, and the
// passes go on; the preview cannot say what the real run would do there.
TEST(PreviewMeetingHeldRows, GivesUpWithinTheLockTimeoutAndGoesOn) {
    const PreviewShop shop(Engine::Embedded, kShop);
    const test_support::Snapshot before = shop.rows();
    test_support::OtherTransaction cashier(
        shop.database(), "UPDATE STORE_MAP SET K = 's2' WHERE K = 's2'", shop.password());
    preview::Outcome outcome;
    const auto started = std::chrono::steady_clock::now();
    {
        auto tool = shop.tool(1);
        stand_in::RecordingGauge gauge;
        outcome = preview::run(*tool, gauge, "A", "B", {true, false, false});
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took.count(), 1 + 8.0);
    ASSERT_GE(outcome.statements.size(), 4u);
    const preview::StatementRecord& held = outcome.statements[3];
    EXPECT_EQ(held.table, "STORE_MAP");
    EXPECT_TRUE(held.locked);
    EXPECT_EQ(held.error, preview::kRowsLocked);
    EXPECT_FALSE(held.rows);
    // Not a collision: the merge guard never heard of it.
    EXPECT_FALSE(held.passedOver);
    EXPECT_TRUE(outcome.statements[1].passedOver);  // PRICE's collision still is one
    EXPECT_EQ(outcome.statements.back().table, "UPAY_TOTAL");
    EXPECT_EQ(preview::exitStatus(outcome), 2);
    cashier.rollBack();
    test_support::expectRows(before, shop.rows(), "after a preview that met held rows");
}

preview::Outcome previewRename(const PreviewShop& shop, int lockWaitSeconds,
                               const char* newCode = "Z") {
    auto tool = shop.tool(lockWaitSeconds);
    stand_in::RecordingGauge gauge;
    return preview::run(*tool, gauge, "A", newCode, {true, false, false});
}

double secondsOf(const std::function<void()>& work) {
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// Three cashiers hold a row each in three tables the rename changes. The
// statements share one budget for waiting: the first spends it, the other
// two are reported at once, and the passes go on to the end.
TEST(PreviewMeetingHeldRows, ThreeHeldRowsShareOneBudgetForWaiting) {
    const PreviewShop shop(Engine::Embedded, kShop);
    const test_support::Snapshot before = shop.rows();
    preview::Outcome outcome;
    const double unheld = secondsOf([&] { outcome = previewRename(shop, 2); });
    ASSERT_EQ(preview::exitStatus(outcome), 0);

    std::vector<std::unique_ptr<test_support::OtherTransaction>> cashiers;
    for (const char* update : {"UPDATE GOODS SET K = 'g1' WHERE K = 'g1'",
                               "UPDATE STORE_MAP SET K = 's2' WHERE K = 's2'",
                               "UPDATE UPAY_SUB SET K = 'u1' WHERE K = 'u1'"}) {
        cashiers.push_back(std::make_unique<test_support::OtherTransaction>(shop.database(), update,
                                                                            shop.password()));
    }
    const double held = secondsOf([&] { outcome = previewRename(shop, 2); });
    std::printf("three held rows, PreviewLockTimeout=2: %.2f s (%.2f s with none held)\n", held,
                unheld);
    EXPECT_LT(held - unheld, 2 + 1.0);
    EXPECT_GT(held - unheld, 1.5) << "gave up without waiting";

    std::vector<std::string> locked, counted;
    for (const preview::StatementRecord& s : outcome.statements) {
        (s.locked ? locked : counted).push_back(s.table);
        if (s.locked) {
            EXPECT_EQ(s.error, preview::kRowsLocked) << s.table;
            EXPECT_FALSE(s.rows) << s.table;
        } else {
            EXPECT_TRUE(s.rows) << s.table;
        }
    }
    EXPECT_EQ(locked, (std::vector<std::string>{"GOODS", "STORE_MAP", "UPAY_SUB"}));
    EXPECT_EQ(counted, (std::vector<std::string>{"PRICE", "PROVIDER", "SHORT_CODES",
                                                 "UPAY_SUB_TEMP", "UPAY_TOTAL"}));
    EXPECT_EQ(preview::exitStatus(outcome), 2);
    for (auto& cashier : cashiers) cashier->rollBack();
    test_support::expectRows(before, shop.rows(), "after a preview that met three held rows");
}

// A sale ends while the preview waits for its row: the statement then runs,
// and is counted as the real run would count it after its wait.
TEST(PreviewMeetingHeldRows, CountsARowLetGoWithinTheBudget) {
    const PreviewShop shop(Engine::Embedded, kShop);
    const test_support::Snapshot before = shop.rows();
    test_support::OtherTransaction cashier(
        shop.database(), "UPDATE STORE_MAP SET K = 's2' WHERE K = 's2'", shop.password());
    cashier.endAfter(std::chrono::milliseconds(700), false);
    const preview::Outcome outcome = previewRename(shop, 5);
    EXPECT_TRUE(cashier.ended());
    ASSERT_EQ(outcome.statements.size(), 8u);
    EXPECT_EQ(outcome.statements[4].table, "STORE_MAP");
    EXPECT_EQ(outcome.statements[4].rows, 1);
    EXPECT_FALSE(outcome.statements[4].locked);
    EXPECT_EQ(preview::exitStatus(outcome), 0);
    test_support::expectRows(before, shop.rows(), "after a preview that waited for a row");
}

// A statement that takes longer than the whole budget, after another held
// row has spent it, without meeting a held row itself: it runs to its end
// and is counted.
TEST(PreviewMeetingHeldRows, NeverCallsASlowStatementLocked) {
    std::vector<std::string> fixture = kShop;
    fixture.push_back(
        "CREATE TRIGGER UPAY_SUB_SLOWLY FOR UPAY_SUB AFTER UPDATE AS "
        "DECLARE STARTED TIMESTAMP; BEGIN STARTED = CAST('NOW' AS TIMESTAMP); "
        "WHILE (DATEDIFF(MILLISECOND, STARTED, CAST('NOW' AS TIMESTAMP)) < 1500) DO STARTED = "
        "STARTED; END");
    const PreviewShop shop(Engine::Embedded, fixture);
    test_support::OtherTransaction cashier(
        shop.database(), "UPDATE STORE_MAP SET K = 's2' WHERE K = 's2'", shop.password());
    preview::Outcome outcome;
    const double took = secondsOf([&] { outcome = previewRename(shop, 1); });
    EXPECT_GT(took, 1.5) << "the statement was not slow";
    ASSERT_EQ(outcome.statements.size(), 8u);
    EXPECT_TRUE(outcome.statements[4].locked) << outcome.statements[4].table;
    const preview::StatementRecord& slow = outcome.statements[5];
    EXPECT_EQ(slow.table, "UPAY_SUB");
    EXPECT_FALSE(slow.locked);
    EXPECT_EQ(slow.rows, 1);
    EXPECT_FALSE(slow.error);
}

// "concurrent transaction number is N": the holder's number, which differs
// between two databases.
std::optional<std::string> withoutTransactionNumber(std::optional<std::string> text) {
    static constexpr std::string_view kNumber = "concurrent transaction number is ";
    if (text) {
        if (const std::size_t at = text->find(kNumber); at != std::string::npos)
            text->resize(at + kNumber.size());
    }
    return text;
}

struct NoWaitCase {
    const char* name;
    const char* newCode;
    bool centerVendor;
    const char* held;  // the other user's update
    bool passedOver;   // the statement that meets it: the merge passes its table over
};

void PrintTo(const NoWaitCase& c, std::ostream* os) { *os << c.name; }

class PreviewWithoutWaitingOnLocks : public testing::TestWithParam<NoWaitCase> {};

// WaitOnLocks=False: the real run fails at once on a held row, and the
// preview says so, as it says any failure: the error box in normal mode and
// in the unguarded passes, the table passed over in the merge's rename pass.
// The same held row on two databases made alike, the preview on one and the
// real run on the other.
TEST_P(PreviewWithoutWaitingOnLocks, SaysWhatTheRealRunDoes) {
    const NoWaitCase& c = GetParam();
    const PreviewShop previewed(Engine::Embedded, kShop);
    const PreviewShop changed(Engine::Embedded, kShop);
    previewed.writeConnection(false);
    changed.writeConnection(false);
    ::setenv("XDG_CONFIG_HOME", changed.settingsHome().c_str(), 1);
    vendor_code::merge_password::store("4821");
    test_support::OtherTransaction previewCashier(previewed.database(), c.held,
                                                  previewed.password());
    test_support::OtherTransaction realCashier(changed.database(), c.held, changed.password());

    const test_support::Snapshot before = previewed.rows();
    preview::Outcome outcome;
    const double took = secondsOf([&] {
        auto tool = previewed.tool(5);
        stand_in::RecordingGauge gauge;
        outcome = preview::run(*tool, gauge, "A", c.newCode, {true, false, c.centerVendor});
    });
    EXPECT_LT(took, 5.0) << "the preview waited for the held row";

    RealRun real = runForReal(changed, c.newCode, false, c.centerVendor);

    std::vector<Seen> previewedStatements;
    const preview::StatementRecord* held = nullptr;
    for (const preview::StatementRecord& s : outcome.statements) {
        previewedStatements.push_back(
            {s.table, s.column, s.rows, withoutTransactionNumber(s.error)});
        EXPECT_FALSE(s.locked) << s.table;
        if (s.rowsHeld) {
            EXPECT_EQ(held, nullptr) << "two statements met the one held row";
            held = &s;
        }
    }
    for (Seen& s : real.statements) s.error = withoutTransactionNumber(s.error);
    EXPECT_EQ(previewedStatements, real.statements);
    EXPECT_EQ(withoutTransactionNumber(outcome.stop), withoutTransactionNumber(real.stop));
    EXPECT_EQ(windowNotices(outcome), real.notices);

    ASSERT_NE(held, nullptr);
    EXPECT_THAT(held->error.value_or(""),
                testing::HasSubstr("update conflicts with concurrent update"));
    EXPECT_EQ(held->passedOver, c.passedOver);
    EXPECT_EQ(outcome.stop.has_value(), !c.passedOver);
    EXPECT_EQ(preview::exitStatus(outcome), 1);
    previewCashier.rollBack();
    test_support::expectRows(before, previewed.rows(), "after a preview that met a held row");
}

const NoWaitCase kNoWaitCases[] = {
    {"NormalStopsAtTheHeldRow", "Z", false, "UPDATE STORE_MAP SET K = 's2' WHERE K = 's2'", false},
    {"MergePassesTheTableOver", "B", false, "UPDATE STORE_MAP SET K = 's2' WHERE K = 's2'", true},
    // A merge's rename pass passes PROVIDER by; the center vendor pass,
    // which nothing guards, begins with it.
    {"MergeStopsInTheCenterVendorPass", "B", true, "UPDATE PROVIDER SET K = 'p2' WHERE K = 'p2'",
     false},
};

std::string noWaitCaseName(const testing::TestParamInfo<NoWaitCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewWithoutWaitingOnLocks, testing::ValuesIn(kNoWaitCases),
                         noWaitCaseName);

// A gauge that stops the server when the passes reach a table.
class ServerKillingGauge final : public stand_in::RecordingGauge {
public:
    ServerKillingGauge(int at, test_support::PrivateServer& server) : m_at(at), m_server(server) {}
    void SetValue(int value) override {
        RecordingGauge::SetValue(value);
        if (Value() == m_at && !m_killed) {
            m_killed = true;
            m_server.kill();
        }
    }

private:
    int m_at;
    test_support::PrivateServer& m_server;
    bool m_killed = false;
};

// The server goes in the middle of the rename pass. A new connection would
// count without the earlier statements' changes, so the preview stops; the
// server, back again, has rolled back what it held.
TEST(PreviewLosingItsServer, CannotPreviewAndTheServerKeepsNothing) {
    if (auto why = test_support::PrivateServer::unavailable()) GTEST_SKIP() << *why;
    test_support::PrivateServer server;
    const PreviewShop shop(server.database("POS.FDB"), server.password(), kShop);
    const test_support::Snapshot before = shop.rows();
    preview::Outcome outcome;
    {
        auto tool = shop.tool(5);
        ServerKillingGauge gauge(5, server);  // before STORE_MAP, the fifth table
        outcome = preview::run(*tool, gauge, "A", "Z", {false, true, true});
    }
    ASSERT_TRUE(outcome.couldNotPreview);
    EXPECT_THAT(*outcome.couldNotPreview, testing::HasSubstr("connection"));
    EXPECT_EQ(preview::exitStatus(outcome), 2);
    // GOODS, PRICE, PROVIDER and SHORT_CODES ran; the statement that met the
    // dead server is the last.
    ASSERT_EQ(outcome.statements.size(), 5u);
    EXPECT_EQ(outcome.statements[3].rows, 1);
    EXPECT_EQ(outcome.statements[4].table, "STORE_MAP");
    EXPECT_FALSE(outcome.statements[4].rows);
    server.resume();
    test_support::expectRows(before, shop.rows(), "after the server came back");
}

}  // namespace
