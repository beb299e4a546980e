// quorlan-batch's command stopped at every statement of its plan in turn,
// in the test's process: the connection lost just after statement N (its
// work done or refused, nothing of what follows it recorded, as a kill
// leaves it), or lost just before statement N+1 is sent (everything recorded
// up to it). The same command again, through a connection of its own, must
// finish the plan, and every table must then hold exactly what the plan's
// requests leave when the window runs them one at a time, with the same
// tables left behind by the merges. The fixtures have a cycle, a chain, a
// merge that collides under a unique key in one table and not in another, a
// table with an UPDATE trigger, a view, and the account and center options
// on; the second has enough codes that a phase takes several statements and
// some values go straight, with the table names delivered unpadded.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/DbError.h"
#include "db/ForwardingAccess.h"
#include "journal/Journal.h"
#include "programs/batch/BatchCommand.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/BatchPlan.h"
#include "vendor_code/Mapping.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/stand_in/RecordingGauge.h"

using test_support::Snapshot;
using test_support::TempDir;
using test_support::TestDatabase;

namespace {

// A_KEYED's codes are unique and E_PRICE's are unique with the goods: C onto
// D collides in A_KEYED alone. D_AUDITED's trigger counts each row's
// updates, so a statement that changed rows twice shows. G_STOCK_VIEW is
// drawn from F_STOCK. UPAY_SUB's codes are unique as well.
const std::vector<std::string> kTables = {
    "CREATE TABLE A_KEYED (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10) NOT NULL "
    "UNIQUE)",
    "CREATE TABLE B_GOODS (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10), "
    "PROVIDER_IDAC VARCHAR(10))",
    "CREATE TABLE C_ORDERS (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10), "
    "CENTER_PROVIDERID VARCHAR(10))",
    "CREATE TABLE D_AUDITED (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10), "
    "TOUCHED INTEGER)",
    "CREATE TRIGGER D_AUDITED_TOUCHED FOR D_AUDITED BEFORE UPDATE AS BEGIN "
    "NEW.TOUCHED = COALESCE(OLD.TOUCHED, 0) + 1; END",
    "CREATE TABLE E_PRICE (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID CHAR(10) NOT NULL, "
    "GOODS VARCHAR(4) NOT NULL, UNIQUE (PROVIDER_ID, GOODS))",
    "CREATE TABLE F_STOCK (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10), "
    "PROVIDER_IDAC VARCHAR(10))",
    "CREATE VIEW G_STOCK_VIEW (K, PROVIDER_ID) AS SELECT K, PROVIDER_ID FROM F_STOCK",
    "CREATE TABLE PROVIDER (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10) NOT NULL "
    "UNIQUE, PROVIDER_NAME CHAR(10), PROVIDER_IDAC VARCHAR(10), CENTER_PROVIDERID VARCHAR(10))",
    "CREATE TABLE UPAY_SUB (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10) UNIQUE, "
    "CENTER_PROVIDERID VARCHAR(10))",
    "CREATE TABLE UPAY_SUB_TEMP (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10), "
    "CENTER_PROVIDERID VARCHAR(10))",
    "CREATE TABLE UPAY_TOTAL (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10), "
    "CENTER_PROVIDERID VARCHAR(10))",
};

// Rows for `vendors`, each table holding a few of them, the account and
// center columns pointing at other vendors now and then.
std::vector<std::string> shopOf(const std::vector<std::string>& vendors) {
    std::vector<std::string> s = kTables;
    const std::size_t n = vendors.size();
    auto v = [&](std::size_t i) { return "'" + vendors[i % n] + "'"; };
    for (std::size_t i = 0; i < n; ++i) {
        const std::string k = "'" + std::to_string(i) + "'";
        const std::string code = v(i);
        s.push_back("INSERT INTO PROVIDER VALUES (" + k + ", " + code + ", 'P" + std::to_string(i) +
                    "', " + (i % 3 == 2 ? std::string("NULL") : v(i + i % 3)) + ", " +
                    v(i + 2 * (i % 2)) + ")");
        s.push_back("INSERT INTO A_KEYED VALUES (" + k + ", " + code + ")");
        s.push_back("INSERT INTO B_GOODS VALUES (" + k + ", " + code + ", " +
                    (i % 4 == 3 ? std::string("NULL") : v(i + i % 2)) + ")");
        s.push_back("INSERT INTO B_GOODS VALUES ('x" + std::to_string(i) + "', " + code + ", " +
                    v(i + 1) + ")");
        s.push_back("INSERT INTO C_ORDERS VALUES (" + k + ", " + code + ", " + v(i + 1) + ")");
        if (i % 2 == 0) s.push_back("INSERT INTO D_AUDITED VALUES (" + k + ", " + code + ", 0)");
        // Goods of their own: no merge collides here.
        s.push_back("INSERT INTO E_PRICE VALUES (" + k + ", " + code + ", 'G" + std::to_string(i) +
                    "')");
        s.push_back("INSERT INTO F_STOCK VALUES (" + k + ", " + code + ", " + v(i + 2) + ")");
        if (i % 2 == 1)
            s.push_back("INSERT INTO UPAY_SUB VALUES (" + k + ", " + code + ", " + v(i + 1) + ")");
        if (i % 3 == 0)
            s.push_back("INSERT INTO UPAY_SUB_TEMP VALUES (" + k + ", " + code + ", " + code + ")");
        s.push_back("INSERT INTO UPAY_TOTAL VALUES (" + k + ", " + v(i + 3) + ", " + code + ")");
    }
    return s;
}

struct Fixture {
    const char* name;
    std::vector<std::string> vendors;
    const char* mapping;
    const char* definitions;  // extra connection definition lines
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = {
        // A and B swap, C merges onto D, E and F move down a chain.
        {"SwapMergeAndChain", {"A", "B", "C", "D", "E", "F"}, "A,B\nB,A\nC,D\nE,F\nF,G\n", ""},
        // More codes than one statement carries: a cycle of three, a chain of
        // three, a merge, a rename no other code leaves.
        {"ManyCodesTrimmedNames",
         {"A", "B", "C", "D", "E", "F", "H", "I", "K"},
         "A,B\nB,C\nC,A\nD,E\nE,F\nF,N1\nH,I\nK,N2\n",
         "Trim Char=True\n"},
    };
    return all;
}

constexpr const char* kPassword = "4821";

db::DbError lostConnection() {
    return db::DbError("connection lost (the test's)", 335544721, "08006", true);
}

// Passes every statement on until the stop: statement `m_after` is sent and
// then the connection is taken for lost, so that nothing after it happens
// (what a kill right after it leaves), or, `m_beforeNext`, the statement
// after it is never sent.
class StoppingAccess final : public db::ForwardingAccess {
public:
    StoppingAccess(db::DataAccess& data, long after, bool beforeNext)
        : ForwardingAccess(data), m_after(after), m_beforeNext(beforeNext) {}

