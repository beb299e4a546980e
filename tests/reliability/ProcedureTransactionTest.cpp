// The statements of one press of OK share a transaction in which the server
// commits each statement at its end. Nothing of that may show: a crash right
// after any statement leaves exactly what a transaction per statement would
// have left, another user sees and can change each row as soon as its
// statement returns, and no transaction stays open while a dialog waits for
// the operator. Through the embedded engine and through the test server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "db/CodePage.h"
#include "db/DbError.h"
#include "db/driver/FbDatabaseFile.h"
#include "tests/reliability/ChildProcess.h"
#include "tests/reliability/ShopPlace.h"
#include "tests/support/Figures.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/Messages.h"
#include "vendor_code/VendorCodeMaintenance.h"
#include "vendor_code/stand_in/RecordingForm.h"

using reliability_test::Ended;
using reliability_test::Place;
using reliability_test::runWithOutputIn;
using stand_in::RecordingForm;
using test_support::Snapshot;
using test_support::TempDir;

namespace {

struct EngineCase {
    const char* name;
    bool server;
};

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

const EngineCase kEngines[] = {{"Embedded", false}, {"Server", true}};

// ---------------------------------------------------------------------------
// Killed right after a statement.

struct KillCase {
    const char* name;
    bool server;
    bool merge;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.name; }

class ProcedureTransactionKilled : public testing::TestWithParam<KillCase> {
protected:
    void SetUp() override {
        if (!m_place.available())
            GTEST_SKIP() << "no test server (run the suite through ./test.sh)";
        // The merge password, where the helper process stores and reads it.
        ::setenv("XDG_CONFIG_HOME", m_place.dir().path().c_str(), 1);
    }

    // The update procedure on `path`, killed once its `killAfter`th statement
    // has returned (never for 0).
    Ended run(const std::string& path, long killAfter, bool shared) {
        std::vector<std::string> argv = {
            QUORLAN_KILL_AFTER_STATEMENT, m_place.definitions(path), m_place.drivers(), "A",
            GetParam().merge ? "B" : "Z", std::to_string(killAfter)};
        if (GetParam().merge) argv.insert(argv.end(), {"merge", "4821"});
        if (!shared) argv.push_back("each-on-its-own");
        return runWithOutputIn(std::move(argv), m_place.dir().file("helper.out"));
    }

    Place m_place{GetParam().server};
};

TEST_P(ProcedureTransactionKilled, LeavesExactlyTheStatementsBeforeItCommitted) {
    const std::string whole = m_place.make();
    const Snapshot before = m_place.rows(whole);
    const Ended full = run(whole, 0, true);
    ASSERT_EQ(full.exitCode, 0) << full.output;
    long statements = 0;
    ASSERT_EQ(std::sscanf(full.output.c_str(), "statements=%ld", &statements), 1) << full.output;
    const Snapshot after = m_place.rows(whole);
    ASSERT_NE(after, before) << "the update changed nothing";

    // After the lookup, the catalogue read, the first UPDATE (in a merge the
    // one that fails), the next, one in the middle and the last two.
    std::vector<long> points = {1, 2, 3, 4, statements / 2, statements - 1, statements};
    std::vector<Snapshot> seen;
    for (long at : points) {
        SCOPED_TRACE("killed after statement " + std::to_string(at) + " of " +
                     std::to_string(statements));
        const std::string shared = m_place.make(), ownTransactions = m_place.make();
        const Ended killed = run(shared, at, true);
        EXPECT_EQ(killed.signal, SIGKILL) << killed.output;
        const Ended killedBefore = run(ownTransactions, at, false);
        EXPECT_EQ(killedBefore.signal, SIGKILL) << killedBefore.output;
        const Snapshot left = m_place.rows(shared);
        test_support::expectRows(m_place.rows(ownTransactions), left, "as a statement at a time");
        seen.push_back(left);
    }
    // The points are not all alike: nothing changed before the first UPDATE,
    // everything by the last statement.
    EXPECT_EQ(seen.front(), before);
    EXPECT_EQ(seen.back(), after);
    if (!HasFailure()) ++test_support::figures().faultsSurvived;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcedureTransactionKilled,
                         testing::Values(KillCase{"EmbeddedRename", false, false},
                                         KillCase{"EmbeddedMerge", false, true},
                                         KillCase{"ServerRename", true, false},
                                         KillCase{"ServerMerge", true, true}),
                         [](const testing::TestParamInfo<KillCase>& p) {
                             return std::string(p.param.name);
                         });

// ---------------------------------------------------------------------------
// Another user, between two statements.

// After each UPDATE of the passes returns, another attachment looks for
// rows the statement should have changed and did not (it must find none),
// and changes the rows that now hold the new code without waiting for any
// lock (it must get them all at once).
class OtherUserAccess final : public db::DataAccess {
public:
    OtherUserAccess(db::Database& tool, db::FbAttachment& other) : m_tool(tool), m_other(other) {}

