#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "db/DbError.h"
#include "db/ForwardingAccess.h"
#include "journal/Journal.h"
#include "programs/batch/BatchCommand.h"
#include "programs/preview/Report.h"
#include "programs/support/FileText.h"
#include "tests/support/OtherTransaction.h"
#include "tests/tools/PreviewShop.h"

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using tools_test::Engine;
using tools_test::PreviewShop;

namespace {

// Four vendors. The twin tables hold the same rows; TWIN_ONE_BY_ONE's
// harmless trigger sends it one request at a time, TWIN_BATCHED goes in
// batched statements, so their counts must agree. STOCK holds one row per
// vendor and goods: A onto B collides on G1. LOG_BOOK's trigger takes a
// sequence number, but nothing the plans do updates LOG_BOOK.
std::vector<std::string> shopFixture(const std::vector<std::string>& more = {}) {
    std::vector<std::string> fixture = {
        "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(8) NOT NULL PRIMARY KEY, "
        "PROVIDER_NAME VARCHAR(12))",
        "INSERT INTO PROVIDER VALUES ('A', '甲')",
        "INSERT INTO PROVIDER VALUES ('B', '乙')",
        "INSERT INTO PROVIDER VALUES ('C', '丙')",
        "INSERT INTO PROVIDER VALUES ('X', '庚')",
        "CREATE TABLE STOCK (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8), "
        "GOODS VARCHAR(4), UNIQUE (PROVIDER_ID, GOODS))",
        "INSERT INTO STOCK VALUES (1, 'A', 'G1')",
        "INSERT INTO STOCK VALUES (2, 'A', 'G2')",
        "INSERT INTO STOCK VALUES (3, 'B', 'G1')",
        "CREATE SEQUENCE GEN_LOG",
        "CREATE TABLE LOG_BOOK (K INTEGER)",
        "CREATE TRIGGER LOG_BOOK_NUMBERED FOR LOG_BOOK AFTER UPDATE AS DECLARE N BIGINT; "
        "BEGIN N = NEXT VALUE FOR GEN_LOG; END",
    };
    for (const char* twin : {"TWIN_BATCHED", "TWIN_ONE_BY_ONE"}) {
        const std::string t = twin;
        fixture.push_back("CREATE TABLE " + t +
                          " (K INTEGER NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(8), "
                          "PROVIDER_IDAC VARCHAR(8))");
        for (const char* row :
             {"1, 'A', 'A'", "2, 'A', 'X'", "3, 'B', 'B'", "4, 'C', 'C'", "5, 'X', 'A'"})
            fixture.push_back("INSERT INTO " + t + " VALUES (" + row + ")");
    }
    fixture.push_back(
        "CREATE TRIGGER TWIN_ONE_BY_ONE_KEPT FOR TWIN_ONE_BY_ONE BEFORE UPDATE AS BEGIN "
        "NEW.K = NEW.K; END");
    fixture.insert(fixture.end(), more.begin(), more.end());
    return fixture;
}

// A trigger whose sequence number a rollback does not give back.
const std::vector<std::string> kNumberedTwin = {
    "CREATE SEQUENCE GEN_TWIN",
    "CREATE TRIGGER TWIN_BATCHED_NUMBERED FOR TWIN_BATCHED AFTER UPDATE AS DECLARE N BIGINT; "
    "BEGIN N = NEXT VALUE FOR GEN_TWIN; END",
};

std::int64_t sequenceValue(const PreviewShop& shop, const std::string& sequence) {
    const db::Rows rows =
        shop.attach()->query("SELECT GEN_ID(" + sequence + ", 0) FROM RDB$DATABASE");
    return std::stoll(rows.data.at(0).at(0).value_or("-1"));
}

batch::Arguments previewOf(const std::string& mappingFile, bool merge = false,
                           bool account = false) {
    batch::Arguments args;
    args.preview = true;
    args.merge = merge;
    args.accountAttribution = account;
    args.mappingFile = mappingFile;
    return args;
}

// The preview as the command runs it, in-process: the shop's connection
// held in one transaction that is rolled back when the tool goes.
batch::Outcome preview(const PreviewShop& shop, const batch::Arguments& args,
                       journal::Journal* journal = nullptr, int lockTimeout = 5) {
    batch::Outcome outcome;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> quiet(std::tmpfile(), &std::fclose);
    batch::ProgressLine progress(quiet.get(), false);
    auto tool = shop.tool(lockTimeout);
    batch::run(
        args, *tool, journal,
        []() -> std::string { throw std::logic_error("a preview asks for no password"); }, progress,
        outcome);
    return outcome;
}

using Changed = std::tuple<std::string, std::string, std::optional<std::int64_t>>;

std::vector<Changed> changedOf(const batch::Outcome& outcome) {
    std::vector<Changed> changed;
    for (const auto& c : outcome.batch.changed) changed.emplace_back(c.table, c.column, c.rows);
    return changed;
}

struct RowsCase {
    const char* name;
    const char* mapping;
    bool merge;
    bool account;
    std::vector<Changed> changed;
    int status;
};

// Counted by hand from the fixture: every row whose column the plan moves,
// once, whether its table went batched or one request at a time.
const RowsCase kRowsCases[] = {
    {"SwapAndRenameWithTheAccountColumn",
     // A and B swap through a temporary code; the account column is set on
     // the rows each step's new code then holds (rows 1 to 4, not row 5).
     "A,B\nB,A\nC,D\n",
     false,
     true,
     {{"PROVIDER", "PROVIDER_ID", 3},
      {"STOCK", "PROVIDER_ID", 3},
      {"TWIN_BATCHED", "PROVIDER_ID", 4},
      {"TWIN_BATCHED", "PROVIDER_IDAC", 4},
      {"TWIN_ONE_BY_ONE", "PROVIDER_ID", 4},
      {"TWIN_ONE_BY_ONE", "PROVIDER_IDAC", 4}},
     0},
    {"ChainThroughACodeThatMovesOn",
     // B moves on to D before A comes onto B: rows of A and of B each move once.
     "A,B\nB,D\n",
     false,
     false,
     {{"PROVIDER", "PROVIDER_ID", 2},
      {"STOCK", "PROVIDER_ID", 3},
      {"TWIN_BATCHED", "PROVIDER_ID", 3},
      {"TWIN_ONE_BY_ONE", "PROVIDER_ID", 3}},
     0},
    {"MergeThatCollidesInStock",
     // STOCK's batched move collides, goes back and is passed over one by
     // one: it changes nothing, and its first phase's rows are not counted.
     "A,B\n",
     true,
     false,
     {{"TWIN_BATCHED", "PROVIDER_ID", 2}, {"TWIN_ONE_BY_ONE", "PROVIDER_ID", 2}},
     1},
};

class BatchPreviewRows : public testing::TestWithParam<RowsCase> {};

TEST_P(BatchPreviewRows, CountsEachRowOnceHoweverItsTableIsSentAndChangesNothing) {
    const RowsCase& c = GetParam();
    const PreviewShop shop(Engine::Embedded, shopFixture());
    const test_support::Snapshot before = shop.rows();
    test_support::TempDir dir;
    tool_support::writeFile(dir.file("map.csv"), c.mapping);

    const batch::Outcome outcome =
        preview(shop, previewOf(dir.file("map.csv"), c.merge, c.account));

    EXPECT_EQ(outcome.status, c.status) << outcome.failure;
    EXPECT_THAT(outcome.triggerEffects, IsEmpty()) << "LOG_BOOK is never updated";
    EXPECT_EQ(changedOf(outcome), c.changed);
    const bool oneByOne = std::any_of(outcome.batch.oneByOne.begin(), outcome.batch.oneByOne.end(),
                                      [](const auto& t) { return t.first == "TWIN_ONE_BY_ONE"; });
    EXPECT_TRUE(oneByOne) << "the twins must go both ways for their counts to be compared";
    const std::string text = batch::textReport(outcome);
    EXPECT_THAT(
        text, HasSubstr(c.status == 0 ? preview::kWouldFinish : preview::kWouldLeaveTablesBehind));
    EXPECT_THAT(text, HasSubstr("Nothing was changed: every statement was rolled back."));
    test_support::expectRows(before, shop.rows(), "after the preview");
}

INSTANTIATE_TEST_SUITE_P(Plans, BatchPreviewRows, testing::ValuesIn(kRowsCases),
                         [](const auto& row) { return std::string(row.param.name); });

// As quorlan-preview: a trigger that reaches what the rollback cannot undo
// keeps every statement from being sent, unless allowed; the sequence it
// takes its number from shows whether anything was sent.
TEST(BatchPreviewTriggers, AnUpdateTriggerWithEffectsKeepsEveryStatementUnlessAllowed) {
    const PreviewShop shop(Engine::Embedded, shopFixture(kNumberedTwin));
    const test_support::Snapshot before = shop.rows();
    test_support::TempDir dir;
    tool_support::writeFile(dir.file("map.csv"), "A,B\nB,A\n");
    batch::Arguments args = previewOf(dir.file("map.csv"));

    const batch::Outcome refused = preview(shop, args);
    EXPECT_EQ(sequenceValue(shop, "GEN_TWIN"), 0);
    EXPECT_TRUE(refused.refusedForTriggerEffects);
    EXPECT_FALSE(refused.sent);
    EXPECT_EQ(refused.status, batch::kCouldNotStart);
    ASSERT_EQ(refused.triggerEffects.size(), 1u);
    EXPECT_EQ(refused.triggerEffects[0].name, "TWIN_BATCHED_NUMBERED");
    EXPECT_EQ(refused.triggerEffects[0].event, "after update on TWIN_BATCHED");
    EXPECT_THAT(refused.triggerEffects[0].effects, testing::ElementsAre("uses sequence GEN_TWIN"));
    EXPECT_THAT(refused.batch.changed, IsEmpty());
    const std::string refusedText = batch::textReport(refused);
    EXPECT_THAT(refusedText, HasSubstr("Triggers these statements would fire may leave behind "
                                       "what the rollback cannot undo:\n  TWIN_BATCHED_NUMBERED"));
    EXPECT_THAT(refusedText, HasSubstr(preview::kRefusedForTriggerEffects));
    EXPECT_THAT(refusedText, HasSubstr("Nothing was changed: no statement was sent."));
    EXPECT_THAT(refusedText, Not(HasSubstr("statements sent")));

    args.allowTriggerEffects = true;
    const batch::Outcome allowed = preview(shop, args);
    // Its trigger sends TWIN_BATCHED one request at a time: A's two rows
    // move to the temporary code and on, B's one row once, a number each
    // time, and the numbers stay taken.
    EXPECT_EQ(sequenceValue(shop, "GEN_TWIN"), 5);
    EXPECT_EQ(allowed.status, batch::kFinished) << allowed.failure;
    EXPECT_TRUE(allowed.sent);
    EXPECT_EQ(allowed.triggerEffects.size(), 1u);
    EXPECT_THAT(changedOf(allowed), testing::Contains(Changed{"TWIN_BATCHED", "PROVIDER_ID", 3}));
    EXPECT_THAT(batch::textReport(allowed),
                HasSubstr("Every statement was rolled back, but what these triggers did may "
                          "remain: TWIN_BATCHED_NUMBERED (uses sequence GEN_TWIN)."));
    test_support::expectRows(before, shop.rows(), "after both previews");
}

// A database trigger runs as the preview connects and ends, whatever it
// sends: flagged all the same, and named as what may remain.
TEST(BatchPreviewTriggers, ADatabaseTriggerWithEffectsIsFlaggedAsFiringAnyway) {
    const PreviewShop shop(
        Engine::Embedded,
        shopFixture(
            {"CREATE SEQUENCE GEN_SESSION",
             "CREATE TRIGGER SESSION_NUMBERED ON CONNECT AS DECLARE N BIGINT; BEGIN N = NEXT "
             "VALUE FOR GEN_SESSION; END"}));
    test_support::TempDir dir;
    tool_support::writeFile(dir.file("map.csv"), "C,D\n");

    const batch::Outcome outcome = preview(shop, previewOf(dir.file("map.csv")));

    EXPECT_TRUE(outcome.refusedForTriggerEffects);
    EXPECT_FALSE(outcome.sent);
    ASSERT_EQ(outcome.triggerEffects.size(), 1u);
    EXPECT_EQ(outcome.triggerEffects[0].name, "SESSION_NUMBERED");
    EXPECT_TRUE(outcome.triggerEffects[0].firesAnyway);
    EXPECT_THAT(batch::textReport(outcome),
                HasSubstr("No statement was sent, but database triggers run as the preview "
                          "connects and ends; what they did may remain: SESSION_NUMBERED"));
}

// Rows another transaction holds: where the real run would wait for them
// the preview cannot tell (2), where it fails at once the preview says it
// would stop there (1); as quorlan-preview judges them.
TEST(BatchPreviewHeldRows, CannotTellWhereTheRealRunWaitsAndStopsWhereItFails) {
    const PreviewShop shop(Engine::Embedded, shopFixture());
    test_support::TempDir dir;
    tool_support::writeFile(dir.file("map.csv"), "C,D\n");
    test_support::OtherTransaction cashier(
        shop.database(), "UPDATE TWIN_ONE_BY_ONE SET K = 4 WHERE K = 4", shop.password());

    const batch::Outcome waits = preview(shop, previewOf(dir.file("map.csv")), nullptr, 1);
    EXPECT_EQ(waits.status, batch::kCouldNotStart) << waits.failure;
    EXPECT_TRUE(waits.rowsLocked);
    EXPECT_THAT(batch::textReport(waits), HasSubstr(preview::kRowsLockedVerdict));

    shop.writeConnection(false);
    const batch::Outcome fails = preview(shop, previewOf(dir.file("map.csv")), nullptr, 1);
    EXPECT_EQ(fails.status, batch::kLeftTablesBehind);
    EXPECT_TRUE(fails.previewStopped);
    EXPECT_FALSE(fails.couldNotPreview);
    EXPECT_THAT(batch::textReport(fails), HasSubstr(preview::kWouldStop));
}

// Each statement of the real run is committed as it ends: when it stops at
// rows another transaction holds (WaitOnLocks=False), the tables before that
// stay changed. The preview that says it would stop there names them, with
// the statements it got through, as that run leaves them.
TEST(BatchPreviewHeldRows, AStopStillShowsWhatTheRealRunChangesBeforeIt) {
    const PreviewShop shop(Engine::Embedded, shopFixture());
    shop.writeConnection(false);
    test_support::TempDir dir;
    tool_support::writeFile(dir.file("map.csv"), "C,D\n");
    test_support::OtherTransaction cashier(
        shop.database(), "UPDATE TWIN_ONE_BY_ONE SET K = 4 WHERE K = 4", shop.password());

    const batch::Outcome previewed = preview(shop, previewOf(dir.file("map.csv")));
    ASSERT_TRUE(previewed.previewStopped) << previewed.failure;

    journal::Journal journal(dir.file("journal.sqlite"));
    batch::Arguments args;
    args.mappingFile = dir.file("map.csv");
    batch::Outcome real;
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> quiet(std::tmpfile(), &std::fclose);
        batch::ProgressLine progress(quiet.get(), false);
        auto tool = shop.tool();
        batch::run(
            args, *tool, journal, [] { return std::string(); }, progress, real);
    }
    ASSERT_EQ(real.status, batch::kStopped) << real.failure;
    auto rowsOnD = [&](const std::string& table) {
        return shop.attach()
            ->query("SELECT COUNT(*) FROM " + table + " WHERE PROVIDER_ID = 'D'")
            .data.at(0)
            .at(0)
            .value_or("-");
    };
    ASSERT_EQ(rowsOnD("PROVIDER"), "1");
    ASSERT_EQ(rowsOnD("TWIN_BATCHED"), "1");

