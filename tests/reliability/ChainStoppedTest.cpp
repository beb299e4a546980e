// quorlan-batch --databases on a chain of stores on two servers of the
// test's own, stopped half-way: one server killed under its stores'
// statements, and the whole process killed outright. The other server's
// stores finish regardless; the same command run again finishes what is
// unfinished and leaves what finished alone; and every store ends with
// exactly the rows the plan's requests leave run one at a time on it alone,
// each in its own mode (a merge where the new code is a vendor already, a
// rename elsewhere), a store with a mapping of its own by that mapping. A
// store with a read-only view among its vendor tables is stopped and
// reported, and the others finish.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "journal/Journal.h"
#include "programs/support/FileText.h"
#include "tests/reliability/ShopPlace.h"
#include "tests/reliability/StoppedRun.h"
#include "tests/support/Figures.h"
#include "tests/support/OtherTransaction.h"
#include "tests/support/PrivateServer.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/BatchPlan.h"
#include "vendor_code/Mapping.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/stand_in/RecordingGauge.h"

using reliability_test::EnvironmentSetting;
using reliability_test::Place;
using test_support::OtherTransaction;
using test_support::PrivateServer;
using test_support::ProgramEnded;
using test_support::ProgramProcess;
using test_support::Snapshot;
using test_support::TempDir;
using testing::HasSubstr;

namespace {

// A chain (B moves onto A once A has moved on to Z).
constexpr const char* kMapping = "old,new\nA,Z\nB,A\n";
// The store whose own mapping differs.
constexpr const char* kOwnMapping = "B,Y\n";
constexpr const char* kPassword = "4821";

// Z is a vendor in this store already: A -> Z merges there.
const std::vector<std::string> kZIsAVendor = {
    "INSERT INTO PROVIDER VALUES ('z', 'Z', '庚廠商', 'Z', 'Z')"};
// A view no statement can update, among the tables with vendor columns.
const std::vector<std::string> kReadOnlyView = {
    "CREATE VIEW V_GOODS (K, PROVIDER_ID) AS SELECT K, PROVIDER_ID FROM B_GOODS UNION ALL "
    "SELECT K, PROVIDER_ID FROM C_ORDERS"};

std::vector<std::string> with(const std::vector<std::string>& extra) {
    std::vector<std::string> fixture = reliability_test::kShop;
    fixture.insert(fixture.end(), extra.begin(), extra.end());
    return fixture;
}

// The row a store's run waits for while another user holds it.
constexpr const char* kHeldRow = "UPDATE C_ORDERS SET PROVIDER_ID = 'A' WHERE K = 'a'";

struct Store {
    Store() = default;
    Store(std::string n, int s, std::vector<std::string> e, bool own = false)
        : name(std::move(n)), server(s), extra(std::move(e)), ownMapping(own) {}
    std::string name;
    int server = 0;  // 0 or 1
    std::vector<std::string> extra;
    bool ownMapping = false;
    std::string path;  // once made
};

class ChainStopped : public testing::Test {
protected:
    void SetUp() override {
        if (auto why = PrivateServer::unavailable()) GTEST_SKIP() << *why;
        for (int i = 0; i < 2; ++i) {
            m_servers[i] = std::make_unique<PrivateServer>();
            m_places[i] = std::make_unique<Place>(*m_servers[i]);
        }
        test_support::writeFile(m_files.file("mapping.csv"), kMapping);
        test_support::writeFile(m_files.file("own.csv"), kOwnMapping);
        std::filesystem::create_directories(m_config.path() + "/quorlan");
        m_places[0]->definitions(m_places[0]->make({"CREATE TABLE T (K INTEGER)"}));
        test_support::writeFile(
            m_config.path() + "/quorlan/quorlan.ini",
            "[DBExpress]\nConnection Registry File=" + m_files.file("none.ini") +
                "\nDriver Registry File=" + m_places[0]->drivers() + "\n[Quorlan]\nMergePassword=" +
                vendor_code::merge_password::hash(kPassword) + "\n");
    }

