// Finishing an update that was left half-done: the operator is told what the
// journal holds and where the run stopped, and 是 re-runs every pass with the
// recorded request. Each statement is idempotent given the same table lists,
// so for any stop the result must be the run that never stopped; the few
// ways it is not are shown as the difference they make.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/DbError.h"
#include "journal/Journal.h"
#include "programs/support/FileText.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/Messages.h"
#include "vendor_code/RunRecord.h"
#include "vendor_code/VendorCodeMaintenance.h"
#include "vendor_code/stand_in/RecordingForm.h"

using stand_in::RecordingForm;
using test_support::Snapshot;
using test_support::TempDir;
using test_support::TestDatabase;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;
using vendor_code::RunJournal;
using vendor_code::VendorCodeMaintenance;

namespace {

// Seven tables, PROVIDER among them, named so that the catalogue lists
// BRANCH_MAP, GOODS, PRICE, PROVIDER, then the three center tables. A merge
// of A onto B collides in PRICE (r2 holds B's g1) and passes PRICE over.
const std::vector<std::string> kShop = {
    "CREATE TABLE PROVIDER (K VARCHAR(5), PROVIDER_ID VARCHAR(10) NOT NULL PRIMARY KEY, "
    "PROVIDER_NAME CHAR(12), CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO PROVIDER VALUES ('p1', 'A', '甲廠商', 'A')",
    "INSERT INTO PROVIDER VALUES ('p2', 'B', '乙廠商', 'A')",
    "INSERT INTO PROVIDER VALUES ('p3', 'C', '丙廠商', NULL)",
    "CREATE TABLE BRANCH_MAP (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID "
    "VARCHAR(10))",
    "INSERT INTO BRANCH_MAP VALUES ('m1', 'C', 'A')",
    "INSERT INTO BRANCH_MAP VALUES ('m2', 'A', 'C')",
    "CREATE TABLE GOODS (K VARCHAR(5), PROVIDER_ID VARCHAR(10), PROVIDER_IDAC VARCHAR(10))",
    "INSERT INTO GOODS VALUES ('g1', 'A', 'A')",
    "INSERT INTO GOODS VALUES ('g2', 'B', 'A')",
    "INSERT INTO GOODS VALUES ('g3', 'C', 'C')",
    "CREATE TABLE PRICE (K VARCHAR(5), PROVIDER_ID VARCHAR(10) NOT NULL, GOODS_ID VARCHAR(5) NOT "
    "NULL, CONSTRAINT UQ_PRICE UNIQUE (PROVIDER_ID, GOODS_ID))",
    "INSERT INTO PRICE VALUES ('r1', 'A', 'g1')",
    "INSERT INTO PRICE VALUES ('r2', 'B', 'g1')",
    "INSERT INTO PRICE VALUES ('r3', 'A', 'g2')",
    "CREATE TABLE UPAY_TOTAL (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID "
    "VARCHAR(10))",
    "INSERT INTO UPAY_TOTAL VALUES ('t1', 'A', 'A')",
    "INSERT INTO UPAY_TOTAL VALUES ('t2', 'C', 'A')",
    "CREATE TABLE UPAY_SUB (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO UPAY_SUB VALUES ('u1', 'A', 'A')",
    "CREATE TABLE UPAY_SUB_TEMP (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID "
    "VARCHAR(10))",
    "INSERT INTO UPAY_SUB_TEMP VALUES ('v1', 'C', 'A')",
};

// The shop with PROVIDER last in the list of PROVIDER_ID: with names delivered
// unpadded, the row the merge's rename pass leaves current is PROVIDER, and
// the account pass's entry test passes the whole pass over.
std::vector<std::string> providerListedLast() {
    std::vector<std::string> fixture = kShop;
    for (const char* table : {"UPAY_TOTAL", "UPAY_SUB", "UPAY_SUB_TEMP"})
        fixture.push_back(std::string("ALTER TABLE ") + table + " DROP PROVIDER_ID");
    return fixture;
}

// The demo database's trap: an aggregate view with PROVIDER_ID, listed after
// PROVIDER and SALE_DETAIL, that no UPDATE can change.
std::vector<std::string> withSaleSummary() {
    std::vector<std::string> fixture = kShop;
    fixture.insert(fixture.end(),
                   {"CREATE TABLE SALE_DETAIL (K VARCHAR(5), PROVIDER_ID VARCHAR(10), AMT INTEGER)",
                    "INSERT INTO SALE_DETAIL VALUES ('d1', 'A', 10)",
                    "INSERT INTO SALE_DETAIL VALUES ('d2', 'C', 5)",
                    "CREATE VIEW SALE_SUMMARY (PROVIDER_ID, TOTAL) AS SELECT PROVIDER_ID, "
                    "SUM(AMT) FROM SALE_DETAIL GROUP BY PROVIDER_ID"});
    return fixture;
}

// A test database without forced writes: the stop table makes dozens of
// them, and nothing in them outlives a crash of the machine.
class Shop : public TestDatabase {
public:
    explicit Shop(const std::vector<std::string>& fixture) {
        db::AttachOptions options = test_support::sysdbaOptions(path());
        options.forcedWrites = false;
        db::FbAttachment::attach(db::FbClient::load(), options).reset();
        for (const std::string& statement : fixture) run(statement);
    }
};

const char* const kPassword = "4821";

// The database as the passes see it when the server goes away just before
// the UPDATE after the `limit`-th is sent: from then on every call fails as a
// lost connection does, so that a merge, whose rename pass passes a failing
// table over, stops too at its next statement outside that guard. Without a
// limit it only counts.
class ServerGoneAfter final : public db::ForwardingAccess {
public:
    ServerGoneAfter(db::DataAccess& data, std::optional<std::size_t> limit)
        : ForwardingAccess(data), m_limit(limit) {}

