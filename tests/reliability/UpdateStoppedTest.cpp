// An update stopped half-way (its process killed outright right after a
// statement, asked to end while a statement waits, or its server killed
// under it) leaves its record in the run journal unfinished. The next start
// asks about it at its first lookup and, told 是, runs it again: afterwards
// every vendor column of every table holds exactly what the same run left on
// a twin database where nothing stopped it, and the record reads Finished.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/FrmQuorlan.h"
#include "app/SkinEdit.h"
#include "app/TestHooks.h"
#include "db/DbError.h"
#include "journal/Journal.h"
#include "tests/reliability/ServerShop.h"
#include "tests/reliability/ShopPlace.h"
#include "tests/reliability/StoppedRun.h"
#include "tests/reliability/ToolProcess.h"
#include "tests/support/Figures.h"
#include "tests/support/OtherTransaction.h"
#include "tests/support/PrivateServer.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/Messages.h"
#include "vendor_code/VendorCodeMaintenance.h"
#include "vendor_code/stand_in/RecordingForm.h"

using reliability_test::ChildRun;
using reliability_test::EnvironmentSetting;
using reliability_test::NumberedUpdate;
using reliability_test::Place;
using test_support::PrivateServer;
using test_support::Snapshot;
using test_support::TempDir;

namespace {

enum class Where { Embedded, TestServer, PrivateServer };

enum class Stop {
    Kill,          // SIGKILL right after a statement (quorlan_test_kill_after_statement)
    Term,          // SIGTERM to the tool's own executable while a statement waits for a lock
    ServerKilled,  // the server killed in the middle of the rename pass
};

// Where a kill comes: right after the UPDATE of `pass` on `table` (its last
// one there), or right after the statement before it.
struct KillPoint {
    const char* pass = nullptr;
    const char* table = nullptr;
    bool before = false;
};

struct StopCase {
    std::string name;
    Where where;
    bool merge;
    Stop stop;
    KillPoint point;
    // The stop left rows that the whole run changes as they were.
    bool halfDone;
    // The next start is the real window (the dialogs answered by a hook); else the maintenance
    // over a stand-in form.
    bool throughTheWindow = false;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kRename = "rename";
constexpr const char* kAccount = "account-attribution";
constexpr const char* kCenter = "center-vendor";

const char* passName(const std::string& key) {
    if (key == kRename) return "廠商代號異動";
    if (key == kAccount) return "帳款歸屬異動";
    if (key == kCenter) return "中心廠編異動";
    return "?";
}

// The question the next start must ask, from what the record says: the
// codes, the mode with both options, when it began and where it stopped.
std::string expectedQuestion(const journal::Run& run, bool merge, const char* cause) {
    const std::string where = run.place.pass.empty()
                                  ? std::string("第一個敘述之前（") + cause + "）"
                                  : std::string("「") + passName(run.place.pass) + "」的資料表 " +
                                        run.place.table + "（" + run.place.column + "）或其後（" +
                                        cause + "）";
    return std::string("上次在此資料庫的廠商代號異動尚未完成：\nA → ") + (merge ? "B" : "Z") +
           (merge ? "（合併，帳款歸屬異動、中心廠編異動）"
                  : "（一般，帳款歸屬異動、中心廠編異動）") +
           "\n開始於 " + run.startedAt + "，停在 " + where + "。\n是否現在完成？";
}

// The gauge of a stand-in form that kills the server when it reaches a value.
class TrippingForm : public stand_in::RecordingForm {
public:
    TrippingForm(int at, std::function<void()> trip) : tripping(at, std::move(trip)) {}
    vendor_code::Gauge& progressGauge() override { return tripping; }
    reliability_test::TrippingGauge tripping;
};

class UpdateStopped : public testing::TestWithParam<StopCase> {
protected:
    void SetUp() override {
        const StopCase& c = GetParam();
        if (c.where == Where::PrivateServer) {
            if (auto why = PrivateServer::unavailable()) GTEST_SKIP() << *why;
            m_server = std::make_unique<PrivateServer>();
            m_place = std::make_unique<Place>(*m_server);
        } else {
            m_place = std::make_unique<Place>(c.where == Where::TestServer);
            if (!m_place->available())
                GTEST_SKIP() << "no test server (run the suite through ./test.sh)";
        }
        vendor_code::merge_password::store("4821");
    }