    void makeStores(std::vector<Store> stores) {
        std::string text;
        for (Store& s : stores) {
            s.path = m_places[s.server]->make(with(s.extra));
            text += "[" + s.name + "]\n" +
                    test_support::lines(
                        {"DriverName=Interbase", "Database=" + s.path, "User_Name=SYSDBA",
                         "Password=" + m_servers[s.server]->password(), "WaitOnLocks=True"}) +
                    "\n" + (s.ownMapping ? "Mapping=own.csv\n" : "");
            m_stores[s.name] = s;
        }
        test_support::writeFile(m_files.file("chain.ini"), text);
    }

    // What the store's own mapping leaves run one request at a time, as the
    // window runs them, on a fresh store of its kind alone.
    Snapshot oneByOne(const Store& store) {
        Place& place = *m_places[store.server];
        const std::string path = place.make(with(store.extra));
        {
            auto tool = place.tool(path);
            const vendor_code::Plan plan = vendor_code::planFor(
                *tool, vendor_code::parseMapping(store.ownMapping ? kOwnMapping : kMapping), true,
                true);
            stand_in::RecordingGauge gauge;
            vendor_code::runOneByOne(*tool, plan, gauge, nullptr);
        }
        return place.rows(path);
    }
    Snapshot rows(const std::string& name) {
        const Store& s = m_stores.at(name);
        return m_places[s.server]->rows(s.path);
    }

    std::vector<std::string> command() const {
        return {QUORLAN_BATCH,     "--databases", m_files.file("chain.ini"),
                "--merge",         "--json",      "--account-attribution",
                "--center-vendor", "--mapping",   m_files.file("mapping.csv")};
    }
    std::unique_ptr<ProgramProcess> start() const {
        return std::make_unique<ProgramProcess>(
            command(), std::vector<std::string>{"XDG_STATE_HOME=" + m_state.path()},
            std::string(kPassword) + "\n");
    }
    ProgramEnded again() const { return start()->wait(); }

    std::unique_ptr<OtherTransaction> hold(const std::string& name) {
        const Store& s = m_stores.at(name);
        return std::make_unique<OtherTransaction>(s.path, kHeldRow,
                                                  m_servers[s.server]->password());
    }

    static std::map<std::string, std::string> outcomes(const ProgramEnded& ended) {
        std::map<std::string, std::string> seen;
        const QJsonDocument report = QJsonDocument::fromJson(QByteArray::fromStdString(ended.out));
        EXPECT_TRUE(report.isObject()) << ended.out << ended.err;
        for (const auto& d : report.object()["databases"].toArray()) {
            const QJsonObject o = d.toObject();
            seen[o["name"].toString().toStdString()] = o["outcome"].toString().toStdString();
        }
        return seen;
    }
    static std::string failureOf(const ProgramEnded& ended, const std::string& name) {
        const QJsonDocument report = QJsonDocument::fromJson(QByteArray::fromStdString(ended.out));
        for (const auto& d : report.object()["databases"].toArray())
            if (d.toObject()["name"].toString().toStdString() == name)
                return d.toObject()["failure"].toString().toStdString();
        return "";
    }

