// quorlan-batch stopped half-way through a mapping with a cycle and a
// merge: its process killed outright right after a statement (in each
// phase, while a table goes back after a merge's collision, in the one by
// one part, just before and after PROVIDER, after the last statement), asked
// to end while a statement waits for a lock, its server killed under it, or
// a statement refused by the data. Each stop leaves the plan's run record
// unfinished, as quorlan-history lists it; the same command run again
// finishes the plan, and then every column of every table holds exactly what
// the plan's requests leave when the window runs them one at a time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "journal/Journal.h"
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
using test_support::PrivateServer;
using test_support::ProgramEnded;
using test_support::ProgramProcess;
using test_support::Snapshot;
using test_support::TempDir;

namespace {

// A_KEYED's codes are unique: the merge of C onto D collides there, and the
// table goes back and one request at a time (the cycle of A and B swaps
// codes inside the key on its way). D_AUDITED's trigger counts each row's
// updates, so a statement that changed rows twice shows. UPAY_* have vendor
// codes too, so PROVIDER is in the middle of the rename's tables.
const std::vector<std::string> kShop = {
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
    "CREATE TABLE PROVIDER (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10) NOT NULL "
    "UNIQUE, PROVIDER_NAME CHAR(10), PROVIDER_IDAC VARCHAR(10), CENTER_PROVIDERID VARCHAR(10))",
    "CREATE TABLE UPAY_SUB (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10), "
    "CENTER_PROVIDERID VARCHAR(10))",
    "CREATE TABLE UPAY_SUB_TEMP (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10), "
    "CENTER_PROVIDERID VARCHAR(10))",
    "CREATE TABLE UPAY_TOTAL (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10), "
    "CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO A_KEYED VALUES ('a', 'A')",
    "INSERT INTO A_KEYED VALUES ('b', 'B')",
    "INSERT INTO A_KEYED VALUES ('c', 'C')",
    "INSERT INTO A_KEYED VALUES ('d', 'D')",
    "INSERT INTO A_KEYED VALUES ('e', 'E')",
    "INSERT INTO B_GOODS VALUES ('a', 'A', 'A')",
    "INSERT INTO B_GOODS VALUES ('b', 'B', 'B')",
    "INSERT INTO B_GOODS VALUES ('c', 'C', 'X')",
    "INSERT INTO B_GOODS VALUES ('d', 'D', 'D')",
    "INSERT INTO B_GOODS VALUES ('e', 'E', NULL)",
    "INSERT INTO B_GOODS VALUES ('f', 'A', 'B')",
    "INSERT INTO C_ORDERS VALUES ('a', 'A', 'B')",
    "INSERT INTO C_ORDERS VALUES ('b', 'B', 'A')",
    "INSERT INTO C_ORDERS VALUES ('c', 'C', 'C')",
    "INSERT INTO C_ORDERS VALUES ('d', 'D', 'E')",
    "INSERT INTO C_ORDERS VALUES ('e', 'E', 'D')",
    "INSERT INTO D_AUDITED VALUES ('a', 'A', 0)",
    "INSERT INTO D_AUDITED VALUES ('b', 'C', 0)",
    "INSERT INTO D_AUDITED VALUES ('c', 'E', 0)",
    "INSERT INTO PROVIDER VALUES ('a', 'A', '甲廠商', 'A', 'A')",
    "INSERT INTO PROVIDER VALUES ('b', 'B', '乙廠商', 'B', 'C')",
    "INSERT INTO PROVIDER VALUES ('c', 'C', '丙廠商', 'A', 'C')",
    "INSERT INTO PROVIDER VALUES ('d', 'D', '丁廠商', 'D', 'E')",
    "INSERT INTO PROVIDER VALUES ('e', 'E', '戊廠商', NULL, 'B')",
    "INSERT INTO UPAY_SUB VALUES ('a', 'A', 'A')",
    "INSERT INTO UPAY_SUB VALUES ('b', 'B', 'C')",
    "INSERT INTO UPAY_SUB_TEMP VALUES ('a', 'E', 'A')",
    "INSERT INTO UPAY_TOTAL VALUES ('a', 'A', 'A')",
    "INSERT INTO UPAY_TOTAL VALUES ('b', 'B', 'B')",
    "INSERT INTO UPAY_TOTAL VALUES ('c', 'C', 'E')",
};

// A cycle (A and B swap), a merge (C onto D, which stays) and a rename.
constexpr const char* kMapping = "old,new\n# swap A and B\nA,B\nB,A\nC,D\nE,F\n";
constexpr const char* kPassword = "4821";

// One statement that changes rows, as the process that kills itself
// reported it from a run to the end.
struct Statement {
    long number = 0;
    bool refused = false;
    std::string text;
    std::vector<std::string> params;

