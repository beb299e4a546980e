// quorlan-batch --databases as an operator runs it on a chain of small
// databases through the embedded engine, several at once: what it refuses
// before touching any database, each database's mode and outcome in the
// report, a database it cannot reach or that refuses left alone while the
// others finish, the same command again leaving what finished alone, the
// journal's chain run with its databases' runs under it, and no database's
// password in anything the program writes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "db/Termination.h"
#include "journal/Journal.h"
#include "programs/batch/ChainBoard.h"
#include "programs/batch/ChainReport.h"
#include "programs/batch/ChainRun.h"
#include "programs/support/FileText.h"
#include "tests/support/FirstFormatJournal.h"
#include "tests/support/ProgramProcess.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/BatchPlan.h"
#include "vendor_code/Mapping.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/RunRecord.h"
#include "vendor_code/stand_in/RecordingGauge.h"

using test_support::ProgramEnded;
using test_support::ProgramProcess;
using test_support::Snapshot;
using test_support::TempDir;
using test_support::TestDatabase;
using testing::HasSubstr;

namespace {

// B_GOODS has a row of each vendor; A_KEYED's codes are unique.
const std::vector<std::string> kShop = {
    "CREATE TABLE A_KEYED (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10) NOT NULL "
    "UNIQUE)",
    "CREATE TABLE B_GOODS (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10), "
    "PROVIDER_IDAC VARCHAR(10))",
    "CREATE TABLE PROVIDER (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID VARCHAR(10) NOT NULL "
    "UNIQUE, PROVIDER_NAME CHAR(10), CENTER_PROVIDERID VARCHAR(10))",
    "CREATE TABLE UPAY_TOTAL (K VARCHAR(5) NOT NULL PRIMARY KEY, CENTER_PROVIDERID VARCHAR(10))",
    "CREATE TABLE UPAY_SUB_TEMP (K VARCHAR(5) NOT NULL PRIMARY KEY, CENTER_PROVIDERID "
    "VARCHAR(10))",
    "CREATE TABLE UPAY_SUB (K VARCHAR(5) NOT NULL PRIMARY KEY, CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO A_KEYED VALUES ('a', 'A')",
    "INSERT INTO A_KEYED VALUES ('c', 'C')",
    "INSERT INTO B_GOODS VALUES ('a', 'A', 'A')",
    "INSERT INTO B_GOODS VALUES ('b', 'B', 'B')",
    "INSERT INTO B_GOODS VALUES ('c', 'C', 'A')",
    "INSERT INTO PROVIDER VALUES ('a', 'A', '甲廠商', 'A')",
    "INSERT INTO PROVIDER VALUES ('b', 'B', '乙廠商', 'B')",
    "INSERT INTO PROVIDER VALUES ('c', 'C', '丙廠商', 'A')",
    "INSERT INTO UPAY_TOTAL VALUES ('a', 'A')",
    "INSERT INTO UPAY_SUB VALUES ('c', 'A')",
};

// In this store X is a vendor already: A -> X merges there.
const char* const kStoreWithX = "INSERT INTO PROVIDER VALUES ('x', 'X', '庚廠商', 'X')";

constexpr const char* kPassword = "4821";
// Each database's login password: found nowhere the program writes.
constexpr const char* kSecret = "Pw-9f3Kq-never-shown";

class ChainCommand : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_passwordHash = vendor_code::merge_password::hash(kPassword);
        if (s_shop != nullptr) return;
        s_shop = new TestDatabase();
        db::AttachOptions options = test_support::sysdbaOptions(s_shop->path());
        options.forcedWrites = false;
        db::FbAttachment::attach(db::FbClient::load(), options).reset();
        for (const std::string& statement : kShop) s_shop->run(statement);
        s_shop->close();
    }

    ChainCommand() {
        std::filesystem::create_directories(m_config.path() + "/quorlan");
        test_support::writeFile(m_files.file("dbxdrivers.ini"),
                                test_support::lines({"[Interbase]", "LibraryName=libdbxfb.so",
                                                     "GetDriverFunc=getSQLDriverINTERBASE",
                                                     "VendorLib=libfbclient.so.2"}));
        test_support::writeFile(
            m_config.path() + "/quorlan/quorlan.ini",
            "[DBExpress]\nConnection Registry File=" + m_files.file("none.ini") +
                "\nDriver Registry File=" + m_files.file("dbxdrivers.ini") +
                "\n[Quorlan]\nMergePassword=" + s_passwordHash + "\n");
    }

    // A store of the chain: a copy of the shop, with `extra` statements run on it.
    TestDatabase& store(const std::string& name, const std::vector<std::string>& extra = {}) {
        auto made = std::make_unique<TestDatabase>(TestDatabase::CopyOf{*s_shop});
        for (const std::string& statement : extra) made->run(statement);
        made->close();
        m_order.push_back(name);
        return *(m_stores[name] = std::move(made));
    }
    // The definition file of the chain: a section each, `lines` added to the named ones.
    std::string chainFile(const std::map<std::string, std::string>& lines = {},
                          const std::map<std::string, std::string>& databases = {}) {
        std::string text = "; the chain's stores\n";
        for (const std::string& name : m_order) {
            const auto own = databases.find(name);
            text += section(name, own != databases.end() ? own->second : m_stores.at(name)->path(),
                            lines.count(name) != 0 ? lines.at(name) : std::string());
        }
        test_support::writeFile(m_files.file("chain.ini"), text);
        return m_files.file("chain.ini");
    }
    // One section of a definition file: `header` as written, `lines` first.
    static std::string section(const std::string& header, const std::string& database,
                               const std::string& lines = "") {
        return "[" + header + "]\n" + lines +
               test_support::lines({"DriverName=Interbase", "Database=" + database,
                                    "User_Name=sysdba", std::string("Password=") + kSecret,
                                    "WaitOnLocks=True"}) +
               "\n";
    }

    ProgramEnded batch(std::vector<std::string> args, const std::string& input = "") {
        std::vector<std::string> argv = {QUORLAN_BATCH};
        argv.insert(argv.end(), args.begin(), args.end());
        return ProgramProcess(
                   argv, {"XDG_STATE_HOME=" + m_state.path(), "XDG_CONFIG_HOME=" + m_config.path()},
                   input)
            .wait();
    }
    ProgramEnded history(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {QUORLAN_HISTORY};
        argv.insert(argv.end(), args.begin(), args.end());
        return ProgramProcess(argv, {"XDG_STATE_HOME=" + m_state.path()}, "").wait();
    }

    Snapshot rows(const std::string& name) const {
        return test_support::snapshot(*test_support::attachAsSysdba(m_stores.at(name)->path()));
    }
    // What `mapping` leaves on a fresh store made with `extra`, the plan's
    // requests run one at a time as the window runs them.
    Snapshot oneByOne(const std::string& mapping, const std::vector<std::string>& extra = {},
                      bool options = false) {
        TestDatabase reference(TestDatabase::CopyOf{*s_shop});
        for (const std::string& statement : extra) reference.run(statement);
        reference.close();
        {
            auto tool = reference.open();
            const vendor_code::Plan plan =
                vendor_code::planFor(*tool, vendor_code::parseMapping(mapping), options, options);
            stand_in::RecordingGauge gauge;
            vendor_code::runOneByOne(*tool, plan, gauge, nullptr);
        }
        return test_support::snapshot(*test_support::attachAsSysdba(reference.path()));
    }
    std::string journalFile() const { return m_state.path() + "/quorlan/journal.sqlite"; }
    // The swap of A and C run again, once an earlier run finished north and stopped: north is
    // skipped as done and left as that run left it, south swapped as one by one would.
    void expectOnlySouthSwappedNow(const ProgramEnded& ended, const Snapshot& northDone) {
        EXPECT_EQ(ended.status, 0) << ended.out << ended.err;
        EXPECT_THAT(ended.out, testing::ContainsRegex("north +- +skipped as already done"));
        EXPECT_EQ(rows("north"), northDone) << "north's swap was undone";
        test_support::expectRows(oneByOne("A,C\nC,A\n"), rows("south"), "south");
    }

    static QJsonObject databaseIn(const QJsonDocument& report, const std::string& name) {
        for (const auto& d : report.object()["databases"].toArray())
            if (d.toObject()["name"].toString().toStdString() == name) return d.toObject();
        ADD_FAILURE() << "no database " << name << " in the report";
        return {};
    }

    static std::string s_passwordHash;
    static TestDatabase* s_shop;
    TempDir m_config;
    TempDir m_state;
    TempDir m_files;
    std::vector<std::string> m_order;
    std::map<std::string, std::unique_ptr<TestDatabase>> m_stores;
};