    db::ClientDataSet& OpenResultSet(const std::string& statement,
                                     const db::Params& params = {}) override {
        if (m_refused) throw lost();
        return m_data.OpenResultSet(statement, params);
    }
    void ExecuteCommand(const std::string& statement, const db::Params& params = {}) override {
        if (m_refused) throw lost();
        m_data.ExecuteCommand(statement, params);
    }
    void executeUpdate(const db::Update& update) override {
        if (!m_refused && m_limit && m_sent == *m_limit) m_refused = update;
        if (m_refused) throw lost();
        ++m_sent;
        m_data.executeUpdate(update);
    }

    std::size_t sent() const { return m_sent; }
    // The first UPDATE that never reached the server.
    const std::optional<db::Update>& refused() const { return m_refused; }

private:
    static db::DbError lost() {
        return db::DbError("connection lost to database", 335544741, "08006", true);
    }

    std::optional<std::size_t> m_limit;
    std::size_t m_sent = 0;
    std::optional<db::Update> m_refused;
};

// OK pressed for A -> `newCode` with both options ticked (B exists: a merge).
RecordingForm updateForm(const std::string& newCode) {
    RecordingForm form;
    form.oldCode = "A";
    form.newCode = newCode;
    form.merge = true;
    form.password = kPassword;
    form.accountAttribution = true;
    form.centerVendor = true;
    return form;
}

const std::map<std::string, std::string> kPassNames = {{"rename", "廠商代號異動"},
                                                       {"account-attribution", "帳款歸屬異動"},
                                                       {"center-vendor", "中心廠編異動"}};

std::string question(const std::string& newCode, const std::string& mode,
                     const std::string& startedAt, const std::string& where) {
    return "上次在此資料庫的廠商代號異動尚未完成：\nA → " + newCode + "（" + mode + "）\n開始於 " +
           startedAt + "，停在 " + where + "。\n是否現在完成？";
}

// Every value that differs, "TABLE key COLUMN: before -> after".
std::vector<std::string> differences(const Snapshot& before, const Snapshot& after) {
    std::vector<std::string> out;
    for (const auto& [row, values] : after) {
        for (const auto& [column, value] : values) {
            const std::string old = before.at(row).at(column);
            if (old != value) out.push_back(row + " " + column + ": " + old + " -> " + value);
        }
    }
    return out;
}

// One start of the tool on `database`: its own connection, its own journal object.
struct Start {
    Start(const TestDatabase& database, const std::string& journalFile,
          const std::string& definitions = "")
        : tool(database.open(definitions)), journal(journalFile) {}
    VendorCodeMaintenance maintenance() { return VendorCodeMaintenance(*tool, form, &journal); }
    // Leaving the old code box with `code`: the first attachment of the start.
    void lookUp(const std::string& code) {
        form.oldCode = code;
        maintenance().oldCodeExit();
    }

    std::unique_ptr<db::Database> tool;
    RunJournal journal;
    RecordingForm form;
};

// An update of A -> `newCode`, recorded in `journalFile`, that the server's
// going away stopped after `statements` UPDATEs; the record's number.
std::int64_t stopAfter(const TestDatabase& database, const std::string& journalFile,
                       std::size_t statements, const std::string& newCode = "Z",
                       const std::string& definitions = "",
                       std::optional<db::Update>* refused = nullptr) {
    auto tool = database.open(definitions);
    RunJournal journal(journalFile);
    ServerGoneAfter gone(*tool, statements);
    RecordingForm form = updateForm(newCode);
    EXPECT_THROW(VendorCodeMaintenance(gone, form, &journal).updateClick(), db::DbError);
    EXPECT_TRUE(gone.refused());
    if (refused != nullptr) *refused = gone.refused();
    return journal.get()->runs().front().id;
}

journal::Run record(const std::string& journalFile, std::int64_t id) {
    return *journal::Journal(journalFile).run(id);
}

// Tests share the process: each keeps its settings (the merge password) and
// its journal in a folder of its own; the journal sits where quorlan-history
// finds it with XDG_STATE_HOME at stateHome().
class Finishing : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", m_home.path().c_str(), 1);
        vendor_code::merge_password::store(kPassword);
    }

    std::string stateHome() const { return m_home.file("state"); }
    std::string journalFile() const { return stateHome() + "/quorlan/journal.sqlite"; }

    TempDir m_home;
};