    std::string table() const { return word("UPDATE "); }
    std::string column() const { return word(" SET "); }
    bool batched() const { return text.find(" CASE ") != std::string::npos; }

private:
    std::string word(const std::string& after) const {
        std::size_t at = text.find(after);
        if (at == std::string::npos) return {};
        at += after.size();
        std::string name = text.substr(at, text.find(' ', at) - at);
        if (name.size() > 1 && name.front() == '"') name = name.substr(1, name.size() - 2);
        return name;
    }
};

std::vector<Statement> statementsIn(const std::string& output) {
    std::vector<Statement> statements;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("statement\t", 0) != 0) continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        if (fields.size() < 4) continue;
        Statement s;
        s.number = std::stol(fields[1]);
        s.refused = fields[2] == "refused";
        s.text = fields[3];
        s.params.assign(fields.begin() + 4, fields.end());
        statements.push_back(std::move(s));
    }
    return statements;
}

std::vector<std::string> batchArguments(const std::string& program, const std::string& mapping) {
    return {program, "--merge", "--mapping", mapping, "--account-attribution", "--center-vendor"};
}

enum class Where { Embedded, TestServer, PrivateServer };

enum class Stop {
    Kill,          // SIGKILL right after a statement returned
    Term,          // SIGTERM while a statement waits for a row another user holds
    ServerKilled,  // the server killed while a statement waits for such a row
    Refused,       // a rename refused by the data (a stray row under its key)
};

// Which statement the kill comes right after, found in the list of a run to
// the end; 0 when the list has no such statement.
using KillPoint = long (*)(const std::vector<Statement>&);