    EXPECT_EQ(changedOf(previewed), (std::vector<Changed>{{"PROVIDER", "PROVIDER_ID", 1},
                                                          {"STOCK", "PROVIDER_ID", 0},
                                                          {"TWIN_BATCHED", "PROVIDER_ID", 1}}));
    EXPECT_EQ(previewed.batch.statementsSent, real.batch.statementsSent);
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(batch::jsonReport(previewed))).object();
    EXPECT_EQ(json["statements_sent"].toInt(), static_cast<int>(real.batch.statementsSent));
    EXPECT_EQ(json["changed_rows"].toArray().size(), 3);
}

// Every statement fails, as over a link that has gone, after `budget` have run.
class LinkLostAfter final : public db::ForwardingAccess {
public:
    LinkLostAfter(db::DataAccess& data, int budget) : ForwardingAccess(data), m_budget(budget) {}
    std::unique_ptr<db::PreparedCommand> prepareCommand(const std::string& text) override {
        class Command final : public db::PreparedCommand {
        public:
            Command(std::unique_ptr<db::PreparedCommand> real, int& budget)
                : m_real(std::move(real)), m_budget(budget) {}
            std::optional<std::int64_t> execute(const db::Params& params) override {
                if (m_budget-- <= 0) throw db::DbError("the link is gone", 0, {}, true);
                return m_real->execute(params);
            }

        private:
            std::unique_ptr<db::PreparedCommand> m_real;
            int& m_budget;
        };
        return std::make_unique<Command>(m_data.prepareCommand(text), m_budget);
    }

private:
    int m_budget;
};