std::string ChainCommand::s_passwordHash;
TestDatabase* ChainCommand::s_shop = nullptr;

// Refused before any database is touched, with exit status 2 and the reason.
TEST_F(ChainCommand, RefusesABadChainBeforeTouchingAnyDatabase) {
    store("north");
    const std::string file = chainFile({{"north", ""}});
    test_support::writeFile(m_files.file("empty.ini"), "; nothing\n");
    const Snapshot before = rows("north");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"--databases", m_files.file("missing.ini"), "A", "Z"},
         "the definition file of the databases " + m_files.file("missing.ini") + " cannot be read"},
        {{"--databases", m_files.file("empty.ini"), "A", "Z"}, "holds no section"},
        {{"--databases", file, "--sections", "north,south", "A", "Z"},
         "--sections: " + file + " has no section [south]"},
        {{"--databases", file}, "[north] names no Mapping= file"},
        {{"--databases", file, "--jobs", "0", "A", "Z"}, "--jobs needs a number from 1 to 256"},
        {{"--databases", file, "--jobs", "4x", "A", "Z"}, "--jobs needs a number from 1 to 256"},
        {{"--jobs", "4", "A", "Z"}, "--jobs and --sections go with --databases"},
        {{"--databases", file, "--mapping", m_files.file("nomap.csv")}, "nomap.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const ProgramEnded ended = batch(c.args);
        EXPECT_EQ(ended.status, 2) << ended.out << ended.err;
        EXPECT_THAT(ended.out + ended.err, HasSubstr(c.said));
    }
    EXPECT_EQ(rows("north"), before);
    EXPECT_FALSE(std::filesystem::exists(journalFile()) &&
                 !journal::Journal(journalFile()).runs().empty())
        << "a refused chain is no run";
}