struct StopCase {
    std::string name;
    Where where;
    Stop stop;
    KillPoint point = nullptr;
    // The stop left rows the whole run changes as they were.
    bool halfDone = true;
    // Run in a terminal, where the merge password is typed at its prompt.
    bool terminal = false;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

long firstWhere(const std::vector<Statement>& all, bool (*test)(const Statement&)) {
    for (const Statement& s : all)
        if (test(s)) return s.number;
    return 0;
}
long lastWhere(const std::vector<Statement>& all, bool (*test)(const Statement&)) {
    long found = 0;
    for (const Statement& s : all)
        if (test(s)) found = s.number;
    return found;
}

// The kill points. A_KEYED goes first: its second phase collides (the
// merge), it goes back and then one request at a time. C_ORDERS moves two
// columns, so each of its phases is two statements. D_AUDITED (a trigger)
// goes one request at a time after every batched table.
long first(const std::vector<Statement>&) { return 1; }
long mergeRefusedBatched(const std::vector<Statement>& all) {
    return firstWhere(all, [](const Statement& s) { return s.refused && s.batched(); });
}
long goingBack(const std::vector<Statement>& all) {
    const long refused = mergeRefusedBatched(all);
    if (refused == 0 || static_cast<std::size_t>(refused) >= all.size()) return 0;
    const Statement& next = all[static_cast<std::size_t>(refused)];
    return next.batched() && next.table() == "A_KEYED" ? next.number : 0;
}
long firstOneByOne(const std::vector<Statement>& all) {
    return firstWhere(all,
                      [](const Statement& s) { return s.table() == "A_KEYED" && !s.batched(); });
}
long mergeRefusedOneByOne(const std::vector<Statement>& all) {
    return firstWhere(all, [](const Statement& s) { return s.refused && !s.batched(); });
}
long insideAFirstPhase(const std::vector<Statement>& all) {
    return firstWhere(all, [](const Statement& s) { return s.table() == "C_ORDERS"; });
}
long insideASecondPhase(const std::vector<Statement>& all) {
    int seen = 0;
    for (const Statement& s : all)
        if (s.table() == "C_ORDERS" && ++seen == 3) return s.number;
    return 0;
}
long accountStatement(const std::vector<Statement>& all) {
    return firstWhere(all, [](const Statement& s) { return s.column() == "PROVIDER_IDAC"; });
}
long justBeforeProvider(const std::vector<Statement>& all) {
    const long provider =
        firstWhere(all, [](const Statement& s) { return s.table() == "PROVIDER"; });
    return provider > 1 ? provider - 1 : 0;
}
long justAfterProvider(const std::vector<Statement>& all) {
    return lastWhere(all, [](const Statement& s) { return s.table() == "PROVIDER"; });
}
long inTheTriggersTable(const std::vector<Statement>& all) {
    return firstWhere(all, [](const Statement& s) { return s.table() == "D_AUDITED"; });
}
long last(const std::vector<Statement>& all) { return static_cast<long>(all.size()); }

const std::vector<StopCase>& stopRows() {
    static const std::vector<StopCase> rows = {
        {"AfterTheFirstStatement", Where::Embedded, Stop::Kill, first},
        // Nothing is recorded yet of the table's going back.
        {"RightAfterAMergesBatchedStatementWasRefused", Where::Embedded, Stop::Kill,
         mergeRefusedBatched},
        {"WhileATableGoesBack", Where::Embedded, Stop::Kill, goingBack},
        {"AfterTheFirstStatementOneByOne", Where::Embedded, Stop::Kill, firstOneByOne},
        {"RightAfterTheMergeWasRefusedOneByOne", Where::Embedded, Stop::Kill, mergeRefusedOneByOne},
        {"BetweenTwoStatementsOfAFirstPhase", Where::Embedded, Stop::Kill, insideAFirstPhase},
        {"BetweenTwoStatementsOfASecondPhase", Where::Embedded, Stop::Kill, insideASecondPhase},
        {"AfterTheAccountStatement", Where::Embedded, Stop::Kill, accountStatement},
        {"JustBeforeProvider", Where::Embedded, Stop::Kill, justBeforeProvider},
        {"JustAfterProvider", Where::Embedded, Stop::Kill, justAfterProvider},
        {"InTheTriggersTable", Where::Embedded, Stop::Kill, inTheTriggersTable},
        // Everything done, the run's end not yet recorded.
        {"AfterTheLastStatement", Where::Embedded, Stop::Kill, last, false},
        {"ServerJustAfterProvider", Where::TestServer, Stop::Kill, justAfterProvider},
        {"ServerWhileATableGoesBack", Where::TestServer, Stop::Kill, goingBack},
        {"ServerTermWhileAStatementWaits", Where::TestServer, Stop::Term},
        // The password prompt hands the signals back to whoever had them.
        {"ServerTermInATerminalWhileAStatementWaits", Where::TestServer, Stop::Term, nullptr, true,
         true},
        {"ServerKilledWhileAStatementWaits", Where::PrivateServer, Stop::ServerKilled},
        {"ARenameRefusedByAStrayRow", Where::Embedded, Stop::Refused},
    };
    return rows;
}

class BatchStopped : public testing::TestWithParam<StopCase> {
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
        test_support::writeFile(m_mapping, kMapping);
    }

    // The settings that point quorlan-batch at `path`, with the merge password.
    void pointAt(const std::string& path) {
        static const std::string password = vendor_code::merge_password::hash(kPassword);
        std::filesystem::create_directories(m_config.path() + "/quorlan");
        test_support::writeFile(
            m_config.path() + "/quorlan/quorlan.ini",
            "[DBExpress]\nConnection Registry File=" + m_place->definitions(path) +
                "\nDriver Registry File=" + m_place->drivers() +
                "\n[Quorlan]\nMergePassword=" + password + "\n");
    }

    ProgramEnded batch(const std::string& stateHome) {
        return ProgramProcess(batchArguments(QUORLAN_BATCH, m_mapping),
                              {"XDG_STATE_HOME=" + stateHome}, std::string(kPassword) + "\n")
            .wait();
    }
    ProgramEnded killedAfter(long statement, const std::string& stateHome) {
        std::vector<std::string> argv =
            batchArguments(QUORLAN_BATCH_KILL_AFTER_STATEMENT, m_mapping);
        argv.insert(argv.begin() + 1, std::to_string(statement));
        return ProgramProcess(argv, {"XDG_STATE_HOME=" + stateHome}, std::string(kPassword) + "\n")
            .wait();
    }

    // What the plan's requests leave run one at a time, and the statements of
    // the same command never stopped, each once for all the cases: neither
    // depends on where the database is.
    struct Reference {
        Snapshot expected;
        std::vector<Statement> statements;
    };
    Reference reference();