    db::ClientDataSet& OpenResultSet(const std::string& statement,
                                     const db::Params& params = {}) override {
        return m_tool.OpenResultSet(statement, params);
    }
    db::ClientDataSet& resultSet() override { return m_tool.resultSet(); }
    void ExecuteCommand(const std::string& statement, const db::Params& params = {}) override {
        // "UPDATE <table> SET <column> = ? WHERE <condition> = ?", new code first.
        static const std::regex shape(R"(UPDATE (\S+) SET (\w+) = \? WHERE (\w+) = \?)");
        std::smatch part;
        ASSERT_TRUE(std::regex_match(statement, part, shape)) << statement;
        const std::string table = part[1], column = part[2], condition = part[3];
        const std::string due = "SELECT COUNT(*) FROM " + table + " WHERE " + condition +
                                " = ? AND " + column + " IS DISTINCT FROM ?";
        const bool work = count(due, {params.at(1), params.at(0)}) != "0";

        m_tool.ExecuteCommand(statement, params);

        EXPECT_EQ(count(due, {params.at(1), params.at(0)}), "0")
            << statement << ": its change is not to be seen yet";
        if (!work) return;
        ++statementsWithWork;
        // Without waiting: a row the tool still held would fail this at once.
        std::unique_ptr<db::FbTransaction> tr = m_other.beginTransaction();
        const std::int64_t changed = m_other.executeIn(
            *tr,
            "UPDATE " + table + " SET " + column + " = " + column + " WHERE " + column + " = ?",
            {params.at(0)});
        tr->commit(false);
        EXPECT_GT(changed, 0) << statement;
    }
    std::string tableIdentifier(std::string_view catalogueName) const override {
        return m_tool.tableIdentifier(catalogueName);
    }
    db::DatabaseIdentity databaseIdentity() override { return m_tool.databaseIdentity(); }
    void beginProcedure() override { m_tool.beginProcedure(); }
    void endProcedure() noexcept override { m_tool.endProcedure(); }
    void endSharedTransaction() noexcept override { m_tool.endSharedTransaction(); }

    int statementsWithWork = 0;

private:
    std::string count(const std::string& select, const std::vector<std::string>& params) {
        return m_other.query(select, params).data.at(0).at(0).value_or("?");
    }

    db::Database& m_tool;
    db::FbAttachment& m_other;
};

class ProcedureTransactionOtherUser : public testing::TestWithParam<EngineCase> {
protected:
    void SetUp() override {
        if (!m_place.available())
            GTEST_SKIP() << "no test server (run the suite through ./test.sh)";
    }
    Place m_place{GetParam().server};
};

TEST_P(ProcedureTransactionOtherUser, SeesEachChangeAndTakesItsRowsAtOnce) {
    const std::string path = m_place.make();
    auto tool = m_place.tool(path);
    auto other = m_place.attach(path, false);
    OtherUserAccess access(*tool, *other);
    RecordingForm form;
    form.oldCode = "A";
    form.newCode = "Z";
    form.accountAttribution = true;
    form.centerVendor = true;
    vendor_code::VendorCodeMaintenance(access, form).updateClick();
    EXPECT_TRUE(form.notices.empty());
    // Every table of every pass but the fixed ones the center vendor loop
    // has done already.
    EXPECT_EQ(access.statementsWithWork, 14);
}

INSTANTIATE_TEST_SUITE_P(Engines, ProcedureTransactionOtherUser, testing::ValuesIn(kEngines),
                         [](const testing::TestParamInfo<EngineCase>& p) {
                             return std::string(p.param.name);
                         });

// ---------------------------------------------------------------------------
// The operator's waits.

// A form that counts, each time the operator is shown something or the
// gauge moves, the transactions other attachments than the watcher's hold
// open.
class WatchedForm : public RecordingForm {
public:
    explicit WatchedForm(db::FbAttachment& watcher) : m_watcher(watcher), m_gauge(*this) {}

    void ShowNotice(const std::string& text) override {
        openWhileWaiting.push_back(openTransactions());
        RecordingForm::ShowNotice(text);
    }
    void ShowPlainWarning(const std::string& text) override {
        openWhileWaiting.push_back(openTransactions());
        RecordingForm::ShowPlainWarning(text);
    }
    vendor_code::Gauge& progressGauge() override { return m_gauge; }

    int openTransactions() {
        return std::stoi(m_watcher
                             .query("SELECT COUNT(*) FROM MON$TRANSACTIONS T JOIN MON$ATTACHMENTS "
                                    "A ON A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID WHERE "
                                    "A.MON$SYSTEM_FLAG = 0 AND T.MON$ATTACHMENT_ID <> "
                                    "CURRENT_CONNECTION")
                             .data.at(0)
                             .at(0)
                             .value_or("-1"));
    }