    // The stopped run's journal: the test's own, apart from the twin's.
    std::string stateHome() const { return m_state.path(); }

    // Stops the update on `path` as the case says; returns the cause the
    // question will give.
    const char* stop(const std::string& path, const std::vector<NumberedUpdate>& updates,
                     long& killedAfter);
    // The next start: a lookup of B, answering 是 and the merge password.
    void finish(const std::string& path, const std::string& question);

    TempDir m_config;
    const EnvironmentSetting m_configHome{"XDG_CONFIG_HOME", m_config.path()};
    TempDir m_state;
    TempDir m_twinState;
    std::unique_ptr<PrivateServer> m_server;
    std::unique_ptr<Place> m_place;
};

const char* UpdateStopped::stop(const std::string& path, const std::vector<NumberedUpdate>& updates,
                                long& killedAfter) {
    const StopCase& c = GetParam();
    switch (c.stop) {
        case Stop::Kill: {
            const auto at = std::find_if(updates.rbegin(), updates.rend(), [&](const auto& u) {
                return u.pass == c.point.pass && u.table == c.point.table;
            });
            if (at == updates.rend()) {
                ADD_FAILURE() << "no UPDATE of " << c.point.table << " in " << c.point.pass;
                return "";
            }
            killedAfter = at->number - (c.point.before ? 1 : 0);
            const ChildRun killed =
                reliability_test::runKillAfter(*m_place, path, killedAfter, c.merge, stateHome());
            EXPECT_EQ(killed.signal, SIGKILL) << killed.output;
            return "程式中途結束，未留下結果";
        }
        case Stop::Term: {
            // C_ORDERS's row of A is held by another user: the rename's statement there waits.
            reliability_test::ToolProcess tool(m_place->definitions(path), m_place->drivers());
            tool.keepStateIn(stateHome());
            test_support::OtherTransaction other(
                path, "UPDATE C_ORDERS SET PROVIDER_ID = 'A' WHERE K = 'a'", m_place->password());
            tool.start(QStringLiteral(
                "old=A;new=Z;tick=bsSkinCheckRadioBox1;tick=bsSkinCheckRadioBox2;ok"));
            EXPECT_TRUE(tool.waitForLine(QStringLiteral("start ok")))
                << tool.lines().join('\n').toStdString();
            EXPECT_TRUE(other.waitUntilWaitedFor("C_ORDERS"))
                << tool.lines().join('\n').toStdString();
            tool.signal(SIGTERM);
            // The signal is seen while the statement waits, before it returns.
            EXPECT_FALSE(tool.process().waitForFinished(1000))
                << "ended under the statement in flight";
            other.rollBack();
            tool.expectEndsWithin(5, 3);
            return "程式被要求結束";
        }
        case Stop::ServerKilled: {
            auto database = m_place->tool(path);
            // Before the rename pass's third table.
            TrippingForm form(3, [this] { m_server->kill(); });
            form.oldCode = "A";
            form.newCode = c.merge ? "B" : "Z";
            form.merge = c.merge;
            form.password = "4821";
            form.accountAttribution = true;
            form.centerVendor = true;
            vendor_code::RunJournal journal(reliability_test::journalFile(stateHome()));
            vendor_code::VendorCodeMaintenance maintenance(*database, form, &journal);
            bool lost = false;
            try {
                maintenance.updateClick();
                ADD_FAILURE() << "the update ran to its end with the server killed";
            } catch (const db::DbError& e) {
                lost = e.connectionLost();
            }
            EXPECT_TRUE(lost);
            m_server->resume();
            return "連線中斷";
        }
    }
    return "";
}

void UpdateStopped::finish(const std::string& path, const std::string& question) {
    const StopCase& c = GetParam();
    if (!c.throughTheWindow) {
        auto database = m_place->tool(path);
        stand_in::RecordingForm form;
        form.oldCode = "B";
        form.yesNoAnswers = {true};
        form.passwordAnswers = {"4821"};
        vendor_code::RunJournal journal(reliability_test::journalFile(stateHome()));
        vendor_code::VendorCodeMaintenance(*database, form, &journal).oldCodeExit();
        EXPECT_EQ(form.questions, std::vector<std::string>{question});
        EXPECT_EQ(form.passwordPrompts,
                  c.merge ? std::vector<std::string>{vendor_code::kFinishMergePassword}
                          : std::vector<std::string>{});
        // A merge tells again which table it passed over.
        EXPECT_EQ(form.notices.size(), c.merge ? 1u : 0u);
        EXPECT_EQ(form.vendorName, "乙廠商    ");
        return;
    }

    // The window reads its definition files from the user's settings, its journal from the
    // state folder.
    std::filesystem::create_directories(m_config.path() + "/quorlan");
    test_support::writeFile(m_config.path() + "/quorlan/quorlan.ini",
                            "[DBExpress]\nConnection Registry File=" + m_place->definitions(path) +
                                "\nDriver Registry File=" + m_place->drivers() + "\n");
    vendor_code::merge_password::store("4821");
    const EnvironmentSetting state("XDG_STATE_HOME", stateHome());
    std::vector<app::DialogRequest> shown;
    const app::DialogHook previous = app::setDialogHook([&shown](app::DialogRequest& request) {
        if (request.kind == app::DialogKind::Question) request.yes = true;
        if (request.kind == app::DialogKind::Password) request.typed = QStringLiteral("4821");
        shown.push_back(request);
    });
    {
        app::TFormQuorlan window;
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        QTest::mouseClick(window.bsSkinEdit1, Qt::LeftButton);
        QTest::keyClicks(window.bsSkinEdit1, "B");
        QTest::keyClick(window.bsSkinEdit1, Qt::Key_Tab);
        EXPECT_EQ(window.bsSkinEdit3->text(), QStringLiteral("乙廠商    "));
    }
    app::setDialogHook(previous);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().kind, app::DialogKind::Question);
    EXPECT_EQ(shown.front().text.toStdString(), question);
    EXPECT_EQ(shown.size(), c.merge ? 3u : 1u) << "the question, the password, the merge report";
}

TEST_P(UpdateStopped, IsAskedAboutAndFinishedExactly) {
    const StopCase& c = GetParam();
    Place& place = *m_place;
    const std::string twin = place.make(), path = place.make();
    const Snapshot before = test_support::vendorSnapshot(*place.attach(path));

    // The twin: the same run, never interrupted; it also numbers the statements.
    const ChildRun whole =
        reliability_test::runKillAfter(place, twin, 0, c.merge, m_twinState.path());
    ASSERT_EQ(whole.exitCode, 0) << whole.output;
    ASSERT_FALSE(whole.updates.empty()) << whole.output;
    const Snapshot expected = test_support::vendorSnapshot(*place.attach(twin));
    ASSERT_NE(expected, before) << "the update changes nothing";

    long killedAfter = 0;
    const char* cause = stop(path, whole.updates, killedAfter);
    if (HasFailure()) return;
    const Snapshot left = test_support::vendorSnapshot(*place.attach(path));
    EXPECT_EQ(left != expected, c.halfDone) << "what the stop left undone";

    const std::optional<journal::Run> stopped = reliability_test::onlyRun(stateHome());
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stopped->inProgress);
    EXPECT_TRUE(stopped->unfinished());
    EXPECT_EQ(stopped->request.merge, c.merge);
    EXPECT_TRUE(stopped->request.accountAttribution && stopped->request.centerVendor);
    switch (c.stop) {
        case Stop::Kill: {
            EXPECT_EQ(stopped->state, journal::State::Running);
            // The place is known only now and then, and never that of the statement the
            // process died right after: some statement done before the kill, or none yet.
            if (!stopped->place.pass.empty()) {
                const bool atOrBefore =
                    std::any_of(whole.updates.begin(), whole.updates.end(), [&](const auto& u) {
                        return u.number <= killedAfter && u.pass == stopped->place.pass &&
                               u.table == stopped->place.table && u.column == stopped->place.column;
                    });
                EXPECT_TRUE(atOrBefore)
                    << stopped->place.pass << " " << stopped->place.table << " "
                    << stopped->place.column << ", killed after " << killedAfter;
            }
            break;
        }
        case Stop::Term:
            // The statement that waited ran to its end and was the last: the record names it,
            // not the next one, which was never sent.
            EXPECT_EQ(stopped->state, journal::State::Terminated);
            EXPECT_EQ(stopped->place.pass, kRename);
            EXPECT_EQ(stopped->place.table, "C_ORDERS");
            test_support::expectRows(
                test_support::with(before, test_support::setting("PROVIDER_ID", "Z",
                                                                 {"A_KEYED a", "B_GOODS a",
                                                                  "B_GOODS c", "C_ORDERS a"})),
                left, "after the signal");
            break;
        case Stop::ServerKilled:
            // The statement in flight when the server went.
            EXPECT_EQ(stopped->state, journal::State::ConnectionLost);
            EXPECT_EQ(stopped->place.pass, kRename);
            EXPECT_EQ(stopped->place.table, "C_ORDERS");
            break;
    }
    EXPECT_THAT(stopped->startedAt,
                testing::MatchesRegex(R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})"));