    TempDir m_config;
    const EnvironmentSetting m_configHome{"XDG_CONFIG_HOME", m_config.path()};
    TempDir m_files;
    const std::string m_mapping = m_files.file("mapping.csv");
    TempDir m_state;
    std::unique_ptr<PrivateServer> m_server;
    std::unique_ptr<Place> m_place;
};

BatchStopped::Reference BatchStopped::reference() {
    static std::optional<Reference> made;
    if (made) return *made;
    Reference r;
    const std::string path = m_place->make(kShop);
    {
        auto tool = m_place->tool(path);
        const auto pairs = vendor_code::parseMapping(kMapping);
        const vendor_code::Plan plan = vendor_code::planFor(*tool, pairs, true, true);
        stand_in::RecordingGauge gauge;
        vendor_code::runOneByOne(*tool, plan, gauge, nullptr);
    }
    r.expected = m_place->rows(path);

    const std::string twin = m_place->make(kShop);
    pointAt(twin);
    const TempDir state;
    const ProgramEnded whole = killedAfter(0, state.path());
    EXPECT_EQ(whole.status, 1) << whole.out << whole.err;
    r.statements = statementsIn(whole.out);
    EXPECT_FALSE(r.statements.empty()) << whole.out;
    test_support::expectRows(r.expected, m_place->rows(twin), "the whole run, against one by one");
    // A failed making is tried again by the next case, which fails as well.
    if (testing::Test::HasFailure()) return r;
    made = std::move(r);
    return *made;
}

// The words quorlan-history gives each way a run can stop.
const char* historyWords(Stop stop) {
    switch (stop) {
        case Stop::Kill:
            return "中途結束";
        case Stop::Term:
            return "被要求結束";
        case Stop::ServerKilled:
            return "連線中斷";
        case Stop::Refused:
            return "失敗";
    }
    return "";
}

TEST_P(BatchStopped, TheSameCommandAgainFinishesThePlanExactly) {
    const StopCase& c = GetParam();
    Place& place = *m_place;
    const Reference once = reference();
    ASSERT_FALSE(HasFailure()) << "the command never stopped";
    const Snapshot& expected = once.expected;
    const std::vector<Statement>& statements = once.statements;

    std::vector<std::string> fixture = kShop;
    if (c.stop == Stop::Refused) fixture.push_back("INSERT INTO A_KEYED VALUES ('f', 'F')");
    const std::string path = place.make(fixture);
    pointAt(path);

    ProgramEnded stopped;
    switch (c.stop) {
        case Stop::Kill: {
            const long after = c.point(statements);
            ASSERT_GT(after, 0) << "no such statement among " << statements.size();
            stopped = killedAfter(after, m_state.path());
            EXPECT_EQ(stopped.signal, SIGKILL) << stopped.out << stopped.err;
            break;
        }
        case Stop::Term:
        case Stop::ServerKilled: {
            // C_ORDERS's row of A is held by another user: the first phase there waits.
            auto other = std::make_unique<test_support::OtherTransaction>(
                path, "UPDATE C_ORDERS SET PROVIDER_ID = 'A' WHERE K = 'a'", place.password());
            const std::vector<std::string> settings = {"XDG_STATE_HOME=" + m_state.path()};
            const std::vector<std::string> argv = batchArguments(QUORLAN_BATCH, m_mapping);
            auto running = c.terminal ? std::make_unique<ProgramProcess>(
                                            argv, settings, ProgramProcess::InATerminal{})
                                      : std::make_unique<ProgramProcess>(
                                            argv, settings, std::string(kPassword) + "\n");
            ProgramProcess& tool = *running;
            if (c.terminal) {
                ASSERT_TRUE(tool.waitFor("Merge password: "));
                tool.type(std::string(kPassword) + "\n");
            }
            ASSERT_TRUE(other->waitUntilWaitedFor("C_ORDERS"));
            if (c.stop == Stop::Term) {
                tool.signal(SIGTERM);
                // The statement in flight runs to its end.
                EXPECT_TRUE(tool.runningAfter(1000)) << "ended under the statement in flight";
                other->rollBack();
            } else {
                m_server->kill();
            }
            stopped = tool.wait();
            other.reset();
            if (c.stop == Stop::ServerKilled) m_server->resume();
            break;
        }
        case Stop::Refused:
            stopped = batch(m_state.path());
            break;
    }
    if (c.stop != Stop::Kill) {
        EXPECT_EQ(stopped.status, 3) << stopped.out << stopped.err;
        EXPECT_THAT(stopped.out, testing::HasSubstr("Run the same command again"));
    }
    EXPECT_EQ(place.rows(path) != expected, c.halfDone) << "what the stop left undone";

    const std::optional<journal::Run> run = reliability_test::onlyRun(m_state.path());
    ASSERT_TRUE(run);
    EXPECT_EQ(run->kind, journal::RunKind::Plan);
    EXPECT_TRUE(run->unfinished());
    const ProgramEnded history =
        ProgramProcess({QUORLAN_HISTORY, "--unfinished"}, {"XDG_STATE_HOME=" + m_state.path()}, "")
            .wait();
    EXPECT_EQ(history.status, 0) << history.err;
    EXPECT_THAT(history.out, testing::HasSubstr("編號 " + std::to_string(run->id)));
    EXPECT_THAT(history.out, testing::HasSubstr("批次異動：mapping " + m_mapping + " (4 pairs)"));
    EXPECT_THAT(history.out, testing::HasSubstr(std::string("結果：") + historyWords(c.stop)));
    EXPECT_THAT(history.out, testing::HasSubstr("（未完成）"));

    // The operator mends what refused the rename before running it again.
    if (c.stop == Stop::Refused)
        place.attach(path)->executeImmediate("DELETE FROM A_KEYED WHERE K = 'f'");
    const ProgramEnded again = batch(m_state.path());
    EXPECT_EQ(again.status, 1) << again.out << again.err;
    EXPECT_THAT(again.out, testing::HasSubstr("goes on where it stopped"));
    EXPECT_THAT(again.out, testing::HasSubstr("Left behind: A_KEYED"));
    test_support::expectRows(expected, place.rows(path), "finished, against one by one");

    const std::optional<journal::Run> finished = reliability_test::onlyRun(m_state.path());
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->state, journal::State::Finished);
    EXPECT_EQ(finished->attempts, 2);
    EXPECT_EQ(finished->passedOver, std::vector<std::string>{"A_KEYED"});
    if (!HasFailure()) ++test_support::figures().faultsSurvived;
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchStopped, testing::ValuesIn(stopRows()),
                         [](const testing::TestParamInfo<StopCase>& p) { return p.param.name; });