// Four stores at once: a rename in one, a merge in two where the new code is
// a vendor already, one with a mapping of its own; each ends as the window's
// requests one by one leave it, the password asked once (the input holds it
// once: a second prompt would meet its end and refuse that store).
TEST_F(ChainCommand, RunsEveryStoreInItsOwnModeAsOneByOne) {
    store("north");
    store("south", {kStoreWithX});
    store("east");
    store("west", {kStoreWithX});
    test_support::writeFile(m_files.file("east.csv"), "old,new\nB,Y\nC,B\n");
    const std::string file = chainFile({{"east", "Mapping=east.csv\n"}});

    const ProgramEnded ended =
        batch({"--databases", file, "--jobs", "3", "--merge", "--json", "A", "X"},
              std::string(kPassword) + "\n");
    ASSERT_EQ(ended.status, 0) << ended.out << ended.err;
    const QJsonDocument report = QJsonDocument::fromJson(QByteArray::fromStdString(ended.out));
    ASSERT_TRUE(report.isObject()) << ended.out;
    EXPECT_EQ(report.object()["exit_status"].toInt(), 0);
    const std::map<std::string, std::vector<std::string>> modes = {{"north", {"normal"}},
                                                                   {"south", {"merge"}},
                                                                   {"east", {"normal", "normal"}},
                                                                   {"west", {"merge"}}};
    for (const auto& [name, expected] : modes) {
        SCOPED_TRACE(name);
        const QJsonObject d = databaseIn(report, name);
        EXPECT_EQ(d["outcome"].toString().toStdString(), "finished");
        std::vector<std::string> seen;
        for (const auto& step : d["steps"].toArray())
            seen.push_back(step.toObject()["mode"].toString().toStdString());
        EXPECT_EQ(seen, expected);
    }
    test_support::expectRows(oneByOne("A,X\n"), rows("north"), "north");
    test_support::expectRows(oneByOne("A,X\n", {kStoreWithX}), rows("south"), "south, merged");
    test_support::expectRows(oneByOne("old,new\nB,Y\nC,B\n"), rows("east"), "east, its own");
    test_support::expectRows(oneByOne("A,X\n", {kStoreWithX}), rows("west"), "west, merged");

    // The journal: the chain run, finished, and each store's run under it.
    const journal::Journal journal(journalFile());
    std::optional<journal::Run> chain;
    std::size_t under = 0;
    for (const journal::Run& r : journal.runs()) {
        if (r.kind == journal::RunKind::Chain) chain = r;
    }
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->state, journal::State::Finished);
    EXPECT_EQ(chain->unitsDone, 4u);
    for (const journal::Run& r : journal.runs()) {
        if (r.parentId != chain->id) continue;
        ++under;
        EXPECT_EQ(r.kind, journal::RunKind::Plan);
        EXPECT_EQ(r.state, journal::State::Finished);
    }
    EXPECT_EQ(under, 4u);
    const ProgramEnded listed = history({});
    EXPECT_THAT(listed.out, HasSubstr("多資料庫異動"));
    EXPECT_THAT(listed.out, HasSubstr("屬於：編號 " + std::to_string(chain->id)));

    // No database's password in the report, its errors, the journal or the history.
    for (const std::string& text :
         {ended.out, ended.err, tool_support::readFile(journalFile()), listed.out, listed.err})
        EXPECT_EQ(text.find(kSecret), std::string::npos);
}

// A merge password that never comes (standard input at its end) or is wrong refuses the chain
// before it begins, as it refuses one database: nothing changed anywhere, and no chain run is
// left behind for the history to list as half-done or for the same command to go on with.
TEST_F(ChainCommand, NoMergePasswordGivenLeavesNoRunBehind) {
    const struct {
        const char* name;
        std::string input;
        const char* said;
    } cases[] = {{"none given", "", "no password given"},
                 {"a wrong one", "not the password\n", "password Error!"}};
    store("north");
    store("south", {kStoreWithX});
    const std::string file = chainFile();
    const Snapshot north = rows("north");
    const Snapshot south = rows("south");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramEnded ended = batch({"--databases", file, "--merge", "A", "X"}, c.input);
        EXPECT_EQ(ended.status, 2) << ended.out << ended.err;
        EXPECT_THAT(ended.out, HasSubstr(c.said));
        EXPECT_EQ(rows("north"), north);
        EXPECT_EQ(rows("south"), south);
        const ProgramEnded unfinished = history({"--unfinished"});
        EXPECT_EQ(unfinished.status, 0) << unfinished.err;
        EXPECT_EQ(unfinished.out, "沒有未完成的異動。\n");
        EXPECT_TRUE(!std::filesystem::exists(journalFile()) ||
                    journal::Journal(journalFile()).runs().empty())
            << "a refused chain is no run";
    }
}

// A store that cannot be reached and one that refuses the request are left
// alone and reported; the others finish; the same command again leaves what
// finished alone and tries the rest.
TEST_F(ChainCommand, LeavesAStoreItCannotReachOrThatRefusesAndGoesOnWithTheOthers) {
    store("north");
    store("south");
    store("east", {"UPDATE B_GOODS SET PROVIDER_ID = 'Q' WHERE PROVIDER_ID = 'A'",
                   "UPDATE A_KEYED SET PROVIDER_ID = 'Q' WHERE PROVIDER_ID = 'A'",
                   "UPDATE PROVIDER SET PROVIDER_ID = 'Q' WHERE PROVIDER_ID = 'A'"});
    const std::string nowhere = m_files.file("NOWHERE.FDB");
    const std::string file = chainFile({}, {{"south", nowhere}});

    const ProgramEnded first = batch({"--databases", file, "--json", "A", "X"});
    EXPECT_EQ(first.status, 3) << first.out << first.err;
    const QJsonDocument report = QJsonDocument::fromJson(QByteArray::fromStdString(first.out));
    EXPECT_EQ(databaseIn(report, "north")["outcome"].toString().toStdString(), "finished");
    EXPECT_EQ(databaseIn(report, "south")["outcome"].toString().toStdString(), "unreachable");
    EXPECT_THAT(databaseIn(report, "south")["failure"].toString().toStdString(),
                HasSubstr("Unable to connect to the database"));
    EXPECT_EQ(databaseIn(report, "east")["outcome"].toString().toStdString(), "refused");
    EXPECT_THAT(databaseIn(report, "east")["failure"].toString().toStdString(),
                HasSubstr("no vendor has the old code \"A\""));
    const Snapshot northDone = rows("north");
    test_support::expectRows(oneByOne("A,X\n"), northDone, "north");

    // The store is back: the same command again runs it and leaves north alone.
    chainFile();
    const ProgramEnded second = batch({"--databases", file, "A", "X"});
    EXPECT_EQ(second.status, 3) << second.out << second.err;
    EXPECT_THAT(second.out, testing::ContainsRegex("north +- +skipped as already done"));
    EXPECT_THAT(second.out, testing::ContainsRegex("south +- +finished"));
    EXPECT_THAT(second.out, HasSubstr("Chain run "));
    EXPECT_EQ(rows("north"), northDone);
    test_support::expectRows(oneByOne("A,X\n"), rows("south"), "south, the second time");
}