    finish(path, expectedQuestion(*stopped, c.merge, cause));

    test_support::expectRows(expected, test_support::vendorSnapshot(*place.attach(path)),
                             "finished, against the run never stopped");
    const std::optional<journal::Run> finished = reliability_test::onlyRun(stateHome());
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->state, journal::State::Finished);
    EXPECT_EQ(finished->attempts, 2);
    EXPECT_EQ(finished->passedOver,
              c.merge ? std::vector<std::string>{"A_KEYED"} : std::vector<std::string>{});
    if (!HasFailure()) ++test_support::figures().faultsSurvived;
}

// The first UPDATE (in a merge the one A_KEYED refuses); just before and just after PROVIDER's
// (a merge's first is in the center vendor pass: the old vendor's own row stays where it is);
// in the account attribution pass (a merge's has one UPDATE: the kill comes before it, after its
// catalogue read); and after the very last statement, the run's end not yet recorded.
std::vector<StopCase> killRows(const std::string& prefix, Where where, bool merge) {
    const char* providerPass = merge ? kCenter : kRename;
    return {
        {prefix + "AfterTheFirstUpdate", where, merge, Stop::Kill, {kRename, "A_KEYED"}, true},
        {prefix + "JustBeforeProvider",
         where,
         merge,
         Stop::Kill,
         {providerPass, "PROVIDER", true},
         true},
        {prefix + "JustAfterProvider", where, merge, Stop::Kill, {providerPass, "PROVIDER"}, true},
        {prefix + "InTheAccountAttributionPass",
         where,
         merge,
         Stop::Kill,
         {kAccount, "B_GOODS", merge},
         true},
        {prefix + "AfterTheLastFixedStatement",
         where,
         merge,
         Stop::Kill,
         {kCenter, "UPAY_SUB"},
         false},
    };
}

std::vector<StopCase> stopRows() {
    std::vector<StopCase> rows = killRows("EmbeddedNormal", Where::Embedded, false);
    for (StopCase& row : killRows("EmbeddedMerge", Where::Embedded, true)) rows.push_back(row);
    rows.push_back({"ServerNormalJustAfterProvider",
                    Where::TestServer,
                    false,
                    Stop::Kill,
                    {kRename, "PROVIDER"},
                    true});
    rows.push_back({"ServerMergeInTheAccountAttributionPass",
                    Where::TestServer,
                    true,
                    Stop::Kill,
                    {kAccount, "B_GOODS"},
                    true});
    // Finished through the window, which finds the record in its own journal.
    rows.push_back(
        {"ServerTermWhileAStatementWaits", Where::TestServer, false, Stop::Term, {}, true, true});
    rows.push_back(
        {"ServerKilledInTheRenamePass", Where::PrivateServer, false, Stop::ServerKilled, {}, true});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateStopped, testing::ValuesIn(stopRows()),
                         [](const testing::TestParamInfo<StopCase>& p) { return p.param.name; });

}  // namespace