// Ctrl-C or a polite kill that comes once the plan is done, as the program
// goes away: the client library's own handler wakes its shutdown thread,
// which then works on what the process is tearing down. The run is finished
// and its status is the run's; the signal must not end it with a crash.
class BatchSignalledAsItEnds : public testing::TestWithParam<int> {};

TEST_P(BatchSignalledAsItEnds, EndsWithTheFinishedRunsStatus) {
    Place place(true);
    if (!place.available()) GTEST_SKIP() << "no test server (run the suite through ./test.sh)";
    TempDir config;
    const EnvironmentSetting configHome{"XDG_CONFIG_HOME", config.path()};
    TempDir files;
    const std::string mapping = files.file("mapping.csv");
    test_support::writeFile(mapping, kMapping);
    // The race is the exit's: a few runs, each of its own database and journal.
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string path = place.make(kShop);
        std::filesystem::create_directories(config.path() + "/quorlan");
        test_support::writeFile(config.path() + "/quorlan/quorlan.ini",
                                "[DBExpress]\nConnection Registry File=" + place.definitions(path) +
                                    "\nDriver Registry File=" + place.drivers() +
                                    "\n[Quorlan]\nMergePassword=" +
                                    vendor_code::merge_password::hash(kPassword) + "\n");
        const TempDir state;
        ProgramProcess batch(batchArguments(QUORLAN_BATCH, mapping),
                             {"XDG_STATE_HOME=" + state.path()}, std::string(kPassword) + "\n");
        bool finished = false;
        for (int waited = 0; waited < 300000 && !finished; ++waited) {
            finished = batch.outputSoFar().find("\nFinished") != std::string::npos;
            if (!finished) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ASSERT_TRUE(finished) << batch.outputSoFar();
        batch.signal(GetParam());
        const ProgramEnded ended = batch.wait();
        EXPECT_EQ(ended.signal, 0) << "ended by signal " << ended.signal << "\n" << ended.out;
        EXPECT_EQ(ended.status, 1) << ended.out << ended.err;
        const std::optional<journal::Run> recorded = reliability_test::onlyRun(state.path());
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->state, journal::State::Finished);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, BatchSignalledAsItEnds, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGTERM ? "Term" : "Int");
                         });

}  // namespace