    std::unique_ptr<db::PreparedCommand> prepareCommand(const std::string& text) override {
        return std::make_unique<Stopping>(m_data.prepareCommand(text), *this);
    }

    long sent = 0;

private:
    class Stopping final : public db::PreparedCommand {
    public:
        Stopping(std::unique_ptr<db::PreparedCommand> real, StoppingAccess& owner)
            : m_real(std::move(real)), m_owner(owner) {}
        std::optional<std::int64_t> execute(const db::Params& params) override {
            return m_owner.around([&] { return m_real->execute(params); });
        }
        void executeUncounted(const db::Params& params) override {
            m_owner.around([&] {
                m_real->executeUncounted(params);
                return std::optional<std::int64_t>();
            });
        }

    private:
        std::unique_ptr<db::PreparedCommand> m_real;
        StoppingAccess& m_owner;
    };

    template <typename Send>
    std::optional<std::int64_t> around(Send send) {
        if (m_after > 0 && m_beforeNext && sent == m_after) throw lostConnection();
        ++sent;
        const bool last = m_after > 0 && !m_beforeNext && sent == m_after;
        std::optional<std::int64_t> rows;
        try {
            rows = send();
        } catch (const db::DbError&) {
            if (last) throw lostConnection();
            throw;
        }
        if (last) throw lostConnection();
        return rows;
    }