// Ctrl-C or a polite kill before any store's first statement: every store is
// reported stopped with nothing sent (not unreachable, not refused, which
// would send the operator looking for a fault), and the same command again
// does the whole chain.
TEST_F(ChainCommand, AskedToEndBeforeAnyStatementEveryStoreIsStoppedWithNothingSent) {
    store("north");
    store("south");
    const std::string file = chainFile();
    const Snapshot before = rows("north");
    const ProgramEnded first =
        ProgramProcess({QUORLAN_BATCH, "--databases", file, "--json", "--jobs", "1", "A", "X"},
                       {"XDG_STATE_HOME=" + m_state.path(), "XDG_CONFIG_HOME=" + m_config.path()},
                       "")
            .signalledOnceCaught(SIGTERM);
    EXPECT_EQ(first.status, 3) << first.out << first.err;
    const QJsonDocument report = QJsonDocument::fromJson(QByteArray::fromStdString(first.out));
    for (const char* name : {"north", "south"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(databaseIn(report, name)["outcome"].toString().toStdString(), "stopped");
        EXPECT_EQ(databaseIn(report, name)["failure"].toString().toStdString(),
                  "the program was asked to end before anything was sent");
        EXPECT_EQ(rows(name), before);
    }

    const ProgramEnded second = batch({"--databases", file, "A", "X"});
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    for (const char* name : {"north", "south"})
        test_support::expectRows(oneByOne("A,X\n"), rows(name), name);
}

// Where the board says a store begins something, the process is asked to end,
// as SIGTERM would ask it between two of its statements: the next statement
// is the first of that something not sent.
std::FILE* askingToEndAt(const std::string& beginning) {
    static std::string awaited;
    awaited = ": " + beginning + "\n";
    cookie_io_functions_t io{};
    io.write = [](void*, const char* bytes, std::size_t size) -> ssize_t {
        if (std::string_view(bytes, size).find(awaited) != std::string_view::npos)
            db::requestTermination();
        return static_cast<ssize_t>(size);
    };
    std::FILE* file = ::fopencookie(nullptr, "w", io);
    std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// Asked to end once the stores are checked and before a preview sends its
// first statement there: each store is reported as one asked to end at its
// check is, not as a preview that failed for no reason at all. The request
// cannot be taken back in a process, so the chain runs in a child of its own.
TEST_F(ChainCommand, APreviewAskedToEndBeforeItsFirstStatementSaysSo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    store("north");
    store("south");
    const std::string file = chainFile();
    const auto chain = [&] {
        ::setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
        ::setenv("XDG_STATE_HOME", m_state.path().c_str(), 1);
        std::vector<std::string> words = {"quorlan-batch", "--databases", file, "--preview",
                                          "--jobs",        "1",           "A",  "X"};
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        const batch::Arguments args = batch::parse(static_cast<int>(argv.size()), argv.data());
        batch::ChainBoard board(askingToEndAt("previewing"), false, {"north", "south"});
        batch::ChainOutcome outcome;
        batch::runChain(
            args, batch::readChain(file, {}, true), [] { return std::string(); }, board, outcome);
        bool asSaid = true;
        for (const batch::DatabaseOutcome& o : outcome.databases)
            asSaid = asSaid && o.end == batch::DatabaseEnd::Stopped &&
                     o.failure == batch::kEndedBeforeAnyChange;
        std::cerr << batch::chainJsonReport(outcome) << std::flush;
        std::exit(asSaid && outcome.status == batch::kCouldNotStart ? 0 : 1);
    };
    EXPECT_EXIT(chain(), testing::ExitedWithCode(0), "");
}

// A section written twice (a store's block copied and its header left as it
// was) names no one store: read as one, its keys would mix the two blocks,
// one store's Database with the other's Mapping, so the file is refused and
// no store is touched.
TEST_F(ChainCommand, RefusesASectionWrittenTwice) {
    test_support::writeFile(m_files.file("east.csv"), "B,Y\nC,B\n");
    for (const std::string again : {"north", "NORTH"}) {
        SCOPED_TRACE(again);
        m_stores.clear();
        m_order.clear();
        store("north");
        store("south");
        store("east");
        const Snapshot north = rows("north");
        const Snapshot south = rows("south");
        const Snapshot east = rows("east");
        test_support::writeFile(
            m_files.file("chain.ini"),
            section("north", m_stores.at("north")->path()) +
                section("south", m_stores.at("south")->path()) +
                section(again, m_stores.at("east")->path(), "Mapping=east.csv\n"));
        const ProgramEnded ended = batch({"--databases", m_files.file("chain.ini"), "A", "X"});
        EXPECT_EQ(ended.status, 2) << ended.out << ended.err;
        EXPECT_THAT(ended.out + ended.err, HasSubstr("[north] is written more than once"));
        EXPECT_EQ(rows("north"), north);
        EXPECT_EQ(rows("south"), south);
        EXPECT_EQ(rows("east"), east);
    }
}

// Two sections that reach one database (the same file however it is
// spelled) would run the plan there twice: a swap done and then undone,
// both reported finished. Both are refused before anything is sent; the
// other stores run.
TEST_F(ChainCommand, RefusesTwoSectionsReachingOneDatabase) {
    store("north");
    store("south");
    test_support::writeFile(m_files.file("swap.csv"), "A,C\nC,A\n");
    const std::filesystem::path north(m_stores.at("north")->path());
    const std::string sameFile = (north.parent_path() / "." / north.filename()).string();
    test_support::writeFile(m_files.file("chain.ini"),
                            section("north", north.string()) + section("annex", sameFile) +
                                section("south", m_stores.at("south")->path()));
    const Snapshot before = rows("north");

    const ProgramEnded ended = batch({"--databases", m_files.file("chain.ini"), "--jobs", "1",
                                      "--json", "--mapping", m_files.file("swap.csv")});
    EXPECT_EQ(ended.status, 3) << ended.out << ended.err;
    const QJsonDocument report = QJsonDocument::fromJson(QByteArray::fromStdString(ended.out));
    for (const std::string name : {"north", "annex"}) {
        SCOPED_TRACE(name);
        const QJsonObject d = databaseIn(report, name);
        EXPECT_EQ(d["outcome"].toString().toStdString(), "refused");
        EXPECT_THAT(d["failure"].toString().toStdString(), HasSubstr("the same database as"));
        EXPECT_EQ(d["statements_sent"].toInt(), 0);
    }
    EXPECT_EQ(databaseIn(report, "south")["outcome"].toString().toStdString(), "finished");
    EXPECT_EQ(rows("north"), before);
    test_support::expectRows(oneByOne("A,C\nC,A\n"), rows("south"), "south");
}

// The same command again is the same file, however its path is spelled: a
// store the chain finished is left alone, not checked afresh (a swap would
// pass the check and be undone); and a store that left tables behind still
// makes the whole run's status 1 when it is skipped as done.
TEST_F(ChainCommand, TheSameCommandAgainRemembersWhatEachStoreDid) {
    test_support::writeFile(m_files.file("swap.csv"), "A,C\nC,A\n");
    const std::string nowhere = m_files.file("NOWHERE.FDB");
    const std::string spelledOtherwise = m_files.path() + "/./chain.ini";
    struct Case {
        std::string name;
        std::vector<std::string> request;
        std::string input;
        std::string mapping;
        std::string again;  // the file's path the second time
        int status;
        std::string said;  // north's line the second time
    };
    const std::vector<Case> cases = {
        {"a swap, the file spelled otherwise",
         {"--mapping", m_files.file("swap.csv")},
         "",
         "A,C\nC,A\n",
         spelledOtherwise,
         0,
         "north +- +skipped as already done\n"},
        {"a merge leaving tables behind",
         {"--merge", "A", "X"},
         std::string(kPassword) + "\n",
         "A,X\n",
         m_files.file("chain.ini"),
         1,
         "north +- +skipped as already done, left tables behind: A_KEYED\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir state;
        const auto run = [&](const std::string& file) {
            std::vector<std::string> argv = {QUORLAN_BATCH, "--databases", file};
            argv.insert(argv.end(), c.request.begin(), c.request.end());
            return ProgramProcess(
                       argv,
                       {"XDG_STATE_HOME=" + state.path(), "XDG_CONFIG_HOME=" + m_config.path()},
                       c.input)
                .wait();
        };
        m_stores.clear();
        m_order.clear();
        store("north", {kStoreWithX, "INSERT INTO A_KEYED VALUES ('x', 'X')"});
        store("south");
        const ProgramEnded first = run(chainFile({}, {{"south", nowhere}}));
        EXPECT_EQ(first.status, 3) << first.out << first.err;
        const Snapshot northDone = rows("north");
        test_support::expectRows(
            oneByOne(c.mapping, {kStoreWithX, "INSERT INTO A_KEYED VALUES ('x', 'X')"}), northDone,
            "north");

        chainFile();
        const ProgramEnded second = run(c.again);
        EXPECT_EQ(second.status, c.status) << second.out << second.err;
        EXPECT_THAT(second.out, testing::ContainsRegex(c.said));
        EXPECT_EQ(rows("north"), northDone);
        test_support::expectRows(oneByOne(c.mapping), rows("south"), "south");
    }
}

// Another program changing a store right now (here the window's update, begun by this test
// and not ended): the chain leaves that store alone and stops it, the others run; once the
// other has ended, the same command again runs it. Run beside it, its swap and the other's
// moves would each move rows the other is moving.
TEST_F(ChainCommand, AStoreAnotherProgramIsChangingIsLeftForTheSameCommandAgain) {
    test_support::writeFile(m_files.file("swap.csv"), "A,C\nC,A\n");
    store("north");
    store("south");
    const std::string file = chainFile();
    const Snapshot southBefore = rows("south");
    journal::Journal journal(journalFile());
    std::int64_t other = 0;
    {
        const auto south = m_stores.at("south")->open();
        other = journal.begin(vendor_code::journalDatabase(south->databaseIdentity()),
                              {"B", "Q", false, false, false});
    }

    const ProgramEnded first = batch({"--databases", file, "--mapping", m_files.file("swap.csv")});
    EXPECT_EQ(first.status, 3) << first.out << first.err;
    EXPECT_THAT(first.out,
                testing::ContainsRegex("south +- +stopped: another program is changing this "
                                       "database now: run " +
                                       std::to_string(other) + " \\(B -> Q"))
        << first.out;
    EXPECT_EQ(rows("south"), southBefore);
    const Snapshot northDone = rows("north");
    test_support::expectRows(oneByOne("A,C\nC,A\n"), northDone, "north");

    journal.finished(other, {});
    const ProgramEnded second = batch({"--databases", file, "--mapping", m_files.file("swap.csv")});
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(rows("north"), northDone);
    test_support::expectRows(oneByOne("A,C\nC,A\n"), rows("south"), "south");
}

// The preview of the same command again ends as that command would: a store skipped as done
// still left its tables behind, so the chain would end with status 1, not 0. And it says it
// shows what going on would do, not that the stopped chain goes on.
TEST_F(ChainCommand, APreviewOfTheSameCommandAgainCountsTheTablesADoneStoreLeftBehind) {
    store("north", {kStoreWithX, "INSERT INTO A_KEYED VALUES ('x', 'X')"});
    store("south");
    const std::string input = std::string(kPassword) + "\n";
    const ProgramEnded first =
        batch({"--databases", chainFile({}, {{"south", m_files.file("NOWHERE.FDB")}}), "--merge",
               "A", "X"},
              input);
    ASSERT_EQ(first.status, 3) << first.out << first.err;

    const std::string file = chainFile();
    const ProgramEnded preview = batch({"--databases", file, "--merge", "--preview", "A", "X"});
    const ProgramEnded again = batch({"--databases", file, "--merge", "A", "X"}, input);
    EXPECT_EQ(again.status, 1) << again.out << again.err;
    EXPECT_EQ(preview.status, again.status) << preview.out << preview.err;
    EXPECT_THAT(preview.out, testing::Not(HasSubstr("Every database would finish.")));
    // Nothing goes on in a preview: it shows what going on would do.
    EXPECT_THAT(preview.out, testing::Not(HasSubstr("goes on where it stopped")));
    EXPECT_THAT(preview.out,
                testing::ContainsRegex("Chain run [0-9]+ stopped earlier: this is what "
                                       "the same command again would do\\.\n"));
}

// The same sections named in another order are the same command: a store the chain finished is
// left alone when it runs again, not checked afresh (the swap would pass the check and be
// undone), and the store it could not reach is run.
TEST_F(ChainCommand, TheSameSectionsInAnotherOrderAreTheSameCommand) {
    test_support::writeFile(m_files.file("swap.csv"), "A,C\nC,A\n");
    store("north");
    store("south");
    const std::vector<std::string> request = {"--mapping", m_files.file("swap.csv")};
    std::vector<std::string> first = {"--databases",
                                      chainFile({}, {{"south", m_files.file("NOWHERE.FDB")}}),
                                      "--sections", "north,south"};
    first.insert(first.end(), request.begin(), request.end());
    const ProgramEnded stopped = batch(first);
    ASSERT_EQ(stopped.status, 3) << stopped.out << stopped.err;
    const Snapshot northDone = rows("north");
    test_support::expectRows(oneByOne("A,C\nC,A\n"), northDone, "north");

    std::vector<std::string> again = {"--databases", chainFile(), "--sections", "south,north"};
    again.insert(again.end(), request.begin(), request.end());
    const ProgramEnded ended = batch(again);
    expectOnlySouthSwappedNow(ended, northDone);
}

// A chain stopped before the chain was known by its sections in the file's order (the order
// --sections named them in) is the same command still: the journal an older version left is
// gone on with, not a new chain begun that checks afresh a store it finished, whose swap would
// pass and be undone.
TEST_F(ChainCommand, AChainKnownByTheOrderItsSectionsWereNamedInIsGoneOn) {
    test_support::writeFile(m_files.file("swap.csv"), "A,C\nC,A\n");
    store("north");
    store("south");
    std::vector<std::string> command = {"--databases", m_files.file("chain.ini"),
                                        "--sections",  "south,north",
                                        "--mapping",   m_files.file("swap.csv")};
    chainFile({}, {{"south", m_files.file("NOWHERE.FDB")}});
    const ProgramEnded stopped = batch(command);
    ASSERT_EQ(stopped.status, 3) << stopped.out << stopped.err;
    const Snapshot northDone = rows("north");
    test_support::expectRows(oneByOne("A,C\nC,A\n"), northDone, "north");

    // The record as the older version keyed it.
    const std::string file = std::filesystem::weakly_canonical(m_files.file("chain.ini")).string();
    batch::Arguments args;
    const std::string plan = batch::planKey(vendor_code::parseMapping("A,C\nC,A\n", false), args);
    const std::string now = batch::chainKey(file, {"north", "south"}, {plan, plan});
    const std::string older = batch::chainKey(file, {"south", "north"}, {plan, plan});
    sqlite3* db = nullptr;
    ASSERT_EQ(::sqlite3_open(journalFile().c_str(), &db), SQLITE_OK);
    const std::string rekey = "UPDATE runs SET plan_key = '" + older +
                              "' WHERE kind = 'chain' AND plan_key = '" + now + "'";
    EXPECT_EQ(::sqlite3_exec(db, rekey.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    const int rekeyed = ::sqlite3_changes(db);
    ::sqlite3_close(db);
    ASSERT_EQ(rekeyed, 1) << "the chain is not keyed as this test takes it";

    chainFile();
    const ProgramEnded ended = batch(command);
    expectOnlySouthSwappedNow(ended, northDone);
}

// A store tried alone first (--sections north) stops part way, at a
// trigger refusing its vendors' changes; once the trigger is gone the whole
// chain's command goes on with that stopped run and finishes it, a store
// unreachable meanwhile. Running that command again, the store is done under
// this chain although its run began under the first: checked afresh, the
// swap would pass and be undone.
TEST_F(ChainCommand, AStoreFinishedUnderTheChainThatWentOnWithItIsDoneThere) {
    store("north", {"CREATE EXCEPTION E_HELD 'held'",
                    "CREATE TRIGGER T_HELD FOR PROVIDER BEFORE UPDATE AS BEGIN EXCEPTION E_HELD; "
                    "END"});
    store("south");
    test_support::writeFile(m_files.file("swap.csv"), "A,C\nC,A\n");
    const std::string file = chainFile({}, {{"south", m_files.file("NOWHERE.FDB")}});
    const std::vector<std::string> command = {"--databases", file, "--mapping",
                                              m_files.file("swap.csv")};
    std::vector<std::string> alone = command;
    alone.insert(alone.end(), {"--sections", "north"});

    const ProgramEnded tried = batch(alone);
    ASSERT_EQ(tried.status, 3) << tried.out << tried.err;
    test_support::attachAsSysdba(m_stores.at("north")->path())
        ->executeImmediate("DROP TRIGGER T_HELD");

    const ProgramEnded first = batch(command);
    EXPECT_EQ(first.status, 3) << first.out << first.err;
    EXPECT_THAT(first.out, testing::ContainsRegex("north +- +finished"));
    const Snapshot northDone = rows("north");
    test_support::expectRows(oneByOne("A,C\nC,A\n"), northDone, "north");

    chainFile();
    const ProgramEnded second = batch(command);
    expectOnlySouthSwappedNow(second, northDone);
}

// The other way round: a store the chain could not reach is finished by the
// same command on its section alone; the whole chain's command again finds it
// done (checked afresh, the swap would pass and be undone) and, every store
// done, ends the chain it had left stopped.
TEST_F(ChainCommand, AStoreFinishedSinceTheChainBeganIsDoneThere) {
    store("north");
    store("south");
    test_support::writeFile(m_files.file("swap.csv"), "A,C\nC,A\n");
    const std::string file = chainFile({}, {{"south", m_files.file("NOWHERE.FDB")}});
    const std::vector<std::string> command = {"--databases", file, "--mapping",
                                              m_files.file("swap.csv")};
    const ProgramEnded first = batch(command);
    ASSERT_EQ(first.status, 3) << first.out << first.err;

    chainFile();
    std::vector<std::string> alone = command;
    alone.insert(alone.end(), {"--sections", "south"});
    const ProgramEnded south = batch(alone);
    ASSERT_EQ(south.status, 0) << south.out << south.err;
    const Snapshot southDone = rows("south");
    test_support::expectRows(oneByOne("A,C\nC,A\n"), southDone, "south");

    const ProgramEnded again = batch(command);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_THAT(again.out, testing::ContainsRegex("north +- +skipped as already done"));
    EXPECT_THAT(again.out, testing::ContainsRegex("south +- +skipped as already done"));
    EXPECT_EQ(rows("south"), southDone);
    test_support::expectRows(oneByOne("A,C\nC,A\n"), rows("north"), "north");

    std::vector<journal::State> chains;
    for (const journal::Run& r : journal::Journal(journalFile()).runs()) {
        if (r.kind == journal::RunKind::Chain) chains.push_back(r.state);
    }
    EXPECT_EQ(chains,
              (std::vector<journal::State>{journal::State::Finished, journal::State::Finished}));
}

// A store stopped under the same command on its section alone, unreachable
// when the whole chain's command began, and then finished alone: its run began
// before the chain and is no child of it, yet it finished while the chain was
// stopped. The whole chain's command again finds it done; checked afresh, the
// swap would pass and be undone.
TEST_F(ChainCommand, AStoreBegunBeforeTheChainAndFinishedWhileItWasStoppedIsDoneThere) {
    store("north", {"CREATE EXCEPTION E_HELD 'held'",
                    "CREATE TRIGGER T_HELD FOR PROVIDER BEFORE UPDATE AS BEGIN EXCEPTION E_HELD; "
                    "END"});
    store("south");
    test_support::writeFile(m_files.file("swap.csv"), "A,C\nC,A\n");
    const std::string file = chainFile();
    const std::vector<std::string> command = {"--databases", file, "--mapping",
                                              m_files.file("swap.csv")};
    std::vector<std::string> alone = command;
    alone.insert(alone.end(), {"--sections", "north"});

    const ProgramEnded tried = batch(alone);
    ASSERT_EQ(tried.status, 3) << tried.out << tried.err;
    test_support::attachAsSysdba(m_stores.at("north")->path())
        ->executeImmediate("DROP TRIGGER T_HELD");

    chainFile({}, {{"north", m_files.file("NOWHERE.FDB")}});
    const ProgramEnded first = batch(command);
    ASSERT_EQ(first.status, 3) << first.out << first.err;

    chainFile();
    const ProgramEnded north = batch(alone);
    ASSERT_EQ(north.status, 0) << north.out << north.err;
    const Snapshot northDone = rows("north");
    test_support::expectRows(oneByOne("A,C\nC,A\n"), northDone, "north");

    const ProgramEnded again = batch(command);
    expectOnlySouthSwappedNow(again, northDone);
}
// On a terminal the stores at work have a line each and the total a line of
// its own, redrawn in place; each store's end stays on the screen.
TEST_F(ChainCommand, OnATerminalALinePerStoreAtWorkAndATotal) {
    store("north");
    store("south");
    const std::string file = chainFile();
    ProgramProcess running(
        {QUORLAN_BATCH, "--databases", file, "A", "X"},
        {"XDG_STATE_HOME=" + m_state.path(), "XDG_CONFIG_HOME=" + m_config.path()},
        ProgramProcess::InATerminal{});
    const ProgramEnded ended = running.wait();
    EXPECT_EQ(ended.status, 0) << ended.out;
    EXPECT_THAT(ended.out, HasSubstr("north: finished"));
    EXPECT_THAT(ended.out, HasSubstr("south: finished"));
    EXPECT_THAT(ended.out, testing::ContainsRegex("(north|south) +checking"));
    EXPECT_THAT(ended.out, HasSubstr("Total: 2/2 databases done, 0 at work"));
    // Moved up and wiped, not written below one another.
    EXPECT_THAT(ended.out, HasSubstr("\x1b[1A\r\x1b[2K"));
}

// A preview checks every store and previews its plan there as a preview of
// that store alone would, in a transaction of its own rolled back: each
// store's own verdict and rows, nothing changed, no journal made.
TEST_F(ChainCommand, APreviewPreviewsEveryStoreAndChangesNothing) {
    store("north");
    // X is a vendor there, and A_KEYED's unique codes hold X already.
    store("south", {kStoreWithX, "INSERT INTO A_KEYED VALUES ('x', 'X')"});
    const std::string file = chainFile();
    const Snapshot north = rows("north");
    const Snapshot south = rows("south");

    // Without --merge the store where X is a vendor is refused.
    const ProgramEnded plain = batch({"--databases", file, "--preview", "A", "X"});
    EXPECT_EQ(plain.status, 1) << plain.out << plain.err;
    // A_KEYED, B_GOODS and PROVIDER each have one row of A.
    EXPECT_THAT(plain.out, testing::ContainsRegex("north +3 +The real run would finish\\."));
    EXPECT_THAT(plain.out, testing::ContainsRegex("south +- +refused: The mapping merges"));
    EXPECT_THAT(plain.out, HasSubstr("1. A -> X  rename"));

    // With it the merge there is previewed too: A_KEYED's statement collides
    // and the table is passed over; B_GOODS's row moves (PROVIDER keeps both
    // vendors in a merge).
    const ProgramEnded merged =
        batch({"--databases", file, "--preview", "--merge", "--json", "A", "X"});
    EXPECT_EQ(merged.status, 1) << merged.out << merged.err;
    const QJsonDocument report = QJsonDocument::fromJson(QByteArray::fromStdString(merged.out));
    const QJsonObject n = databaseIn(report, "north");
    EXPECT_EQ(n["outcome"].toString(), "checked");
    EXPECT_EQ(n["verdict"].toString(), "The real run would finish.");
    EXPECT_EQ(n["rows_changed"].toInt(), 3);
    const QJsonObject s = databaseIn(report, "south");
    EXPECT_EQ(s["verdict"].toString(), "The real run would finish and leave tables behind.");
    EXPECT_EQ(s["rows_changed"].toInt(), 1) << merged.out;
    EXPECT_EQ(s["steps"].toArray()[0].toObject()["mode"].toString(), "merge");

    // Only the stores that would finish: every one would.
    const ProgramEnded one =
        batch({"--databases", file, "--sections", "north", "--preview", "A", "X"});
    EXPECT_EQ(one.status, 0) << one.out << one.err;
    EXPECT_THAT(one.out, HasSubstr("Every database would finish."));

    EXPECT_EQ(rows("north"), north);
    EXPECT_EQ(rows("south"), south);
    EXPECT_FALSE(std::filesystem::exists(journalFile())) << "a preview makes no journal";
}

// A preview only reads the journal: one an older version wrote stays one that
// version reads, and an empty file stays empty.
TEST_F(ChainCommand, APreviewLeavesAnOlderOrEmptyJournalAsItFoundIt) {
    store("north");
    store("south");
    const std::string file = chainFile();
    std::filesystem::create_directories(m_state.path() + "/quorlan");
    sqlite3* db = nullptr;
    ASSERT_EQ(::sqlite3_open(journalFile().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(::sqlite3_exec(db, test_support::kFirstFormatJournal, nullptr, nullptr, nullptr),
              SQLITE_OK)
        << ::sqlite3_errmsg(db);
    ::sqlite3_close(db);
    const std::string older = tool_support::readFile(journalFile());

    const ProgramEnded first = batch({"--databases", file, "--preview", "A", "Q"});
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_TRUE(tool_support::readFile(journalFile()) == older);

    tool_support::writeFile(journalFile(), "");
    const ProgramEnded empty = batch({"--databases", file, "--preview", "A", "Q"});
    EXPECT_EQ(empty.status, 0) << empty.out << empty.err;
    EXPECT_EQ(std::filesystem::file_size(journalFile()), 0u);
}

// After a stop in the middle of moving a table's codes straight, a preview
// cannot count that table's rows (its own report says so): the store's rows
// in the chain's table are then not known, rather than the other tables' sum.
TEST_F(ChainCommand, APreviewAfterAStopDoesNotCountTheRowsItCannotTell) {
    store("north",
          {"CREATE TABLE Z_KEYED (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID "
           "VARCHAR(10) UNIQUE)",
           "INSERT INTO Z_KEYED VALUES ('a', 'A')", "INSERT INTO Z_KEYED VALUES ('q', 'Q')",
           "CREATE TABLE Z_MORE (K VARCHAR(5) NOT NULL PRIMARY KEY, PROVIDER_ID "
           "VARCHAR(10))",
           "INSERT INTO Z_MORE VALUES ('a', 'A')"});
    const std::string file = chainFile();
    const ProgramEnded stopped = batch({"--databases", file, "A", "Q"});
    ASSERT_EQ(stopped.status, 3) << stopped.out << stopped.err;
    test_support::attachAsSysdba(m_stores.at("north")->path())
        ->executeImmediate("DELETE FROM Z_KEYED WHERE K = 'q'");

    const ProgramEnded previewed = batch({"--databases", file, "--preview", "--json", "A", "Q"});
    ASSERT_EQ(previewed.status, 0) << previewed.out << previewed.err;
    const QJsonDocument report = QJsonDocument::fromJson(QByteArray::fromStdString(previewed.out));
    const QJsonObject north = databaseIn(report, "north");
    EXPECT_EQ(north["verdict"].toString(), "The real run would finish.");
    EXPECT_TRUE(north["rows_changed"].isNull()) << previewed.out;
    const ProgramEnded text = batch({"--databases", file, "--preview", "A", "Q"});
    EXPECT_THAT(text.out, testing::ContainsRegex("north +- +going on with its stopped run"))
        << text.out;

    // The real run moves both tables' rows, where the sum of the counted ones would say one.
    const ProgramEnded again = batch({"--databases", file, "A", "Q"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    auto onQ = [&](const std::string& table) {
        return test_support::attachAsSysdba(m_stores.at("north")->path())
            ->query("SELECT COUNT(*) FROM " + table + " WHERE PROVIDER_ID = 'Q'")
            .data.at(0)
            .at(0)
            .value_or("-");
    };
    EXPECT_EQ(onQ("Z_KEYED"), "1");
    EXPECT_EQ(onQ("Z_MORE"), "1");
}

// Many stores at once on a few threads: under the sanitizers' eyes the
// loaded driver, the client library and the journal are shared by every
// thread, each store on its own connection.
TEST_F(ChainCommand, ManyStoresAtOnceEachAsOneByOne) {
    constexpr int kStores = 8;
    for (int i = 0; i < kStores; ++i) store("store" + std::to_string(i));
    const std::string file = chainFile();
    const ProgramEnded ended = batch(
        {"--databases", file, "--jobs", "8", "--account-attribution", "--center-vendor", "A", "X"});
    ASSERT_EQ(ended.status, 0) << ended.out << ended.err;
    const Snapshot expected = oneByOne("A,X\n", {}, true);
    for (int i = 0; i < kStores; ++i)
        test_support::expectRows(expected, rows("store" + std::to_string(i)),
                                 "store" + std::to_string(i));
}

}  // namespace