// The operator's view of the run that stopped: the failure rose to the error
// box, the record is neither finished nor abandoned.
void expectUnfinished(const journal::Run& run, int attempts) {
    EXPECT_TRUE(run.unfinished()) << journal::stateKey(run.state);
    EXPECT_EQ(run.attempts, attempts);
}

struct StopCase {
    const char* name;
    std::vector<std::string> fixture;
    const char* definitions;  // lines of the connection definition
    const char* newCode;      // B exists: a merge
    const char* mode;         // as the question says it
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class FinishingAfterEveryStop : public Finishing, public testing::WithParamInterface<StopCase> {};

TEST_P(FinishingAfterEveryStop, LeavesWhatTheRunNeverInterruptedLeaves) {
    const StopCase& c = GetParam();
    const bool merge = std::string(c.newCode) == "B";

    Shop twin(c.fixture);
    const Snapshot before = twin.vendorSnapshot();
    std::size_t statements = 0;
    {
        auto tool = twin.open(c.definitions);
        ServerGoneAfter counting(*tool, std::nullopt);
        RecordingForm form = updateForm(c.newCode);
        VendorCodeMaintenance(counting, form).updateClick();
        statements = counting.sent();
    }
    const Snapshot uninterrupted = twin.vendorSnapshot();
    ASSERT_NE(uninterrupted, before);
    ASSERT_GT(statements, 5u);

    for (std::size_t k = 0; k < statements; ++k) {
        SCOPED_TRACE("stopped after " + std::to_string(k) + " of " + std::to_string(statements));
        // Each stop on a database and in a journal of its own.
        Shop database(c.fixture);
        TempDir state;
        const std::string file = state.file("quorlan/journal.sqlite");
        std::optional<db::Update> refused;
        const std::int64_t id = stopAfter(database, file, k, c.newCode, c.definitions, &refused);
        ASSERT_TRUE(refused);

        Start start(database, file, c.definitions);
        start.form.yesNoAnswers = {true};
        start.form.passwordAnswers = {std::string(kPassword)};
        start.lookUp("A");

        const journal::Run run = record(file, id);
        // The statement the lost connection caught is where the run stopped,
        // in a merge too, whose rename pass passes over every table after it
        // and stops only at the next pass: it may have reached the server,
        // so "或其後".
        const std::string where = "「" + kPassNames.at(refused->pass) + "」的資料表 " +
                                  refused->table + "（" + refused->column + "）或其後（連線中斷）";
        EXPECT_THAT(start.form.questions,
                    ElementsAre(question(c.newCode, c.mode, run.startedAt, where)));
        EXPECT_THAT(run.startedAt,
                    testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
        EXPECT_EQ(start.form.passwordPrompts,
                  merge ? std::vector<std::string>{vendor_code::kFinishMergePassword}
                        : std::vector<std::string>{});
        EXPECT_THAT(start.form.warnings, IsEmpty());
        EXPECT_EQ(database.vendorSnapshot(), uninterrupted);
        EXPECT_EQ(run.state, journal::State::Finished);
        EXPECT_EQ(run.attempts, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FinishingAfterEveryStop,
    testing::Values(StopCase{"Normal", kShop, "", "Z", "一般，帳款歸屬異動、中心廠編異動"},
                    StopCase{"Merge", kShop, "", "B", "合併，帳款歸屬異動、中心廠編異動"},
                    // The rename pass moves the center tables' center codes itself.
                    StopCase{"NormalNamesUnpadded", kShop, "Trim Char=True\n", "Z",
                             "一般，帳款歸屬異動、中心廠編異動"},
                    StopCase{"MergeNamesUnpaddedProviderLast", providerListedLast(),
                             "Trim Char=True\n", "B", "合併，帳款歸屬異動、中心廠編異動"}),
    [](const testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

// What another writer did between the stop and the finish, and what the
// finish then leaves otherwise than the run that never stopped (with the
// same writer's statement after it).
struct MeanwhileCase {
    const char* name;
    const char* statement;
    std::vector<std::string> differences;
};

void PrintTo(const MeanwhileCase& c, std::ostream* os) { *os << c.name; }

class FinishingAfterAnotherWriter : public Finishing,
                                    public testing::WithParamInterface<MeanwhileCase> {};

TEST_P(FinishingAfterAnotherWriter, DiffersFromTheRunNeverInterruptedByWhatTheWriterDid) {
    const MeanwhileCase& c = GetParam();
    Shop twin(kShop);
    {
        auto tool = twin.open();
        RecordingForm form = updateForm("Z");
        VendorCodeMaintenance(*tool, form).updateClick();
    }
    twin.run(c.statement);

    // Stopped with BRANCH_MAP and GOODS done.
    Shop database(kShop);
    const std::int64_t id = stopAfter(database, journalFile(), 2);
    database.run(c.statement);
    Start start(database, journalFile());
    start.form.yesNoAnswers = {true};
    start.lookUp("A");

    ASSERT_EQ(record(journalFile(), id).state, journal::State::Finished);
    EXPECT_EQ(differences(twin.vendorSnapshot(), database.vendorSnapshot()), c.differences);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinishingAfterAnotherWriter,
    testing::Values(
        // The finish goes through GOODS again and takes the row along.
        MeanwhileCase{"OldCodeRowInATableAlreadyDone",
                      "INSERT INTO GOODS VALUES ('g9', 'A', NULL)",
                      {"GOODS g9 PROVIDER_ID: A -> Z", "GOODS g9 PROVIDER_IDAC: <null> -> Z"}},
        // The account statement goes by PROVIDER_ID alone: a row that has
        // the new code by then is attributed to it too.
        MeanwhileCase{"NewCodeRowBeforeTheAccountPass",
                      "INSERT INTO GOODS VALUES ('g8', 'Z', 'C')",
                      {"GOODS g8 PROVIDER_IDAC: C -> Z"}}),
    [](const testing::TestParamInfo<MeanwhileCase>& p) { return std::string(p.param.name); });

// The demo database's read-only view stops a normal rename at SALE_SUMMARY;
// the record says so, and the operator has two ways out.
class FinishingPastAView : public Finishing {
protected:
    void SetUp() override {
        Finishing::SetUp();
        RecordingForm form = updateForm("Z");
        auto tool = m_database.open();
        RunJournal journal(journalFile());
        try {
            VendorCodeMaintenance(*tool, form, &journal).updateClick();
            ADD_FAILURE() << "the update went through the view";
        } catch (const db::DbError& e) {
            // The record keeps the server's own words, not the driver's first line.
            m_failure = e.serverReason();
        }
        m_id = journal.get()->runs().front().id;
        m_stopped = m_database.vendorSnapshot();
    }

    Shop m_database{withSaleSummary()};
    std::string m_failure;
    std::int64_t m_id = 0;
    Snapshot m_stopped;
};

TEST_F(FinishingPastAView, RecordNamesTheViewAndTheFailure) {
    EXPECT_THAT(m_failure, HasSubstr("read-only view"));
    const journal::Run run = record(journalFile(), m_id);
    EXPECT_EQ(run.state, journal::State::Failed);
    EXPECT_EQ(run.place.pass, "rename");
    EXPECT_EQ(run.place.table, "SALE_SUMMARY");
    EXPECT_EQ(run.place.column, "PROVIDER_ID");
    EXPECT_EQ(run.failure, m_failure);
    // SALE_DETAIL, listed before the view, has moved; the center tables after it have not.
    EXPECT_EQ(m_stopped.at("SALE_DETAIL d1").at("PROVIDER_ID"), "Z");
    EXPECT_EQ(m_stopped.at("UPAY_SUB u1").at("PROVIDER_ID"), "A");

    Start start(m_database, journalFile());
    start.lookUp("A");  // 否: the answers ran out
    EXPECT_THAT(start.form.questions,
                ElementsAre(question(
                    "Z", "一般，帳款歸屬異動、中心廠編異動", run.startedAt,
                    "「廠商代號異動」的資料表 SALE_SUMMARY（PROVIDER_ID）失敗：" + m_failure)));
}

// With the view gone the finish goes beyond where the run never interrupted
// stops: it fails at the view as the first run did.
TEST_F(FinishingPastAView, GoesBeyondTheUninterruptedRunOnceTheViewIsDropped) {
    Shop twin(withSaleSummary());
    {
        auto tool = twin.open();
        RecordingForm form = updateForm("Z");
        EXPECT_THROW(VendorCodeMaintenance(*tool, form).updateClick(), db::DbError);
    }
    ASSERT_EQ(twin.vendorSnapshot(), m_stopped);

    m_database.run("DROP VIEW SALE_SUMMARY");
    Start start(m_database, journalFile());
    start.form.yesNoAnswers = {true};
    start.lookUp("A");

    EXPECT_EQ(record(journalFile(), m_id).state, journal::State::Finished);
    EXPECT_THAT(start.form.notices, ElementsAre(vendor_code::kOldCodeUnknown));
    EXPECT_EQ(differences(twin.vendorSnapshot(), m_database.vendorSnapshot()),
              (std::vector<std::string>{
                  "BRANCH_MAP m1 CENTER_PROVIDERID: A -> Z",
                  "GOODS g1 PROVIDER_IDAC: A -> Z",
                  "PROVIDER p1 CENTER_PROVIDERID: A -> Z",
                  "PROVIDER p2 CENTER_PROVIDERID: A -> Z",
                  "UPAY_SUB u1 CENTER_PROVIDERID: A -> Z",
                  "UPAY_SUB u1 PROVIDER_ID: A -> Z",
                  "UPAY_SUB_TEMP v1 CENTER_PROVIDERID: A -> Z",
                  "UPAY_TOTAL t1 CENTER_PROVIDERID: A -> Z",
                  "UPAY_TOTAL t1 PROVIDER_ID: A -> Z",
                  "UPAY_TOTAL t2 CENTER_PROVIDERID: A -> Z",
              }));
}

TEST_F(FinishingPastAView, FailingAgainKeepsItUnfinishedAndAsksAtTheNextStart) {
    {
        Start start(m_database, journalFile());
        start.form.yesNoAnswers = {true};
        EXPECT_THROW(start.lookUp("C"), db::DbError);
        EXPECT_EQ(start.form.vendorName, "");  // the lookup never ran
    }
    const journal::Run run = record(journalFile(), m_id);
    EXPECT_EQ(run.state, journal::State::Failed);
    EXPECT_EQ(run.place.table, "SALE_SUMMARY");
    EXPECT_THAT(run.failure, HasSubstr("read-only view"));
    expectUnfinished(run, 2);
    EXPECT_EQ(m_database.vendorSnapshot(), m_stopped);

    Start next(m_database, journalFile());
    next.lookUp("C");
    EXPECT_EQ(next.form.questions.size(), 1u);
}

struct Outcome {
    int status = -1;
    std::string out;
};

// quorlan-history as the operator runs it, reading the journal of `stateHome`.
Outcome history(const std::string& stateHome, const std::string& arguments) {
    TempDir outputs;
    const std::string out = outputs.file("out");
    const std::string command = "XDG_STATE_HOME='" + stateHome + "' '" QUORLAN_HISTORY "' " +
                                arguments + " >'" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, tool_support::readFile(out)};
}

TEST_F(FinishingPastAView, AbandonedByTheHistoryProgramItIsNeverAskedAgain) {
    const Outcome abandoned = history(stateHome(), "--abandon " + std::to_string(m_id));
    EXPECT_EQ(abandoned.status, 0) << abandoned.out;
    EXPECT_EQ(
        abandoned.out,
        "異動 A → Z（一般，帳款歸屬異動、中心廠編異動）不會再完成。「廠商代號異動」停在資料表 "
        "SALE_SUMMARY：在它之前的資料表已改為新代號 Z，SALE_SUMMARY "
        "與其後的資料表仍是舊代號 A。「帳款歸屬異動」、「中心廠編異動」尚未開始，仍全是舊代號 "
        "A。這些半途的資料須另行處理。\n");
    EXPECT_EQ(record(journalFile(), m_id).state, journal::State::Abandoned);

    Start start(m_database, journalFile());
    start.form.yesNoAnswers = {true};
    start.lookUp("C");
    EXPECT_THAT(start.form.questions, IsEmpty());
    EXPECT_THAT(start.form.notices, IsEmpty());
    EXPECT_EQ(m_database.vendorSnapshot(), m_stopped);
}

// A run the operator may not finish: the notice says why and who closes it;
// nothing is asked and nothing changes.
TEST_F(Finishing, LaterRunInvolvingEitherCodeRefusesIt) {
    for (const journal::Request& later : {journal::Request{"Q", "A"}, journal::Request{"Z", "Y"}}) {
        SCOPED_TRACE(later.oldCode + " -> " + later.newCode);
        Shop database(kShop);
        TempDir state;
        const std::string file = state.file("quorlan/journal.sqlite");
        const std::int64_t id = stopAfter(database, file, 2);
        const Snapshot stopped = database.vendorSnapshot();
        std::int64_t laterId = 0;
        {
            auto tool = database.open();
            journal::Journal journal(file);
            laterId = journal.begin(vendor_code::journalDatabase(tool->databaseIdentity()), later);
            journal.finished(laterId, {});
        }

        Start start(database, file);
        start.form.yesNoAnswers = {true};
        start.lookUp("A");

        EXPECT_THAT(start.form.questions, IsEmpty());
        ASSERT_EQ(start.form.notices.size(), 1u);
        EXPECT_THAT(start.form.notices[0],
                    StartsWith("上次的廠商代號異動（紀錄 " + std::to_string(id) +
                               "：A → Z）無法自動完成：之後在此資料庫又有異動（紀錄 " +
                               std::to_string(laterId) + "）"));
        EXPECT_THAT(start.form.notices[0],
                    HasSubstr("「quorlan-history --abandon " + std::to_string(id) + "」"));
        EXPECT_EQ(start.form.vendorName, "甲廠商      ");  // the lookup went on
        EXPECT_EQ(database.vendorSnapshot(), stopped);
        expectUnfinished(record(file, id), 1);
    }
}

TEST_F(Finishing, NormalModeWithBothCodesInProviderRefusesIt) {
    Shop database(kShop);
    const std::int64_t id = stopAfter(database, journalFile(), 2);
    database.run("INSERT INTO PROVIDER VALUES ('p9', 'Z', NULL, NULL)");
    const Snapshot stopped = database.vendorSnapshot();

    Start start(database, journalFile());
    start.form.yesNoAnswers = {true};
    start.lookUp("A");

    EXPECT_THAT(start.form.questions, IsEmpty());
    EXPECT_THAT(start.form.notices,
                ElementsAre(StartsWith("上次的廠商代號異動（紀錄 " + std::to_string(id) +
                                       "：A → Z）無法自動完成：廠商資料表 PROVIDER "
                                       "現在同時有這兩個代號")));
    EXPECT_EQ(database.vendorSnapshot(), stopped);
    expectUnfinished(record(journalFile(), id), 1);
}

// The checks hold when the finish begins, not only when the question came up: the operator may
// take any time over it, and other starts and other users go on meanwhile.
TEST_F(Finishing, WhatChangedWhileTheQuestionWasUpIsHeededBeforeAnyStatement) {
    struct Case {
        const char* name;
        const char* newCode;  // B exists: a merge
        std::function<void(Shop&, const std::string& journalFile, std::int64_t id)> meanwhile;
        const char* says;
    };
    const Case cases[] = {
        {"another start abandoned it", "Z",
         [](Shop&, const std::string& file, std::int64_t id) {
             journal::Journal(file).abandon(id);
         },
         "它已經放棄"},
        {"another start is finishing it", "B",
         [](Shop&, const std::string& file, std::int64_t id) {
             journal::Journal(file).beginAttempt(id);
         },
         "另一個程式正在完成它"},
        {"another start ran a later update on its new code", "Z",
         [](Shop& database, const std::string& file, std::int64_t) {
             auto tool = database.open();
             journal::Journal other(file);
             const journal::Database on = vendor_code::journalDatabase(tool->databaseIdentity());
             other.finished(other.begin(on, {"Z", "Y", false, false, false}), {});
         },
         "之後在此資料庫又有異動"},
        {"PROVIDER was given the new code", "Z",
         [](Shop& database, const std::string&, std::int64_t) {
             database.run("INSERT INTO PROVIDER VALUES ('p9', 'Z', NULL, NULL)");
         },
         "現在同時有這兩個代號"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shop database(kShop);
        TempDir state;
        const std::string file = state.file("quorlan/journal.sqlite");
        const std::int64_t id = stopAfter(database, file, 2, c.newCode);
        Snapshot expected;
        journal::Run left;

        Start start(database, file);
        start.form.yesNoAnswers = {true};
        start.form.passwordAnswers = {std::string(kPassword)};
        start.form.whileQuestionShows = [&](RecordingForm&) {
            c.meanwhile(database, file, id);
            expected = database.vendorSnapshot();
            left = record(file, id);
        };
        EXPECT_NO_THROW(start.lookUp("A"));

        ASSERT_EQ(start.form.questions.size(), 1u);
        ASSERT_EQ(start.form.notices.size(), 1u);
        EXPECT_THAT(start.form.notices[0],
                    StartsWith("上次的廠商代號異動（紀錄 " + std::to_string(id) + "：A → " +
                               c.newCode + "）"));
        EXPECT_THAT(start.form.notices[0], HasSubstr(c.says));
        EXPECT_EQ(database.vendorSnapshot(), expected) << "finished all the same";
        const journal::Run after = record(file, id);
        EXPECT_EQ(after.state, left.state);
        EXPECT_EQ(after.attempts, left.attempts);
        EXPECT_EQ(start.form.vendorName, "甲廠商      ");  // the lookup went on
    }
}

// The database as a start sees it when the server cannot be reached at its first operation and
// can at the next.
class UnreachableAtFirst final : public db::ForwardingAccess {
public:
    using ForwardingAccess::ForwardingAccess;
    db::DatabaseIdentity databaseIdentity() override {
        if (!m_tried) {
            m_tried = true;
            throw db::DbError("Unable to complete network request to host", 335544721, "08006");
        }
        return m_data.databaseIdentity();
    }

private:
    bool m_tried = false;
};

// A start whose first operation never reached the database has not looked in the journal: the
// next operation asks, before its own statement.
TEST_F(Finishing, AFirstOperationThatCannotReachTheDatabaseLeavesTheQuestionToTheNext) {
    Shop database(kShop);
    const std::int64_t id = stopAfter(database, journalFile(), 2);
    auto tool = database.open();
    UnreachableAtFirst unreachable(*tool);
    RunJournal journal(journalFile());
    RecordingForm form;
    form.yesNoAnswers = {false};
    form.oldCode = "A";
    EXPECT_THROW(VendorCodeMaintenance(unreachable, form, &journal).oldCodeExit(), db::DbError);
    EXPECT_THAT(form.questions, IsEmpty());

    VendorCodeMaintenance(unreachable, form, &journal).oldCodeExit();
    EXPECT_EQ(form.questions.size(), 1u) << "the half-done run was never offered in this start";
    EXPECT_EQ(form.vendorName, "甲廠商      ");
    expectUnfinished(record(journalFile(), id), 1);
}

TEST_F(Finishing, NoRunsNothingAndTheNextStartAsksAgain) {
    Shop database(kShop);
    const std::int64_t id = stopAfter(database, journalFile(), 2);
    const Snapshot stopped = database.vendorSnapshot();
    {
        Start start(database, journalFile());
        start.form.yesNoAnswers = {false};
        start.lookUp("A");
        start.lookUp("C");  // once per start
        EXPECT_EQ(start.form.questions.size(), 1u);
        EXPECT_EQ(start.form.vendorName, "丙廠商      ");
    }
    EXPECT_EQ(database.vendorSnapshot(), stopped);
    expectUnfinished(record(journalFile(), id), 1);

    Start next(database, journalFile());
    next.lookUp("A");
    EXPECT_EQ(next.form.questions.size(), 1u);
}

// A merge's record never authorises the merge by itself.
TEST_F(Finishing, MergeRunsOnlyWithTheRightPasswordGivenAgain) {
    struct Case {
        const char* name;
        std::optional<std::string> typed;  // nothing: cancelled
        std::vector<std::string> warnings;
    };
    for (const Case& c : {Case{"wrong", std::string("4820"), {vendor_code::kPasswordError}},
                          Case{"cancelled", std::nullopt, {}}}) {
        SCOPED_TRACE(c.name);
        Shop database(kShop);
        TempDir state;
        const std::string file = state.file("quorlan/journal.sqlite");
        const std::int64_t id = stopAfter(database, file, 2, "B");
        const Snapshot stopped = database.vendorSnapshot();

        Start start(database, file);
        start.form.yesNoAnswers = {true};
        start.form.passwordAnswers = {c.typed};
        start.lookUp("C");

        EXPECT_EQ(start.form.passwordPrompts,
                  std::vector<std::string>{vendor_code::kFinishMergePassword});
        EXPECT_EQ(start.form.warnings, c.warnings);
        EXPECT_EQ(database.vendorSnapshot(), stopped);
        expectUnfinished(record(file, id), 1);
    }
}

TEST_F(Finishing, AbandonedRunIsNotAskedAbout) {
    Shop database(kShop);
    const std::int64_t id = stopAfter(database, journalFile(), 2);
    journal::Journal(journalFile()).abandon(id);

    Start start(database, journalFile());
    start.form.yesNoAnswers = {true};
    start.lookUp("A");
    EXPECT_THAT(start.form.questions, IsEmpty());
    EXPECT_EQ(record(journalFile(), id).state, journal::State::Abandoned);
}

// Another program changing the database right now (another window's update of other codes, begun
// by a child process that has not ended): neither the finish of this window's half-done run nor
// a new update begins beside it; each says which run it waits for, and nothing changes. Once
// that program has ended, the same start asks again and the finish goes on. (Forked with no journal
// open here: a child must not inherit an open SQLite connection.)
TEST_F(Finishing, AnotherProgramChangingTheDatabaseNowHoldsTheFinishAndTheUpdate) {
    Shop database(kShop);
    TempDir state;
    const std::string file = state.file("quorlan/journal.sqlite");
    const std::int64_t stopped = stopAfter(database, file, 2);
    const Snapshot half = database.vendorSnapshot();
    journal::Database on;
    {
        auto tool = database.open();
        on = vendor_code::journalDatabase(tool->databaseIdentity());
    }
    int ids[2], hold[2];
    ASSERT_EQ(::pipe(ids), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            journal::Journal own(file);
            const std::int64_t id = own.begin(on, {"P", "Q", false, false, false});
            [[maybe_unused]] const ssize_t written = ::write(ids[1], &id, sizeof id);
            ::close(hold[1]);
            char end = 0;
            [[maybe_unused]] const ssize_t n = ::read(hold[0], &end, 1);
            own.finished(id, {});
        } catch (...) {
        }
        ::_exit(0);
    }
    ::close(ids[1]);
    std::int64_t other = 0;
    ASSERT_EQ(::read(ids[0], &other, sizeof other), static_cast<ssize_t>(sizeof other));
    ::close(ids[0]);
    const std::string otherId = std::to_string(other);
    {
        Start start(database, file);
        start.form.yesNoAnswers = {true};
        start.lookUp("A");
        EXPECT_THAT(start.form.notices,
                    testing::Contains(vendor_code::withArguments(
                        vendor_code::kFinishNotBegun,
                        {std::to_string(stopped), "A", "Z",
                         vendor_code::withArguments(vendor_code::kAnotherRunOnTheDatabase,
                                                    {otherId, "P → Q"})})));
        start.form = updateForm("Y");
        start.form.yesNoAnswers = {true};
        start.maintenance().updateClick();
        EXPECT_EQ(start.form.notices.size(), 2u) << "the finish was not offered again";
        ASSERT_FALSE(start.form.notices.empty());
        EXPECT_THAT(start.form.notices.front(), HasSubstr(otherId));
        EXPECT_THAT(
            start.form.notices.back(),
            StartsWith("另一個程式正在此資料庫上進行異動：\n紀錄 " + otherId + "：P → Q，開始於 "));
        EXPECT_EQ(database.vendorSnapshot(), half);
        EXPECT_EQ(record(file, stopped).attempts, 1);
        EXPECT_EQ(journal::Journal(file).runs().size(), 2u) << "a refused update left a record";

        // Its end: the other program records it and is gone. The same start asks again, as the
        // notice told the operator to press OK again.
        ::close(hold[0]);
        ::close(hold[1]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        start.form = RecordingForm();
        start.form.yesNoAnswers = {true};
        start.lookUp("A");
        EXPECT_EQ(start.form.questions.size(), 1u) << "the finish was not offered again";
    }
    EXPECT_EQ(record(file, stopped).state, journal::State::Finished);
}

// A journal that cannot be used costs the operator one notice per start,
// never an update, and is never written over.
TEST_F(Finishing, UnusableJournalIsToldOnceAndTheUpdatesRunAsBefore) {
    Shop twin(kShop);
    {
        auto tool = twin.open();
        RecordingForm form = updateForm("Z");
        VendorCodeMaintenance maintenance(*tool, form);
        maintenance.updateClick();
        form.oldCode = "C";
        form.newCode = "Y";
        maintenance.updateClick();
    }
    std::string garbage;
    for (int i = 0; i < 40; ++i) garbage += "an operator's notes, not a journal\n";
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> spoil;
        bool bytesKept;
    };
    const Case cases[] = {
        {"a folder", [](const std::string& file) { std::filesystem::create_directory(file); },
         false},
        {"a file of something else",
         [&garbage](const std::string& file) { tool_support::writeFile(file, garbage); }, true},
        // It opens, and reading its runs for one to finish fails.
        {"a record of a state it does not know",
         [](const std::string& file) {
             {
                 journal::Journal made(file);
                 made.begin({"elsewhere", "1", "2001-01-01", "other.fdb"},
                            {"P", "Q", false, false, false});
             }
             sqlite3* other = nullptr;
             ASSERT_EQ(::sqlite3_open(file.c_str(), &other), SQLITE_OK);
             EXPECT_EQ(::sqlite3_exec(other, "UPDATE runs SET state = 'paused'", nullptr, nullptr,
                                      nullptr),
                       SQLITE_OK);
             ::sqlite3_close(other);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shop database(kShop);
        TempDir state;
        const std::string file = state.file("journal.sqlite");
        c.spoil(file);

        auto tool = database.open();
        RunJournal journal(file);
        RecordingForm form = updateForm("Z");
        VendorCodeMaintenance maintenance(*tool, form, &journal);
        maintenance.updateClick();
        form.oldCode = "C";
        form.newCode = "Y";
        maintenance.updateClick();

        ASSERT_EQ(form.notices.size(), 1u);
        EXPECT_THAT(form.notices[0], StartsWith("異動紀錄無法寫入（"));
        EXPECT_THAT(form.notices[0], HasSubstr(file));
        EXPECT_THAT(form.notices[0], HasSubstr("）：本次異動若中斷，將無法自動完成。"));
        EXPECT_EQ(database.vendorSnapshot(), twin.vendorSnapshot());
        if (c.bytesKept) {
            EXPECT_EQ(tool_support::readFile(file), garbage);
        }
    }
}

}  // namespace