    std::unique_ptr<PrivateServer> m_servers[2];
    std::unique_ptr<Place> m_places[2];
    TempDir m_config;
    const EnvironmentSetting m_configHome{"XDG_CONFIG_HOME", m_config.path()};
    TempDir m_files;
    TempDir m_state;
    std::map<std::string, Store> m_stores;
};

TEST_F(ChainStopped, AServerKilledMidRunItsStoresFinishWhenTheSameCommandRunsAgain) {
    makeStores({{"alpha", 0, {}},
                {"beta", 0, kZIsAVendor},
                {"gamma", 0, {}, true},
                {"delta", 0, kReadOnlyView},
                {"north", 1, {}},
                {"south", 1, {}}});
    const Snapshot deltaBefore = rows("delta");

    // Both stores of the second server wait for a row another user holds; then it dies.
    auto heldNorth = hold("north");
    auto heldSouth = hold("south");
    auto running = start();
    ASSERT_TRUE(heldNorth->waitUntilWaitedFor("C_ORDERS"));
    ASSERT_TRUE(heldSouth->waitUntilWaitedFor("C_ORDERS"));
    m_servers[1]->kill();
    const ProgramEnded first = running->wait();
    heldNorth.reset();
    heldSouth.reset();
    EXPECT_EQ(first.status, 3) << first.out << first.err;
    std::map<std::string, std::string> ends = outcomes(first);
    EXPECT_EQ(ends["alpha"], "finished");
    EXPECT_EQ(ends["beta"], "finished");
    EXPECT_EQ(ends["gamma"], "finished");
    EXPECT_NE(ends["delta"], "finished");
    EXPECT_THAT(failureOf(first, "delta"), HasSubstr("V_GOODS"));
    EXPECT_EQ(ends["north"], "stopped");
    EXPECT_EQ(ends["south"], "stopped");

    // Each store in its own mode: a merge where Z is a vendor already.
    const QJsonDocument report = QJsonDocument::fromJson(QByteArray::fromStdString(first.out));
    for (const auto& d : report.object()["databases"].toArray()) {
        const QJsonObject o = d.toObject();
        const std::string name = o["name"].toString().toStdString();
        if (name == "delta") continue;
        const QJsonArray steps = o["steps"].toArray();
        ASSERT_FALSE(steps.isEmpty()) << name;
        EXPECT_EQ(steps[0].toObject()["mode"].toString().toStdString(),
                  name == "beta" ? "merge" : "normal")
            << name;
        EXPECT_EQ(steps[0].toObject()["old"].toString().toStdString(), name == "gamma" ? "B" : "A")
            << name;
    }
    for (const char* name : {"alpha", "beta", "gamma"})
        test_support::expectRows(oneByOne(m_stores.at(name)), rows(name), name);
    EXPECT_EQ(rows("delta"), deltaBefore) << "the stopped store changed";

    m_servers[1]->resume();
    std::map<std::string, Snapshot> finished;
    for (const char* name : {"alpha", "beta", "gamma"}) finished[name] = rows(name);
    const ProgramEnded second = again();
    // The store with the read-only view stops again.
    EXPECT_EQ(second.status, 3) << second.out << second.err;
    ends = outcomes(second);
    for (const char* name : {"alpha", "beta", "gamma"}) {
        EXPECT_EQ(ends[name], "already-done") << name;
        EXPECT_EQ(rows(name), finished[name]) << name << " touched by the second run";
    }
    EXPECT_EQ(ends["north"], "finished");
    EXPECT_EQ(ends["south"], "finished");
    for (const char* name : {"north", "south"})
        test_support::expectRows(oneByOne(m_stores.at(name)), rows(name), name);
    EXPECT_EQ(rows("delta"), deltaBefore);

    // The chain run, unfinished for the store that still stops, two attempts.
    const journal::Journal journal(m_state.path() + "/quorlan/journal.sqlite");
    std::size_t chains = 0;
    for (const journal::Run& r : journal.runs()) {
        if (r.kind != journal::RunKind::Chain) continue;
        ++chains;
        EXPECT_EQ(r.attempts, 2);
        EXPECT_TRUE(r.unfinished());
        EXPECT_THAT(r.failure, HasSubstr("delta"));
    }
    EXPECT_EQ(chains, 1u);
    const std::string journalBytes =
        tool_support::readFile(m_state.path() + "/quorlan/journal.sqlite");
    for (int i = 0; i < 2; ++i)
        for (const std::string& text : {first.out, first.err, second.out, second.err, journalBytes})
            EXPECT_EQ(text.find(m_servers[i]->password()), std::string::npos);
    if (!HasFailure()) ++test_support::figures().faultsSurvived;
}

TEST_F(ChainStopped, TheWholeProcessKilledMidRunEveryStoreEndsAsOneByOne) {
    makeStores(
        {{"alpha", 0, {}}, {"beta", 1, kZIsAVendor}, {"gamma", 0, {}, true}, {"north", 1, {}}});
    // North waits for a held row while the others finish; then the process dies.
    auto held = hold("north");
    auto running = start();
    ASSERT_TRUE(held->waitUntilWaitedFor("C_ORDERS"));
    for (int waited = 0; waited < 10000; waited += 50) {
        const journal::Journal journal(m_state.path() + "/quorlan/journal.sqlite");
        std::size_t finished = 0;
        for (const journal::Run& r : journal.runs())
            if (r.kind == journal::RunKind::Plan && r.state == journal::State::Finished) ++finished;
        if (finished == 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    running->signal(SIGKILL);
    const ProgramEnded killed = running->wait();
    EXPECT_EQ(killed.signal, SIGKILL);
    held->rollBack();
    held.reset();

    const std::map<std::string, Snapshot> before = {
        {"alpha", rows("alpha")}, {"beta", rows("beta")}, {"gamma", rows("gamma")}};
    const ProgramEnded second = again();
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    std::map<std::string, std::string> ends = outcomes(second);
    for (const char* name : {"alpha", "beta", "gamma"}) {
        EXPECT_EQ(ends[name], "already-done") << name;
        EXPECT_EQ(rows(name), before.at(name)) << name << " touched by the second run";
    }
    EXPECT_EQ(ends["north"], "finished");
    for (const char* name : {"alpha", "beta", "gamma", "north"})
        test_support::expectRows(oneByOne(m_stores.at(name)), rows(name), name);

    const ProgramEnded history =
        ProgramProcess({QUORLAN_HISTORY}, {"XDG_STATE_HOME=" + m_state.path()}, "").wait();
    EXPECT_THAT(history.out, HasSubstr("多資料庫異動"));
    EXPECT_THAT(history.out, HasSubstr("共 2 次嘗試"));
    if (!HasFailure()) ++test_support::figures().faultsSurvived;
}

// The check found a rename; by the store's turn its new code has become a
// vendor: without --merge the store stops before anything is sent to it.
TEST_F(ChainStopped, AMergeAppearingAfterTheCheckStopsThatStoreBeforeItsStep) {
    makeStores({{"first", 0, {}}, {"second", 0, {}}});
    // One at a time, in the file's order: the second is checked, then waits
    // while the first waits for a held row.
    auto held = hold("first");
    std::vector<std::string> argv = {
        QUORLAN_BATCH, "--databases", m_files.file("chain.ini"), "--jobs", "1", "--json", "A", "Z"};
    ProgramProcess running(argv, {"XDG_STATE_HOME=" + m_state.path()}, "");
    ASSERT_TRUE(held->waitUntilWaitedFor("C_ORDERS"));
    const Store& second = m_stores.at("second");
    m_places[0]
        ->attach(second.path)
        ->executeImmediate("INSERT INTO PROVIDER VALUES ('z', 'Z', 'Z', 'Z', 'Z')");
    const Snapshot secondBefore = rows("second");
    held->rollBack();
    const ProgramEnded ended = running.wait();
    EXPECT_EQ(ended.status, 3) << ended.out << ended.err;
    std::map<std::string, std::string> ends = outcomes(ended);
    EXPECT_EQ(ends["first"], "finished");
    EXPECT_EQ(ends["second"], "stopped");
    EXPECT_THAT(failureOf(ended, "second"), HasSubstr("step 1 (A -> Z) is a merge now"));
    EXPECT_EQ(rows("second"), secondBefore) << "a statement was sent to the stopped store";
}

}  // namespace