    std::vector<int> openWhileWaiting;
    std::vector<int> openWhileWorking;

private:
    class Gauge : public stand_in::RecordingGauge {
    public:
        explicit Gauge(WatchedForm& form) : m_form(form) {}
        void SetValue(int value) override {
            m_form.openWhileWorking.push_back(m_form.openTransactions());
            stand_in::RecordingGauge::SetValue(value);
        }

    private:
        WatchedForm& m_form;
    };

    db::FbAttachment& m_watcher;
    Gauge m_gauge;
};

TEST(ProcedureTransactionWaits, NoTransactionIsOpenWhileADialogWaitsOrAfterTheHandler) {
    Place place(false);
    const std::string path = place.make();
    ::setenv("XDG_CONFIG_HOME", place.dir().path().c_str(), 1);
    vendor_code::merge_password::store("4821");
    auto tool = place.tool(path);
    auto watcher = place.attach(path);

    struct Step {
        const char* name;
        const char* oldCode;
        const char* newCode;
        bool merge;
        const char* password;
        bool update;  // OK pressed; otherwise the old code box left
        std::size_t dialogs;
        bool fails;  // the error box shows next
    };
    const Step steps[] = {
        {"lookup of a known code", "A", "", false, "", false, 0, false},
        {"lookup of an unknown code", "NOPE", "", false, "", false, 1, false},
        // The new code exists; the merge password is wrong.
        {"refused merge", "A", "B", true, "wrong", true, 2, false},
        // The new code exists, and A_KEYED cannot take the rows: two notices.
        {"merge", "A", "B", true, "4821", true, 2, false},
        // C_ORDERS refuses the new code, after two tables took it.
        {"failed update", "B", "Y", false, "", true, 0, true},
    };
    watcher->executeImmediate(
        "ALTER TABLE C_ORDERS ADD CONSTRAINT NO_Y CHECK (PROVIDER_ID IS DISTINCT FROM 'Y')");
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        WatchedForm form(*watcher);
        form.oldCode = s.oldCode;
        form.newCode = s.newCode;
        form.merge = s.merge;
        form.password = s.password;
        vendor_code::VendorCodeMaintenance maintenance(*tool, form);
        bool failed = false;
        try {
            s.update ? maintenance.updateClick() : maintenance.oldCodeExit();
        } catch (const db::DbError&) {
            failed = true;
        }
        EXPECT_EQ(failed, s.fails);
        EXPECT_EQ(form.notices.size() + form.warnings.size(), s.dialogs);
        EXPECT_EQ(form.openWhileWaiting, std::vector<int>(s.dialogs, 0));
        EXPECT_EQ(form.openTransactions(), 0) << "after the handler";
        if (s.update && !form.openWhileWorking.empty()) {
            // The shared transaction was there to be seen while the passes ran.
            EXPECT_EQ(form.openWhileWorking.back(), 1);
        }
    }
}

}  // namespace

namespace {

// The oldest snapshot the server keeps, read each time the gauge moves on
// to a table, by the pass it belongs to (each pass sets the gauge's maximum
// first).
class SnapshotGauge : public stand_in::RecordingGauge {
public:
    explicit SnapshotGauge(db::FbAttachment& watcher) : m_watcher(watcher) {}
    void SetMaxValue(int value) override {
        byPass.emplace_back();
        stand_in::RecordingGauge::SetMaxValue(value);
    }
    void SetValue(int value) override {
        byPass.back().push_back(
            std::stoll(m_watcher.query("SELECT MON$OLDEST_SNAPSHOT FROM MON$DATABASE")
                           .data.at(0)
                           .at(0)
                           .value_or("0")));
        stand_in::RecordingGauge::SetValue(value);
    }
    std::vector<std::vector<long long>> byPass;

private:
    db::FbAttachment& m_watcher;
};

// Each pass after the first changes or reads again the rows the pass before
// it changed: by then no transaction may be left that began before those
// rows were replaced, or their old versions could not be cleaned up.
TEST(ProcedureTransactionPasses, EachPassBeginsAfterTheOldestSnapshotOfThePassBefore) {
    Place place(false);
    const std::string path = place.make();
    auto tool = place.tool(path);
    auto watcher = place.attach(path);
    RecordingForm form;
    form.oldCode = "A";
    form.newCode = "Z";
    form.accountAttribution = true;
    form.centerVendor = true;
    SnapshotGauge gauge(*watcher);
    form.progressShownOn = &gauge;
    vendor_code::VendorCodeMaintenance(*tool, form).updateClick();
    ASSERT_EQ(gauge.byPass.size(), 3u);
    for (std::size_t pass = 1; pass < gauge.byPass.size(); ++pass) {
        ASSERT_FALSE(gauge.byPass[pass].empty());
        const auto& before = gauge.byPass[pass - 1];
        EXPECT_GT(gauge.byPass[pass].front(), *std::max_element(before.begin(), before.end()))
            << "pass " << pass + 1;
    }
}

}  // namespace