    long m_after;
    bool m_beforeNext;
};

batch::Arguments argumentsFor(const std::string& mappingFile) {
    batch::Arguments args;
    args.merge = true;
    args.accountAttribution = true;
    args.centerVendor = true;
    args.mappingFile = mappingFile;
    return args;
}

struct Attempt {
    batch::Outcome outcome;
    long sent = 0;
};

// One attempt of the command, as the operator starts it: a connection of its
// own, stopped as `after` and `beforeNext` say (after = 0: never).
Attempt attempt(const TestDatabase& database, const Fixture& f, journal::Journal& journal,
                const std::string& mappingFile, long after, bool beforeNext) {
    Attempt a;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> quiet(std::tmpfile(), &std::fclose);
    batch::ProgressLine progress(quiet.get(), false);
    auto tool = database.open(f.definitions);
    StoppingAccess access(*tool, after, beforeNext);
    batch::run(
        argumentsFor(mappingFile), access, journal, [] { return std::string(kPassword); }, progress,
        a.outcome);
    a.sent = access.sent;
    return a;
}

std::set<std::string> leftBehind(const vendor_code::BatchOutcome& outcome) {
    std::set<std::string> tables;
    for (const vendor_code::SkippedTable& t : outcome.passedOver) tables.insert(t.name);
    return tables;
}

class BatchEveryStop : public testing::TestWithParam<Fixture> {
protected:
    void SetUp() override {
        const Fixture& f = GetParam();
        std::filesystem::create_directories(m_config.path() + "/quorlan");
        test_support::writeFile(
            m_config.path() + "/quorlan/quorlan.ini",
            "[Quorlan]\nMergePassword=" + vendor_code::merge_password::hash(kPassword) + "\n");
        ::setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
        test_support::writeFile(m_mapping, f.mapping);

        m_shop = std::make_unique<TestDatabase>(shopOf(f.vendors));
        m_shop->close();

        // The plan's requests one at a time, as the window runs each.
        TestDatabase reference(TestDatabase::CopyOf{*m_shop});
        {
            auto one = reference.open(f.definitions);
            const auto pairs = vendor_code::parseMapping(f.mapping);
            const vendor_code::Plan plan = vendor_code::planFor(*one, pairs, true, true);
            stand_in::RecordingGauge gauge;
            for (const vendor_code::PassedOver& step :
                 vendor_code::runOneByOne(*one, plan, gauge, nullptr))
                for (const vendor_code::SkippedTable& t : step.tables)
                    m_leftOneByOne.insert(t.name);
        }
        m_expected = test_support::snapshot(reference.admin());
        m_before = test_support::snapshot(TestDatabase(TestDatabase::CopyOf{*m_shop}).admin());
    }

    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    TempDir m_config;
    TempDir m_files;
    const std::string m_mapping = m_files.file("mapping.csv");
    std::unique_ptr<TestDatabase> m_shop;
    Snapshot m_before;
    Snapshot m_expected;
    std::set<std::string> m_leftOneByOne;
};

TEST_P(BatchEveryStop, TheSameCommandAgainFinishesThePlanExactlyFromEveryStatement) {
    const Fixture& f = GetParam();
    ASSERT_NE(m_expected, m_before) << "the mapping changes nothing";
    ASSERT_FALSE(m_leftOneByOne.empty()) << "no merge collides";

    // The whole run, never stopped: how many statements there are to stop at.
    long statements = 0;
    {
        TestDatabase copy(TestDatabase::CopyOf{*m_shop});
        const TempDir state;
        journal::Journal journal(state.file("journal.sqlite"));
        const Attempt whole = attempt(copy, f, journal, m_mapping, 0, false);
        EXPECT_EQ(whole.outcome.status, batch::kLeftTablesBehind) << whole.outcome.failure;
        EXPECT_EQ(leftBehind(whole.outcome.batch), m_leftOneByOne);
        test_support::expectRows(m_expected, test_support::snapshot(copy.admin()),
                                 "never stopped, against one by one");
        // B_GOODS goes batched; A_KEYED's merge collides, and it goes back and one by one.
        std::set<std::string> oneByOne;
        for (const auto& [table, why] : whole.outcome.batch.oneByOne) oneByOne.insert(table);
        EXPECT_EQ(oneByOne.count("B_GOODS"), 0u);
        EXPECT_EQ(oneByOne.count("A_KEYED"), 1u);
        statements = whole.sent;
    }
    ASSERT_GT(statements, 3);

    for (const bool beforeNext : {false, true}) {
        for (long n = 1; n <= statements; ++n) {
            const std::string where = std::string(beforeNext ? "lost before the statement after "
                                                             : "lost right after statement ") +
                                      std::to_string(n) + " of " + std::to_string(statements);
            SCOPED_TRACE(where);
            TestDatabase copy(TestDatabase::CopyOf{*m_shop});
            const TempDir state;
            journal::Journal journal(state.file("journal.sqlite"));
            const Attempt stopped = attempt(copy, f, journal, m_mapping, n, beforeNext);
            if (beforeNext && n == statements) {
                // Nothing comes after the last: the run ends as never stopped.
                EXPECT_NE(stopped.outcome.status, batch::kStopped);
            } else {
                ASSERT_EQ(stopped.outcome.status, batch::kStopped) << stopped.outcome.failure;
                const Attempt again = attempt(copy, f, journal, m_mapping, 0, false);
                EXPECT_TRUE(again.outcome.resumed);
                EXPECT_EQ(again.outcome.status, batch::kLeftTablesBehind) << again.outcome.failure;
                EXPECT_EQ(leftBehind(again.outcome.batch), m_leftOneByOne);
            }
            test_support::expectRows(m_expected, test_support::snapshot(copy.admin()), where);
            if (HasFailure()) return;
        }
    }
}

// Stopped again and again, each attempt one statement later than the one
// before (a unit of several statements is sent again whole): every attempt
// goes on from what the ones before left, however many there are.
TEST_P(BatchEveryStop, StoppedAgainAndAgainTheRunStillEndsExactly) {
    const Fixture& f = GetParam();
    TestDatabase copy(TestDatabase::CopyOf{*m_shop});
    const TempDir state;
    journal::Journal journal(state.file("journal.sqlite"));
    int attempts = 0;
    for (;;) {
        ASSERT_LT(++attempts, 100) << "the run never ends";
        const Attempt a = attempt(copy, f, journal, m_mapping, attempts, true);
        if (a.outcome.status != batch::kStopped) {
            EXPECT_EQ(a.outcome.status, batch::kLeftTablesBehind) << a.outcome.failure;
            EXPECT_EQ(leftBehind(a.outcome.batch), m_leftOneByOne);
            break;
        }
    }
    EXPECT_GT(attempts, 3);
    test_support::expectRows(m_expected, test_support::snapshot(copy.admin()),
                             "stopped again and again");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BatchEveryStop, testing::ValuesIn(fixtures()),
                         [](const testing::TestParamInfo<Fixture>& p) { return p.param.name; });

}  // namespace