// After a stop the preview of the same command shows what running it again
// would do: the plan as it was begun, the pieces done left out, and a table
// whose first phase was done counted by its second, which cannot know the rows
// that phase moved straight (C to D): not known rather than too few.
TEST(BatchPreviewAfterAStop, ShowsWhatTheSameCommandAgainWouldDoAndRecordsNothing) {
    const PreviewShop shop(Engine::Embedded, shopFixture());
    test_support::TempDir dir;
    tool_support::writeFile(dir.file("map.csv"), "A,B\nB,A\nC,D\n");
    journal::Journal journal(dir.file("journal.sqlite"));
    batch::Arguments args;
    args.mappingFile = dir.file("map.csv");
    batch::Outcome stopped;
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> quiet(std::tmpfile(), &std::fclose);
        batch::ProgressLine progress(quiet.get(), false);
        auto tool = shop.tool();
        LinkLostAfter lost(*tool, 1);  // PROVIDER's first phase, then nothing
        batch::run(
            args, lost, journal, [] { return std::string(); }, progress, stopped);
    }
    ASSERT_EQ(stopped.status, batch::kStopped) << stopped.failure;
    const std::vector<std::string> unitsBefore = journal.unitsDone(*stopped.runId);
    ASSERT_EQ(unitsBefore.size(), 2u);  // PROVIDER's first straight move, its first phase
    const test_support::Snapshot halfDone = shop.rows();

    const batch::Outcome again = preview(shop, previewOf(dir.file("map.csv")), &journal);

    EXPECT_TRUE(again.resumed);
    EXPECT_EQ(again.runId, stopped.runId);
    EXPECT_EQ(again.status, batch::kFinished) << again.failure;
    EXPECT_EQ(again.plan.steps.size(), stopped.plan.steps.size());
    EXPECT_EQ(changedOf(again), (std::vector<Changed>{{"PROVIDER", "PROVIDER_ID", std::nullopt},
                                                      {"STOCK", "PROVIDER_ID", 3},
                                                      {"TWIN_BATCHED", "PROVIDER_ID", 4},
                                                      {"TWIN_ONE_BY_ONE", "PROVIDER_ID", 4}}));
    EXPECT_THAT(batch::textReport(again),
                HasSubstr("Run " + std::to_string(*stopped.runId) +
                          " stopped earlier: this is what the same command again would do."));
    EXPECT_EQ(journal.unitsDone(*stopped.runId), unitsBefore);
    test_support::expectRows(halfDone, shop.rows(), "after the preview of the stopped run");
}

}  // namespace
