#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "journal/Journal.h"
#include "programs/support/FileText.h"
#include "tests/support/FirstFormatJournal.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestDatabase.h"

using journal::Database;
using journal::Journal;
using journal::Place;
using journal::Request;
using journal::RunKind;
using journal::State;
using journal::Unusable;
using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

namespace {

// Shares its first and third fields with kOtherShop and differs in the second and fourth, so runs
// on both can sit in one journal and still be told apart.
const Database kShop = {"127.0.0.1", "7", "2026-01-02 03:04:05", "127.0.0.1:/data/shop.fdb"};
const Database kOtherShop = {"127.0.0.1", "9", "2026-01-02 03:04:05", "127.0.0.1:/data/b.fdb"};

// The folders in this path are not made here. Opening a Journal makes them; a test that writes the
// file by other means has to create them first.
std::string journalIn(const test_support::TempDir& dir) {
    return dir.file("state/quorlan/journal.sqlite");
}

// A child process that runs `work` on its own journal and never returns to the test.
pid_t child(const std::function<void()>& work) {
    // The work must open its Journal after the fork, because an SQLite connection may not be
    // carried into a child process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // An exception must not unwind into the copy of the test runner the child inherited.
        // Leaving through _exit also skips static destructors and keeps the child from flushing
        // output buffers copied from the parent.
        try {
            work();
        } catch (...) {
        }
        ::_exit(0);
    }
    return pid;
}

// SIGKILL cannot be caught, so no destructor gets to close the journal or write an end for the
// run. Waiting for the child matters: until it is reaped its pid still exists, and a look at the
// journal before that could come too early.
void killAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Eight bytes are far below PIPE_BUF, so the pipe takes an id in one piece. The result is kept in
// an unused variable just to quiet the compiler's warning about an ignored return value.
void writeId(int fd, std::int64_t id) {
    [[maybe_unused]] const ssize_t n = ::write(fd, &id, sizeof id);
}

// Every id a child wrote before the pipe's write end closed (a partly written one is dropped).
std::vector<std::int64_t> idsFrom(int fd) {
    std::vector<std::int64_t> ids;
    std::string bytes;
    char buffer[4096];
    // Read returns 0 once no process holds the write end any more. The caller therefore has to
    // close its own copy and end the child first, or this loop would block.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    // With 20 bytes received, ids are taken at 0 and 8; at 16 the test 16 + 8 <= 20 fails, so the
    // last four bytes are left out.
    for (std::size_t at = 0; at + sizeof(std::int64_t) <= bytes.size();
         at += sizeof(std::int64_t)) {
        std::int64_t id = 0;
        // Copied rather than cast, since the string's bytes need not be aligned for a 64-bit
        // integer.
        std::memcpy(&id, bytes.data() + at, sizeof id);
        ids.push_back(id);
    }
    return ids;
}

// Looks up the effective user id in the password database instead of trusting an environment
// variable. An account without an entry there, as can happen in a container, is named by its
// number.
std::string loginName() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw != nullptr ? pw->pw_name : std::to_string(::geteuid());
}

std::string hostName() {
    // The array starts zeroed and its last byte is never offered to gethostname, so even a name
    // cut short ends in a null.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// Compares field by field so that a failure names the field. The database's name is checked apart
// from sameAs, because two databases that differ in name alone still count as the same one.
void expectSame(const journal::Run& a, const journal::Run& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_TRUE(a.database.sameAs(b.database));
    EXPECT_EQ(a.database.name, b.database.name);
    EXPECT_EQ(a.request.oldCode, b.request.oldCode);
    EXPECT_EQ(a.request.newCode, b.request.newCode);
    EXPECT_EQ(a.request.merge, b.request.merge);
    EXPECT_EQ(a.request.accountAttribution, b.request.accountAttribution);
    EXPECT_EQ(a.request.centerVendor, b.request.centerVendor);
    EXPECT_EQ(a.user, b.user);
    EXPECT_EQ(a.host, b.host);
    EXPECT_EQ(a.startedAt, b.startedAt);
    EXPECT_EQ(a.endedAt, b.endedAt);
    EXPECT_EQ(a.attempts, b.attempts);
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.place.pass, b.place.pass);
    EXPECT_EQ(a.place.table, b.place.table);
    EXPECT_EQ(a.place.column, b.place.column);
    EXPECT_EQ(a.failure, b.failure);
    EXPECT_EQ(a.passedOver, b.passedOver);
    EXPECT_EQ(a.inProgress, b.inProgress);
}

// Changes a file through a plain connection, past the Journal class. SQLite creates a missing file
// but not a missing folder. A failed ASSERT here returns from this helper, not from the test that
// called it.
void execute(const std::string& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(::sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(::sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    ::sqlite3_close(db);
}

// The first column of the first row `sql` reads from `file`, or what kept it from being read.
std::string text(const std::string& file, const char* sql) {
    sqlite3* db = nullptr;
    std::string verdict = "cannot open";
    if (::sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (::sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK &&
            ::sqlite3_step(s) == SQLITE_ROW)
            verdict = reinterpret_cast<const char*>(::sqlite3_column_text(s, 0));
        else
            verdict = ::sqlite3_errmsg(db);
        ::sqlite3_finalize(s);
    }
    ::sqlite3_close(db);
    return verdict;
}

std::string quickCheck(const std::string& file) { return text(file, "PRAGMA quick_check"); }

// The first version's tables, as its files hold them.
const char* const kVersionOneSchema = test_support::kFirstFormatJournal;

// A run as the first version's begin() and ends wrote it, on kShop, by a process long gone.
std::string versionOneRun(const std::string& codes, const std::string& state, int attempts,
                          const std::string& place, const std::string& failure) {
    return "INSERT INTO runs (server, file_id, created, database_name, old_code, new_code, merge, "
           "account_attribution, center_vendor, user_name, host, started_at, ended_at, "
           "attempts, state, pass, table_name, column_name, failure, pid, process_started, "
           "boot_id) VALUES ('127.0.0.1', '7', '2026-01-02 03:04:05', "
           "'127.0.0.1:/data/shop.fdb', " +
           codes + ", 'op', '" + hostName() + "', '2026-03-04 05:06:07', '" +
           (state == "running" ? "" : "2026-03-04 05:07:00") + "', " + std::to_string(attempts) +
           ", '" + state + "', " + place + ", '" + failure + "', 1, 'not pid 1', 'no boot');";
}

// A journal of the first version with three runs: a merge finished at its second attempt with
// tables passed over (1), an update that failed at STOCK (2), and one whose process was killed
// in the account pass (3).
void makeVersionOneJournal(const std::string& file) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    execute(file, "PRAGMA journal_mode = WAL");
    const std::string all =
        std::string("BEGIN IMMEDIATE;") + kVersionOneSchema +
        versionOneRun("'A01', 'B01', 1, 0, 0", "finished", 2, "'rename', 'T9', 'PROVIDER_ID'", "") +
        "INSERT INTO passed_over VALUES (1, 1, 'SALE'), (1, 2, 'STOCK');" +
        versionOneRun("'C01', 'D01', 0, 1, 0", "failed", 1, "'rename', 'STOCK', 'PROVIDER_ID'",
                      "lock conflict") +
        versionOneRun("'E01 ', 'F01', 0, 1, 1", "running", 1,
                      "'account-attribution', 'UPAY_SUB', 'PROVIDER_IDAC'", "") +
        "COMMIT;";
    execute(file, all.c_str());
}

std::int64_t scalar(const std::string& file, const char* sql) {
    sqlite3* db = nullptr;
    std::int64_t value = -1;
    if (::sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (::sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK &&
            ::sqlite3_step(s) == SQLITE_ROW)
            value = ::sqlite3_column_int64(s, 0);
        ::sqlite3_finalize(s);
    }
    ::sqlite3_close(db);
    return value;
}

const Request kPlanSummary = {"", "", true, true, false};
// A chain's own record is on the definition file, not on any of its databases.
const Database kChainFile = {"", "chain /srv/shops.ini", "", "/srv/shops.ini"};

std::int64_t beginPlanOn(Journal& j, const Database& database, const std::string& key) {
    return j.beginPlan(database, kPlanSummary, RunKind::Plan, "mapping /srv/map.csv (3 pairs)", key,
                       "plan of " + key, 6);
}

}  // namespace

// Keeps a model of the run in expected and, after a step, changes just the fields that step should
// touch. Comparing the whole run each time also catches a step that alters something else.
TEST(JournalRecord, ReadsBackWhatEachStepWrote) {
    test_support::TempDir dir;
    const std::string file = journalIn(dir);
    // The old code ends in a blank, which has to come back as it was given: the journal may not
    // trim what it stores.
    const Request request = {"D004 ", "Z004", true, true, false};
    journal::Run expected;
    {
        Journal j(file);
        expected.id = j.begin(kShop, request);
        expected.database = kShop;
        expected.request = request;
        expected.user = loginName();
        expected.host = hostName();
        expected.inProgress = true;
        journal::Run got = *j.run(expected.id);
        EXPECT_THAT(got.startedAt,
                    testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
        // The start time cannot be known beforehand, so its form is checked and its value taken
        // over. Later comparisons then demand that it stays the same, through a second attempt
        // too.
        expected.startedAt = got.startedAt;
        expectSame(got, expected);
        EXPECT_FALSE(got.unfinished()) << "a run of this very process is nobody's to finish";

        // The first place of a run is always written.
        j.reached(expected.id, {"rename", "STOCK", "PROVIDER_ID"});
        expected.place = {"rename", "STOCK", "PROVIDER_ID"};
        expectSame(*j.run(expected.id), expected);

        // The place handed to stopped replaces the last one told to reached: SALE is on record
        // afterwards, not STOCK.
        j.stopped(expected.id, State::Failed, {"rename", "SALE", "PROVIDER_ID"}, "lock conflict");
        got = *j.run(expected.id);
        EXPECT_FALSE(got.endedAt.empty());
        expected.endedAt = got.endedAt;
        expected.state = State::Failed;
        expected.place = {"rename", "SALE", "PROVIDER_ID"};
        expected.failure = "lock conflict";
        expected.inProgress = false;
        expectSame(got, expected);
        EXPECT_TRUE(got.unfinished());

        // A new attempt keeps the run's id, start time and place, so SALE is still on record. It
        // raises the count to 2, clears the end time and the failure, and makes the run count as
        // in progress again.
        j.beginAttempt(expected.id);
        expected.attempts = 2;
        expected.state = State::Running;
        expected.endedAt.clear();
        expected.failure.clear();
        expected.inProgress = true;
        expectSame(*j.run(expected.id), expected);

        // Finishing takes a list of table names, and they must come back in the same order and
        // with non-ASCII text intact.
        j.finished(expected.id, {"SALE", "庫存"});
        got = *j.run(expected.id);
        expected.endedAt = got.endedAt;
        expected.state = State::Finished;
        expected.passedOver = {"SALE", "庫存"};
        expected.inProgress = false;
        expectSame(got, expected);
        EXPECT_FALSE(got.unfinished());
    }
    // What a later program reads is what reached the file.
    Journal reopened(file);
    expectSame(*reopened.run(expected.id), expected);
    // An id that was never handed out gives an empty optional, not an exception.
    EXPECT_FALSE(reopened.run(expected.id + 1).has_value());
}

// A run ended by the tool before it sent any UPDATE left nothing half-done; one killed outright
// (still Running) may have done a statement before its first place reached the file.
TEST(JournalRecord, OnlyARunThatMayHaveChangedSomethingIsUnfinished) {
    test_support::TempDir dir;
    Journal j(journalIn(dir));
    struct Case {
        const char* name;
        State state;
        Place place;
        bool unfinished;
    };
    // The three states appear once with an empty place and once with a filled one, and the answer
    // follows the place alone.
    const Case cases[] = {
        {"failed before any UPDATE", State::Failed, {}, false},
        {"connection lost before any UPDATE", State::ConnectionLost, {}, false},
        {"terminated before any UPDATE", State::Terminated, {}, false},
        {"failed at an UPDATE", State::Failed, {"rename", "SALE", "PROVIDER_ID"}, true},
        {"connection lost at an UPDATE",
         State::ConnectionLost,
         {"rename", "SALE", "PROVIDER_ID"},
         true},
        {"terminated after an UPDATE", State::Terminated, {"rename", "SALE", "PROVIDER_ID"}, true},
    };
    for (const Case& c : cases) {
        const std::int64_t id = j.begin(kShop, {"A", "B", false, false, false});
        // No place was told through reached beforehand, so what stopped is given is all the run
        // has to go by.
        j.stopped(id, c.state, c.place, "why");
        EXPECT_EQ(j.run(id)->unfinished(), c.unfinished) << c.name;
    }
}

TEST(JournalRecord, AbandonsOnlyAnUnfinishedRun) {
    test_support::TempDir dir;
    Journal j(journalIn(dir));
    const std::int64_t stopped = j.begin(kShop, {"A", "B", false, false, false});
    j.stopped(stopped, State::Terminated, {"rename", "STOCK", "PROVIDER_ID"}, "");
    const std::int64_t finished = j.begin(kShop, {"C", "D", false, false, false});
    j.finished(finished, {});
    const std::int64_t running = j.begin(kShop, {"E", "F", false, false, false});
    const std::int64_t beforeAny = j.begin(kShop, {"G", "H", false, false, false});
    j.stopped(beforeAny, State::Failed, {}, "connection refused");

    j.abandon(stopped);
    const journal::Run closed = *j.run(stopped);
    EXPECT_EQ(closed.state, State::Abandoned);
    EXPECT_EQ(closed.place.table, "STOCK") << "where it stopped stays on record";
    EXPECT_FALSE(closed.unfinished());

    struct Case {
        const char* name;
        std::int64_t id;
        const char* says;
    };
    const Case refused[] = {
        {"already abandoned", stopped, "已經放棄"},
        {"finished", finished, "已經完成"},
        {"running in this process", running, "正在進行中"},
        {"ended before its first statement", beforeAny, "第一個敘述之前"},
        {"no such run", beforeAny + 1, "沒有編號"},
    };
    for (const Case& c : refused) {
        try {
            j.abandon(c.id);
            ADD_FAILURE() << c.name << ": abandoned";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.says)) << c.name;
        }
    }
    EXPECT_EQ(j.run(finished)->state, State::Finished);
    EXPECT_EQ(j.run(running)->state, State::Running);
    EXPECT_EQ(j.run(beforeAny)->state, State::Failed);
}

// A run killed mid-way stays Running; a finish taken up by another program keeps it Running.
// An abandon that read it before the finish began and closes it after must not close the
// finish under way: the operator would put by hand right what the finish is putting right.
TEST(JournalRecord, AbandonNeverClosesARunAnotherProgramJustTookUp) {
    test_support::TempDir dir;
    const std::string file = journalIn(dir);
    Journal j(file);
    const std::int64_t killed = j.begin(kShop, {"A", "B", false, false, false});
    j.reached(killed, {"rename", "STOCK", "PROVIDER_ID"});
    // Begun here, so its process is alive: the process a finish elsewhere would record.
    const std::int64_t alive = j.begin(kOtherShop, {"C", "D", false, false, false});
    sqlite3* other = nullptr;
    ASSERT_EQ(::sqlite3_open(file.c_str(), &other), SQLITE_OK);
    auto exec = [other](const std::string& sql) {
        return ::sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr);
    };
    ASSERT_EQ(exec("UPDATE runs SET process_started = 'gone' WHERE id = " + std::to_string(killed)),
              SQLITE_OK);
    ASSERT_TRUE(j.run(killed)->unfinished());

    // The finish holds the write lock while it reads and takes up the run, as beginAttempt does.
    Journal closing(file);
    ASSERT_EQ(exec("BEGIN IMMEDIATE"), SQLITE_OK);
    std::optional<std::string> refused;
    std::thread abandoning([&] {
        try {
            closing.abandon(killed);
        } catch (const std::runtime_error& e) {
            refused = e.what();
        }
    });
    std::this_thread::sleep_for(300ms);
    const std::string a = std::to_string(alive);
    ASSERT_EQ(exec("UPDATE runs SET state = 'running', attempts = attempts + 1, "
                   "pid = (SELECT pid FROM runs WHERE id = " +
                   a +
                   "), "
                   "process_started = (SELECT process_started FROM runs WHERE id = " +
                   a +
                   "), "
                   "boot_id = (SELECT boot_id FROM runs WHERE id = " +
                   a + ") WHERE id = " + std::to_string(killed)),
              SQLITE_OK);
    ASSERT_EQ(exec("COMMIT"), SQLITE_OK);
    abandoning.join();
    ::sqlite3_close(other);

    const journal::Run taken = *j.run(killed);
    EXPECT_EQ(taken.state, State::Running) << "the finish under way was closed";
    EXPECT_TRUE(taken.inProgress);
    EXPECT_TRUE(refused.has_value()) << "the abandon said it closed the run";
}

// A finish that stops before its first statement changed nothing: what the run left half-done is
// what the earlier attempt left, and the run is still to be finished (or abandoned).
TEST(JournalRecord, AFinishStoppedBeforeItsFirstStatementLeavesTheRunHalfDone) {
    test_support::TempDir dir;
    Journal j(journalIn(dir));
    struct Case {
        const char* name;
        State state;
        const char* failure;
    };
    const Case cases[] = {
        {"failed", State::Failed, "lock conflict on no wait transaction"},
        {"connection lost", State::ConnectionLost, "connection lost to database"},
        {"terminated", State::Terminated, ""},
    };
    for (const Case& c : cases) {
        const std::int64_t id = j.begin(kShop, {"A", "B", false, true, false});
        j.reached(id, {"rename", "GOODS", "PROVIDER_ID"});
        j.stopped(id, State::Failed, {"rename", "SALE_SUMMARY", "PROVIDER_ID"}, "read-only view");
        j.beginAttempt(id);
        j.stopped(id, c.state, {}, c.failure);

        const journal::Run run = *j.run(id);
        EXPECT_EQ(run.state, c.state) << c.name;
        EXPECT_EQ(run.failure, c.failure) << c.name;
        EXPECT_EQ(run.attempts, 2) << c.name;
        EXPECT_TRUE(run.unfinished()) << c.name;
        EXPECT_EQ(run.place.table, "SALE_SUMMARY") << c.name;
        EXPECT_THAT(journal::halfDoneText(run), Not(HasSubstr("沒有任何改變"))) << c.name;
        const std::optional<journal::Run> offered = j.unfinishedOn(kShop);
        EXPECT_TRUE(offered && offered->id == id) << c.name << ": not offered for finishing";
        EXPECT_NO_THROW(j.abandon(id)) << c.name;
    }
}

// A run killed outright right after its first UPDATE returned, before that place reached the
// file, has changed its first table all the same. A finish of it that stops before its own first
// statement must leave it just as half-done: offered again, and abandoned with a warning to look.
TEST(JournalRecord, AFinishStoppedBeforeItsFirstStatementKeepsAKilledRunHalfDone) {
    test_support::TempDir dir;
    const std::string file = journalIn(dir);
    struct Case {
        const char* name;
        State state;
        const char* failure;
    };
    const Case cases[] = {
        {"failed", State::Failed, "lock conflict on no wait transaction"},
        {"connection lost", State::ConnectionLost, "connection lost to database"},
        {"terminated", State::Terminated, ""},
    };
    // Each case's run, begun and killed with its process before any place. (Forked with no
    // journal open here: a child must not inherit an open SQLite connection.)
    int ids[2];
    ASSERT_EQ(::pipe(ids), 0);
    const pid_t pid = child([&] {
        Journal own(file);
        for (std::size_t i = 0; i < std::size(cases); ++i)
            writeId(ids[1], own.begin(kShop, {"A" + std::to_string(i), "B" + std::to_string(i),
                                              false, true, false}));
        ::pause();
    });
    ::close(ids[1]);
    std::vector<std::int64_t> killed;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::int64_t id = 0;
        ASSERT_EQ(::read(ids[0], &id, sizeof id), static_cast<ssize_t>(sizeof id));
        killed.push_back(id);
    }
    ::close(ids[0]);
    killAndReap(pid);

    Journal j(file);
    // Newest first: the one offered is the newest left half-done.
    for (std::size_t i = std::size(cases); i-- > 0;) {
        const Case& c = cases[i];
        const std::int64_t id = killed[i];
        ASSERT_TRUE(j.run(id)->unfinished()) << c.name << ": killed, it is to be finished";
        j.beginAttempt(id);
        j.stopped(id, c.state, {}, c.failure);

        const journal::Run run = *j.run(id);
        EXPECT_EQ(run.state, c.state) << c.name;
        EXPECT_EQ(run.attempts, 2) << c.name;
        EXPECT_TRUE(run.unfinished()) << c.name;
        EXPECT_THAT(journal::halfDoneText(run), Not(HasSubstr("沒有任何改變"))) << c.name;
        const std::optional<journal::Run> offered = j.unfinishedOn(kShop);
        EXPECT_TRUE(offered && offered->id == id) << c.name << ": not offered for finishing";
        EXPECT_NO_THROW(j.abandon(id)) << c.name;
    }
}

namespace {

// What beginAttempt() refused with, "" when it began the attempt.
std::string refusal(Journal& j, std::int64_t id) {
    try {
        j.beginAttempt(id);
        return "";
    } catch (const Unusable& e) {
        return std::string("unusable: ") + e.what();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

}  // namespace

// The operator takes any time over the question; meanwhile another program may have ended the
// run, be finishing it, or have begun a later run on its codes. The finish is refused then, and
// the record is left as that program left it.
TEST(JournalRecord, AFinishBeginsOnlyOnARunStillLeftHalfDone) {
    test_support::TempDir dir;
    const std::string file = journalIn(dir);
    Journal j(file);
    auto stoppedRun = [&j](const Request& request) {
        const std::int64_t id = j.begin(kShop, request);
        j.stopped(id, State::Failed, {"rename", "STOCK", "PROVIDER_ID"}, "lock conflict");
        return id;
    };
    struct Case {
        const char* name;
        std::function<void(std::int64_t)> meanwhile;
        const char* says;
    };
    const Case cases[] = {
        {"finished by another program",
         [&](std::int64_t id) {
             Journal other(file);
             other.beginAttempt(id);
             other.finished(id, {});
         },
         "已經完成"},
        {"abandoned", [&](std::int64_t id) { Journal(file).abandon(id); }, "已經放棄"},
        {"a later run on its new code",
         [&](std::int64_t) {
             Journal other(file);
             other.finished(other.begin(kShop, {"B", "Q", false, false, false}), {});
         },
         "之後在此資料庫又有異動"},
        {"a later plan run",
         [&](std::int64_t) {
             Journal other(file);
             other.finished(beginPlanOn(other, kShop, "k"), {});
         },
         "之後在此資料庫又有異動"},
    };
    for (const Case& c : cases) {
        const std::int64_t id = stoppedRun({"A", "B", false, false, false});
        c.meanwhile(id);
        const journal::Run before = *j.run(id);
        EXPECT_THAT(refusal(j, id), HasSubstr(c.says)) << c.name;
        expectSame(*j.run(id), before);
    }

    // Taken up by a program that is still at it: refused until that program is gone.
    const std::int64_t id = stoppedRun({"C", "D", false, false, false});
    int began[2], hold[2];
    ASSERT_EQ(::pipe(began), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t pid = child([&] {
        Journal other(file);
        other.beginAttempt(id);
        writeId(began[1], id);
        char never = 0;
        [[maybe_unused]] const ssize_t n = ::read(hold[0], &never, 1);
    });
    ::close(began[1]);
    std::int64_t taken = 0;
    ASSERT_EQ(::read(began[0], &taken, sizeof taken), static_cast<ssize_t>(sizeof taken));
    const journal::Run held = *j.run(id);
    EXPECT_EQ(held.attempts, 2);
    EXPECT_THAT(refusal(j, id), HasSubstr("正在")) << "finished twice at once";
    expectSame(*j.run(id), held);
    killAndReap(pid);
    ::close(hold[1]);
    ::close(hold[0]);
    ::close(began[0]);
    EXPECT_EQ(refusal(j, id), "") << "killed, its finish is left for another";
    EXPECT_EQ(j.run(id)->attempts, 3);
}

TEST(JournalRecord, UnfinishedOnIsTheNewestOnThatDatabase) {
    test_support::TempDir dir;
    Journal j(journalIn(dir));
    const std::int64_t older = j.begin(kShop, {"A", "B", false, false, false});
    j.stopped(older, State::ConnectionLost, {"rename", "S", "PROVIDER_ID"}, "");
    const std::int64_t newer = j.begin(kShop, {"C", "D", false, false, false});
    j.stopped(newer, State::Failed, {"rename", "T", "PROVIDER_ID"}, "x");
    // Newer than the two before it but finished, so unfinishedOn has to pass over it instead of
    // looking at the latest run alone.
    j.finished(j.begin(kShop, {"E", "F", false, false, false}), {});
    const std::int64_t elsewhere = j.begin(kOtherShop, {"G", "H", false, false, false});
    j.stopped(elsewhere, State::Failed, {"rename", "U", "PROVIDER_ID"}, "y");

    Database renamed = kShop;
    renamed.name = "shop-alias";
    EXPECT_EQ(j.unfinishedOn(renamed)->id, newer) << "the name given to a database does not count";
    // With the newest abandoned, the older run comes forward; with both abandoned the answer is
    // empty, while the run on the other database is still found.
    j.abandon(newer);
    EXPECT_EQ(j.unfinishedOn(kShop)->id, older);
    j.abandon(older);
    EXPECT_FALSE(j.unfinishedOn(kShop).has_value());
    EXPECT_EQ(j.unfinishedOn(kOtherShop)->id, elsewhere);
}

// A server that reports no file id leaves the creation date alone to tell its databases apart,
// and a copy of a file keeps its creation date: the shop's copy on the same server (for training,
// for a test) must not be offered the shop's half-done run, nor count a run on it as later.
TEST(JournalRecord, WithoutAFileIdACopyOfTheDatabaseIsAnotherOne) {
    test_support::TempDir dir;
    Journal j(journalIn(dir));
    const Database shop = {"shop", "", "2026-01-02 03:04:05", "shop:/data/pos.fdb"};
    const std::int64_t id = j.begin(shop, {"A", "B", false, false, false});
    j.stopped(id, State::Failed, {"rename", "STOCK", "PROVIDER_ID"}, "lock conflict");
    struct Case {
        const char* name;
        Database database;
        bool same;
    };
    const Case cases[] = {
        {"the same file", shop, true},
        {"a copy", {"shop", "", "2026-01-02 03:04:05", "shop:/data/training.fdb"}, false},
        {"another file", {"shop", "", "2026-02-03 04:05:06", "shop:/data/pos.fdb"}, false},
        {"another server", {"branch", "", "2026-01-02 03:04:05", "shop:/data/pos.fdb"}, false},
    };
    for (const Case& c : cases) {
        const std::optional<journal::Run> offered = j.unfinishedOn(c.database);
        EXPECT_EQ(offered.has_value(), c.same) << c.name;
        EXPECT_EQ(c.database.sameAs(shop), c.same) << c.name;
    }
    j.finished(j.begin(cases[1].database, {"B", "C", false, false, false}), {});
    EXPECT_THAT(j.laterRunsInvolvingItsCodes(*j.run(id)), testing::IsEmpty())
        << "a run on the copy changed nothing of the shop's";
}

// Places come often and are written a few times a second; a change of pass is written at once
// and the end of a run writes the newest place it was told.
TEST(JournalRecord, WritesPlacesNowAndThenAndAtEachPass) {
    test_support::TempDir dir;
    Journal j(journalIn(dir));
    const std::int64_t id = j.begin(kShop, {"A", "B", false, true, false});
    const auto start = std::chrono::steady_clock::now();
    j.reached(id, {"rename", "T1", "PROVIDER_ID"});
    j.reached(id, {"rename", "T2", "PROVIDER_ID"});
    const std::string onDisk = j.run(id)->place.table;
    // The second place is held back only for a short while. On a slow machine that while may have
    // passed before the read, and T2 would rightly be in the file, so the check is made only when
    // everything took under 150 ms.
    if (std::chrono::steady_clock::now() - start < 150ms) {
        EXPECT_EQ(onDisk, "T1") << "the second place was written at once";
    }
    // Comes right after T2, so the time since the last write cannot be what gets U1 into the file;
    // the changed pass is.
    j.reached(id, {"account-attribution", "U1", "PROVIDER_IDAC"});
    EXPECT_EQ(j.run(id)->place.table, "U1");
    // Long enough for the pause between writes to be over, so the next place is written although
    // its pass is the same.
    std::this_thread::sleep_for(250ms);
    j.reached(id, {"account-attribution", "U2", "PROVIDER_IDAC"});
    EXPECT_EQ(j.run(id)->place.table, "U2");
    // Follows U2 at once and may still be held in memory. Since finished is given no place, it has
    // to write this one itself.
    j.reached(id, {"account-attribution", "U3", "PROVIDER_IDAC"});
    j.finished(id, {});
    EXPECT_EQ(j.run(id)->place.table, "U3");
}

TEST(JournalRecord, LivesWhereTheStateFolderSays) {
    const passwd* account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    const std::string accountHome = account->pw_dir;
    struct Case {
        const char* xdg;   // nullptr: unset
        const char* home;  // nullptr: unset
        std::string expected;
    };
    // An empty HOME is as good as none: the journal must not land beside whatever folder the
    // program was started in.
    const Case cases[] = {
        {"/srv/state", "/home/op", "/srv/state/quorlan/journal.sqlite"},
        {"relative/state", "/home/op", "/home/op/.local/state/quorlan/journal.sqlite"},
        {"", "/home/op", "/home/op/.local/state/quorlan/journal.sqlite"},
        {nullptr, "/home/op", "/home/op/.local/state/quorlan/journal.sqlite"},
        {nullptr, nullptr, accountHome + "/.local/state/quorlan/journal.sqlite"},
        {nullptr, "", accountHome + "/.local/state/quorlan/journal.sqlite"},
    };
    {
        test_support::ScopedEnvironment environment({"XDG_STATE_HOME", "HOME"});
        const auto set = &test_support::ScopedEnvironment::set;
        for (const Case& c : cases) {
            set("XDG_STATE_HOME", c.xdg);
            set("HOME", c.home);
            EXPECT_EQ(Journal::defaultPath().string(), c.expected)
                << "XDG_STATE_HOME " << (c.xdg ? c.xdg : "unset") << ", HOME "
                << (c.home ? c.home : "unset");
        }
    }

    test_support::TempDir dir;
    Journal made(journalIn(dir));
    struct stat folder {};
    ASSERT_EQ(::stat(dir.file("state/quorlan").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u) << "the folder holds the operator's codes";
}

// A file the journal cannot use is refused with the reason, and left byte for byte as it was.
TEST(JournalUnusable, RefusesAndLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        // Makes the situation; returns the file whose bytes must not change.
        std::function<std::string(const test_support::TempDir&, const std::string&)> make;
        std::vector<std::string> reason;
        bool needsNonRoot = false;
    };
    auto validJournal = [](const std::string& file) {
        Journal j(file);
        j.finished(j.begin(kShop, {"A", "B", false, false, false}), {"X"});
        j.stopped(j.begin(kShop, {"C", "D", true, false, true}), State::Failed,
                  {"rename", "STOCK", "PROVIDER_ID"}, "lock conflict");
    };
    const Case cases[] = {
        {"folder not creatable",
         [](const test_support::TempDir& dir, const std::string&) {
             std::filesystem::create_directories(dir.file("state"));
             tool_support::writeFile(dir.file("state/quorlan"), "not a folder");
             return dir.file("state/quorlan");
         },
         {"無法建立資料夾", "state/quorlan", std::strerror(ENOTDIR)}},
        {"file unwritable",
         [&](const test_support::TempDir&, const std::string& file) {
             validJournal(file);
             ::chmod(file.c_str(), 0444);
             return file;
         },
         {"無法寫入", "journal.sqlite", std::strerror(EACCES)},
         true},
        {"not a database",
         [](const test_support::TempDir& dir, const std::string& file) {
             std::filesystem::create_directories(dir.file("state/quorlan"));
             std::mt19937 random(7);
             std::string bytes(8192, '\0');
             for (char& b : bytes) b = static_cast<char>(random());
             tool_support::writeFile(file, bytes);
             return file;
         },
         {"不是異動紀錄檔", "journal.sqlite"}},
        {"damaged",
         [&](const test_support::TempDir&, const std::string& file) {
             validJournal(file);
             std::string bytes = tool_support::readFile(file);
             // The second page, the runs' table, overwritten.
             for (std::size_t i = 4096; i < 8192 && i < bytes.size(); ++i)
                 bytes[i] = static_cast<char>(i * 7);
             tool_support::writeFile(file, bytes);
             return file;
         },
         {"已損壞", "journal.sqlite"}},
        {"made by a newer version",
         [&](const test_support::TempDir&, const std::string& file) {
             validJournal(file);
             execute(file, "PRAGMA user_version = 99");
             return file;
         },
         {"較新版本", "99", "journal.sqlite"}},
        {"a journal without a table of its version",
         [&](const test_support::TempDir&, const std::string& file) {
             validJournal(file);
             execute(file, "DROP TABLE units");
             return file;
         },
         {"不是異動紀錄檔", "journal.sqlite"}},
        {"an old journal unwritable, never brought up to date",
         [](const test_support::TempDir&, const std::string& file) {
             makeVersionOneJournal(file);
             ::chmod(file.c_str(), 0444);
             return file;
         },
         {"無法寫入", "journal.sqlite", std::strerror(EACCES)},
         true},
        {"another program's tables",
         [](const test_support::TempDir& dir, const std::string& file) {
             std::filesystem::create_directories(dir.file("state/quorlan"));
             execute(file, "CREATE TABLE accounts (id INTEGER); INSERT INTO accounts VALUES (1)");
             return file;
         },
         {"不是異動紀錄檔", "journal.sqlite"}},
    };
    for (const Case& c : cases) {
        if (c.needsNonRoot && ::geteuid() == 0) {
            std::cout << "[ SKIPPED  ] row '" << c.name
                      << "': run as root, which writes a file of mode 0444 anyway\n";
            continue;
        }
        test_support::TempDir dir;
        const std::string file = journalIn(dir);
        const std::string kept = c.make(dir, file);
        const std::string before = tool_support::readFile(kept);
        try {
            Journal j(file, 200ms);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const Unusable& e) {
            for (const std::string& part : c.reason)
                EXPECT_THAT(e.what(), HasSubstr(part)) << c.name;
        }
        EXPECT_TRUE(tool_support::readFile(kept) == before) << c.name << ": the file was changed";
    }
}

TEST(JournalUnusable, SaysWhenAnotherProgramHoldsItLocked) {
    test_support::TempDir dir;
    const std::string file = journalIn(dir);
    { Journal j(file); }
    const std::string before = tool_support::readFile(file);
    sqlite3* other = nullptr;
    ASSERT_EQ(::sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // BEGIN EXCLUSIVE takes the lock at once, and the open transaction holds it until the ROLLBACK
    // below. The DELETE is never committed, so the rows stay.
    ASSERT_EQ(::sqlite3_exec(other, "BEGIN EXCLUSIVE; DELETE FROM passed_over;", nullptr, nullptr,
                             nullptr),
              SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    try {
        Journal j(file, 200ms);
        ADD_FAILURE() << "opened a journal another program holds";
    } catch (const Unusable& e) {
        EXPECT_THAT(e.what(), HasSubstr("被另一個程式鎖住"));
        EXPECT_THAT(e.what(), HasSubstr(file));
    }
    // Failing at once would be wrong too: the constructor has to keep trying for the full 200 ms
    // it was given before it throws.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms) << "it did not wait for the lock";
    EXPECT_TRUE(tool_support::readFile(file) == before);
    ::sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    ::sqlite3_close(other);
    EXPECT_NO_THROW(Journal(file, 200ms)) << "usable again once the lock is gone";
}

// Whether a Running run is being run right now is told by its process: alive, it is nobody's to
// finish; killed, it is left for finishing.
TEST(JournalLiveness, ARunIsInProgressUntilItsProcessDies) {
    test_support::TempDir dir;
    const std::string file = journalIn(dir);
    // The first pipe carries the run's id to the parent. Nothing is ever written to the second; it
    // just keeps the child waiting.
    int ids[2], hold[2];
    ASSERT_EQ(::pipe(ids), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t pid = child([&] {
        Journal j(file);
        const std::int64_t id = j.begin(kShop, {"A01", "B01", false, false, false});
        j.reached(id, {"rename", "STOCK", "PROVIDER_ID"});
        // Sent after begin and reached have returned. Once the parent has the id, the run and its
        // first place, which is written without delay, are both in the file.
        writeId(ids[1], id);
        char never = 0;
        // The child holds a copy of this pipe's write end itself, so the read cannot end by
        // end-of-file. It blocks, with the Journal still open, until the process is killed.
        [[maybe_unused]] const ssize_t n = ::read(hold[0], &never, 1);
    });
    ::close(ids[1]);
    std::int64_t id = 0;
    // The parent has closed its copy of the write end, so if the child dies early this read
    // returns 0 and the test fails instead of hanging.
    ASSERT_EQ(::read(ids[0], &id, sizeof id), static_cast<ssize_t>(sizeof id));

    Journal j(file);
    journal::Run alive = *j.run(id);
    EXPECT_EQ(alive.state, State::Running);
    EXPECT_TRUE(alive.inProgress);
    EXPECT_FALSE(alive.unfinished());
    EXPECT_FALSE(j.unfinishedOn(kShop).has_value());
    // A run alive in another process is refused just like one in this process.
    EXPECT_THROW(j.abandon(id), std::runtime_error);

    killAndReap(pid);
    ::close(hold[1]);
    ::close(hold[0]);
    ::close(ids[0]);
    // Asked of the Journal opened while the child was alive, so whether a run is in progress must
    // be worked out at each reading and not remembered.
    const journal::Run dead = *j.run(id);
    // Nobody recorded an end, so the stored state is still Running; the dead process alone turns
    // the run into an unfinished one.
    EXPECT_EQ(dead.state, State::Running);
    EXPECT_FALSE(dead.inProgress);
    EXPECT_TRUE(dead.unfinished());
    EXPECT_EQ(dead.place.table, "STOCK");
    ASSERT_TRUE(j.unfinishedOn(kShop).has_value());
    EXPECT_EQ(j.unfinishedOn(kShop)->id, id);
}

// Killed at any moment while it writes, the journal opens whole and holds every run it said it
// had begun.
TEST(JournalCrashSafety, KilledWhileWritingLeavesAWholeFile) {
    test_support::TempDir dir;
    const std::string file = journalIn(dir);
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(5, 80);
    std::set<std::int64_t> begun;
    for (int round = 0; round < 8; ++round) {
        int ids[2];
        ASSERT_EQ(::pipe(ids), 0);
        const pid_t pid = child([&] {
            Journal j(file);
            for (int n = 0;; ++n) {
                const std::int64_t id = j.begin(kShop, {"A01", "B01", true, n % 2 == 0, false});
                writeId(ids[1], id);
                for (int t = 0; t < 200; ++t)
                    j.reached(id, {t < 100 ? "rename" : "account-attribution",
                                   "T" + std::to_string(t), "PROVIDER_ID"});
                if (n % 3 == 0)
                    j.finished(id, {"T1", "T2"});
                else
                    j.stopped(id, State::Failed, {"rename", "T9", "PROVIDER_ID"}, "x");
            }
        });
        ::close(ids[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        killAndReap(pid);
        for (std::int64_t id : idsFrom(ids[0])) begun.insert(id);
        ::close(ids[0]);

        // The next program opens it first: a kill can leave the write-ahead log for a writer to
        // take up, which a read-only look cannot; and one before the file was made leaves none.
        Journal j(file, 200ms);
        ASSERT_EQ(quickCheck(file), "ok") << "round " << round << ", seed " << seed;
        for (std::int64_t id : begun) EXPECT_TRUE(j.run(id).has_value()) << "run " << id;
    }
    EXPECT_GT(begun.size(), 0u) << "the children never got to begin a run";
    std::cout << "[   INFO   ] " << begun.size() << " runs begun across 8 kills (seed " << seed
              << ")\n";
}

TEST(JournalLaterRuns, NamesLaterRunsOnItsCodesOnThatDatabase) {
    test_support::TempDir dir;
    Journal j(journalIn(dir));
    struct Case {
        const char* name;
        Database database;
        Request request;
        bool involved;
    };
    Database renamed = kShop;
    renamed.name = "/data/shop.fdb";
    const Case earlier = {
        "earlier run on its old code", kShop, {"A01", "X", false, false, false}, false};
    // Blanks at the end of a code are ignored, so "A01  " equals A01; a leading blank, a tab and a
    // different case all make another code. A match on either code of the later run is enough,
    // provided the database is the same.
    const Case later[] = {
        {"its old code with trailing blanks", kShop, {"A01  ", "C", false, false, false}, true},
        {"its new code as new code", kShop, {"Z", "B01", true, false, false}, true},
        {"its old code as new code", kShop, {"C", "A01", false, false, false}, true},
        {"same database, another name", renamed, {"B01", "Q", false, false, false}, true},
        {"another database", kOtherShop, {"A01", "Q", false, false, false}, false},
        {"a leading blank counts", kShop, {" A01", "Q", false, false, false}, false},
        {"a tab is no blank", kShop, {"A01\t", "Q", false, false, false}, false},
        {"case counts", kShop, {"a01", "Q", false, false, false}, false},
        {"unrelated codes", kShop, {"C01", "D01", false, false, false}, false},
    };
    // Uses the base run's old code but begins before it, so it must not be named. It has no entry
    // in names and would show up as empty brackets.
    j.finished(j.begin(earlier.database, earlier.request), {});
    // The new code carries a trailing blank here, so ignoring blanks must work on the base run's
    // side as well.
    const std::int64_t base = j.begin(kShop, {"A01", "B01 ", false, false, false});
    j.stopped(base, State::Failed, {}, "x");
    std::vector<std::int64_t> expected;
    std::map<std::int64_t, std::string> names;
    for (const Case& c : later) {
        const std::int64_t id = j.begin(c.database, c.request);
        j.finished(id, {});
        names[id] = c.name;
        // Inserting at the front makes the expected order newest first: the run of the fourth row
        // leads and that of the first row comes last.
        if (c.involved) expected.insert(expected.begin(), id);
    }
    std::vector<std::int64_t> got;
    for (const journal::Run& r : j.laterRunsInvolvingItsCodes(*j.run(base))) got.push_back(r.id);
    auto described = [&](const std::vector<std::int64_t>& ids) {
        std::string text;
        for (std::int64_t id : ids) text += std::string("[") + names[id] + "] ";
        return text;
    };
    EXPECT_EQ(got, expected) << "named " << described(got) << "instead of " << described(expected);
}

// How much a statement's place costs the run, next to doing nothing.
TEST(JournalReachedCost, TenThousandPlaces) {
    test_support::TempDir dir;
    Journal j(journalIn(dir));
    const std::int64_t id = j.begin(kShop, {"A01", "B01", false, false, false});
    // Built before the clock starts, so making the strings is not counted as part of the cost.
    std::vector<Place> places;
    for (int t = 0; t < 10000; ++t)
        places.push_back(
            {t < 5000 ? "rename" : "center-vendor", "T" + std::to_string(t), "PROVIDER_ID"});
    // Being volatile, it keeps the compiler from removing the empty loop that serves as the
    // yardstick.
    volatile std::size_t sink = 0;
    auto start = std::chrono::steady_clock::now();
    for (const Place& p : places) sink = sink + p.table.size();
    const auto nothing = std::chrono::steady_clock::now() - start;
    start = std::chrono::steady_clock::now();
    for (const Place& p : places) j.reached(id, p);
    const auto reached = std::chrono::steady_clock::now() - start;
    // The times are printed and not checked against a limit, so a slow machine cannot fail the
    // test.
    std::cout << "[   INFO   ] 10000 reached(): "
              << std::chrono::duration<double, std::milli>(reached).count()
              << " ms; the same loop doing nothing: "
              << std::chrono::duration<double, std::milli>(nothing).count() << " ms\n";
    j.finished(id, {});
    // Whether or not reached had written the last place by then, finishing must put it on record.
    EXPECT_EQ(j.run(id)->place.table, "T9999");
}

// The first time a new program opens an old journal it brings it up to date where it lies:
// every run is still there, read and offered as before, and an old program still running on it
// goes on writing.
TEST(JournalUpgrade, BringsAVersionOneJournalUpToDateInPlace) {
    test_support::TempDir dir;
    const std::string file = journalIn(dir);
    makeVersionOneJournal(file);
    ASSERT_EQ(scalar(file, "PRAGMA user_version"), 1);

    Journal j(file);
    EXPECT_EQ(scalar(file, "PRAGMA user_version"), 2);
    const std::vector<journal::Run> runs = j.runs();
    ASSERT_EQ(runs.size(), 3u);
    for (const journal::Run& r : runs) {
        EXPECT_EQ(r.kind, RunKind::Update) << r.id;
        EXPECT_EQ(r.title, "") << r.id;
        EXPECT_FALSE(r.parentId.has_value()) << r.id;
        EXPECT_EQ(r.unitsTotal, 0u) << r.id;
        EXPECT_EQ(r.unitsDone, 0u) << r.id;
        EXPECT_TRUE(r.database.sameAs(kShop)) << r.id;
        EXPECT_EQ(r.user, "op") << r.id;
    }
    const journal::Run& merged = runs[2];
    EXPECT_EQ(merged.state, State::Finished);
    EXPECT_EQ(merged.attempts, 2);
    EXPECT_TRUE(merged.request.merge);
    EXPECT_EQ(merged.passedOver, (std::vector<std::string>{"SALE", "STOCK"}));
    const journal::Run& failed = runs[1];
    EXPECT_EQ(failed.state, State::Failed);
    EXPECT_EQ(failed.failure, "lock conflict");
    EXPECT_EQ(failed.place.table, "STOCK");
    const journal::Run& killed = runs[0];
    EXPECT_EQ(killed.request.oldCode, "E01 ");
    EXPECT_EQ(killed.place.pass, "account-attribution");
    EXPECT_FALSE(killed.inProgress);

    // Offered, refused and finished as the first version did.
    ASSERT_TRUE(j.unfinishedOn(kShop).has_value());
    EXPECT_EQ(j.unfinishedOn(kShop)->id, killed.id);
    j.abandon(killed.id);
    ASSERT_TRUE(j.unfinishedOn(kShop).has_value());
    EXPECT_EQ(j.unfinishedOn(kShop)->id, failed.id);
    j.beginAttempt(failed.id);
    j.finished(failed.id, {});
    EXPECT_FALSE(j.unfinishedOn(kShop).has_value());
    EXPECT_EQ(j.run(failed.id)->attempts, 2);

    const std::int64_t plan = beginPlanOn(j, kShop, "k");
    j.unitDone(plan, "STOCK phase 1");
    EXPECT_EQ(j.unitsDone(plan), std::vector<std::string>{"STOCK phase 1"});

    // A first-version program that opened the file before it was brought up to date.
    execute(file, versionOneRun("'G01', 'H01', 0, 0, 0", "running", 1, "'', '', ''", "").c_str());
    const journal::Run old = j.runs().front();
    EXPECT_EQ(old.request.oldCode, "G01");
    EXPECT_EQ(old.kind, RunKind::Update);
    EXPECT_EQ(old.unitsTotal, 0u);
    EXPECT_TRUE(old.unfinished());

    Journal again(file);
    EXPECT_EQ(again.runs().size(), 5u) << "opening it once more changed what it holds";
}

// Programs started together on an old journal: one brings it up to date, the others find it so.
// Runs `program` in `count` processes let go at the same moment; each one's exit status (1
// where it threw, its what() on standard error), or -1 where a signal ended it.
std::vector<int> atOnce(int count, const std::function<int()>& program) {
    int go[2];
    if (::pipe(go) != 0) {
        ADD_FAILURE() << "no pipe to let the programs go at once";
        return {};
    }
    std::vector<pid_t> children;
    for (int n = 0; n < count; ++n) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            char never = 0;
            [[maybe_unused]] const ssize_t r = ::read(go[0], &never, 1);
            try {
                ::_exit(program());
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                ::_exit(1);
            }
        }
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    std::vector<int> statuses;
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return statuses;
}

TEST(JournalUpgrade, ProgramsOpeningAnOldJournalAtOnceAllUseIt) {
    test_support::TempDir dir;
    const std::string file = journalIn(dir);
    makeVersionOneJournal(file);
    for (const int status : atOnce(4, [&] { return Journal(file).runs().size() == 3 ? 0 : 2; }))
        EXPECT_EQ(status, 0) << "a program could not use the journal (status " << status << ")";
    EXPECT_EQ(scalar(file, "PRAGMA user_version"), 2);
    EXPECT_EQ(quickCheck(file), "ok");
}

// Programs started together on a machine where no journal was made yet, or where it is an
// empty file: one makes it, the others find it made and use it.
TEST(JournalUpgrade, ProgramsMakingTheJournalAtOnceAllUseIt) {
    for (const bool emptyFile : {false, true}) {
        for (int round = 0; round < 10; ++round) {
            test_support::TempDir dir;
            const std::string file = journalIn(dir);
            if (emptyFile) {
                std::filesystem::create_directories(std::filesystem::path(file).parent_path());
                tool_support::writeFile(file, "");
            }
            const std::vector<int> statuses = atOnce(4, [&] {
                // Each on a database of its own: runs on one would wait for each other.
                Database own = kShop;
                own.fileId = std::to_string(::getpid());
                Journal(file).begin(own, {"A01", "B01", false, false, false});
                return 0;
            });
            for (const int status : statuses)
                EXPECT_EQ(status, 0) << (emptyFile ? "empty file" : "no file")
                                     << ": a program could not use the journal";
            EXPECT_EQ(Journal(file).runs().size(), 4u) << (emptyFile ? "empty file" : "no file");
            EXPECT_EQ(text(file, "PRAGMA journal_mode"), "wal");
        }
    }
}

// A journal its maker could not put into the write-ahead log (others held it
// open then) is put there by the next program that opens it, runs kept.
TEST(JournalUpgrade, AJournalOutOfTheLogIsPutIntoIt) {
    test_support::TempDir dir;
    const std::string file = journalIn(dir);
    Journal(file).begin(kShop, {"A01", "B01", false, false, false});
    execute(file, "PRAGMA journal_mode = DELETE");
    ASSERT_EQ(text(file, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(Journal(file).runs().size(), 1u);
    EXPECT_EQ(text(file, "PRAGMA journal_mode"), "wal");
}

TEST(JournalPlan, RecordsAPlanRunFromBeginToEnd) {
    test_support::TempDir dir;
    const std::string file = journalIn(dir);
    // A plan is kept whole however large: a thousand tables' statements.
    std::string planText;
    for (int n = 0; planText.size() < 3'000'000; ++n)
        planText += "UPDATE T" + std::to_string(n) + " SET PROVIDER_ID = ? -- 廠商\n";
    std::int64_t chain = 0, id = 0;
    {
        Journal j(file);
        chain = j.beginPlan(kOtherShop, kPlanSummary, RunKind::Chain, "A001 -> B001", "chain-key",
                            "", 2);
        id = j.beginPlan(kShop, {"A001", "B001", false, false, true}, RunKind::Plan, "A001 -> B001",
                         "key-1", planText, 4, chain);
        journal::Run got = *j.run(id);
        EXPECT_EQ(got.kind, RunKind::Plan);
        EXPECT_EQ(got.parentId, chain);
        EXPECT_EQ(got.title, "A001 -> B001");
        EXPECT_EQ(got.planKey, "key-1");
        EXPECT_EQ(got.request.oldCode, "A001");
        EXPECT_TRUE(got.request.centerVendor);
        EXPECT_EQ(got.unitsTotal, 4u);
        EXPECT_EQ(got.unitsDone, 0u);
        EXPECT_EQ(got.state, State::Running);
        EXPECT_TRUE(got.inProgress);
        EXPECT_FALSE(got.unfinished());
        EXPECT_EQ(j.run(chain)->kind, RunKind::Chain);
        EXPECT_FALSE(j.run(chain)->parentId.has_value());

        j.unitDone(id, "STOCK 1");
        j.unitDone(id, "SALE 1");
        j.unitDone(id, "STOCK 1");  // sent again after a doubt: still one
        j.stopped(id, State::ConnectionLost, {}, "");
        got = *j.run(id);
        EXPECT_EQ(got.state, State::ConnectionLost);
        EXPECT_EQ(got.unitsDone, 2u);
        EXPECT_TRUE(got.unfinished()) << "a plan's first unit may be under way before any place";

        j.beginAttempt(id);
        EXPECT_EQ(j.run(id)->attempts, 2);
        EXPECT_EQ(j.run(id)->unitsDone, 2u) << "a new attempt forgot the units done";
        j.unitDone(id, "STOCK 2");
        j.unitDone(id, "SALE 2");
        j.finished(id, {"SALE"});
        EXPECT_EQ(j.run(id)->state, State::Finished);
        EXPECT_FALSE(j.run(id)->unfinished());
    }
    Journal reopened(file);
    const journal::Run got = *reopened.run(id);
    EXPECT_EQ(got.state, State::Finished);
    EXPECT_EQ(got.passedOver, std::vector<std::string>{"SALE"});
    EXPECT_EQ(got.parentId, chain);
    EXPECT_EQ(got.unitsDone, 4u);
    EXPECT_EQ(reopened.unitsDone(id),
              (std::vector<std::string>{"STOCK 1", "SALE 1", "STOCK 2", "SALE 2"}));
    EXPECT_TRUE(reopened.planText(id) == planText) << "the plan did not come back whole";
    EXPECT_EQ(reopened.planText(chain), "");
    EXPECT_TRUE(reopened.unitsDone(chain).empty());
    EXPECT_THROW(reopened.unitDone(id + 100, "STOCK 1"), Unusable);
    EXPECT_THROW(reopened.beginPlan(kShop, kPlanSummary, RunKind::Update, "t", "k", "", 1),
                 std::logic_error);
}

// A chain closed for good closes its databases' runs left unfinished with it, and only those:
// else the same command would begin a new chain and carry each of them on.
TEST(JournalPlan, AChainAbandonedClosesItsUnfinishedDatabasesWithIt) {
    test_support::TempDir dir;
    Journal j(journalIn(dir));
    const std::int64_t chain =
        j.beginPlan(kChainFile, kPlanSummary, RunKind::Chain, "two shops", "c", "", 2);
    const auto store = [&](const Database& database, const std::string& key) {
        return j.beginPlan(database, kPlanSummary, RunKind::Plan, "A001 -> B001", key, "", 2,
                           chain);
    };
    const std::int64_t stopped = store(kShop, "k");
    j.unitDone(stopped, "STOCK 1");
    j.stopped(stopped, State::Failed, {}, "a view");
    const std::int64_t done = store(kOtherShop, "k");
    j.finished(done, {});
    j.stopped(chain, State::Failed, {}, "1 of 2 databases not finished");
    const std::int64_t alone = beginPlanOn(j, kShop, "other");
    j.stopped(alone, State::Failed, {}, "x");

    std::vector<journal::Run> withIt;
    EXPECT_EQ(j.abandon(chain, &withIt).id, chain);
    ASSERT_EQ(withIt.size(), 1u);
    EXPECT_EQ(withIt[0].id, stopped);
    EXPECT_EQ(withIt[0].state, State::Failed) << "as it was before it was closed";
    EXPECT_EQ(j.run(chain)->state, State::Abandoned);
    EXPECT_EQ(j.run(stopped)->state, State::Abandoned);
    EXPECT_FALSE(j.unfinishedPlanOn(kShop, "k").has_value());
    EXPECT_EQ(j.run(done)->state, State::Finished);
    EXPECT_EQ(j.run(alone)->state, State::Failed) << "a run of no chain's was closed";
}

// The window can finish an update only: a plan run is never offered to it, yet a later plan
// run on the database stops the finish of an earlier update, whose codes it may have moved.
TEST(JournalPlan, TheWindowIsNeverOfferedAPlanRun) {
    test_support::TempDir dir;
    Journal j(journalIn(dir));
    const std::int64_t update = j.begin(kShop, {"A01", "B01", false, false, false});
    j.stopped(update, State::Failed, {"rename", "STOCK", "PROVIDER_ID"}, "x");
    const std::int64_t plan = beginPlanOn(j, kShop, "k");
    j.stopped(plan, State::Terminated, {}, "");
    const std::int64_t chain =
        j.beginPlan(kShop, kPlanSummary, RunKind::Chain, "two shops", "c", "", 2);
    j.stopped(chain, State::Failed, {}, "y");
    const std::int64_t elsewhere = beginPlanOn(j, kOtherShop, "k");
    j.stopped(elsewhere, State::Failed, {}, "z");
    const std::int64_t done = beginPlanOn(j, kShop, "k");
    j.finished(done, {});

    ASSERT_TRUE(j.unfinishedOn(kShop).has_value());
    EXPECT_EQ(j.unfinishedOn(kShop)->id, update);
    EXPECT_FALSE(j.unfinishedOn(kOtherShop).has_value());

    std::vector<std::int64_t> later;
    for (const journal::Run& r : j.laterRunsInvolvingItsCodes(*j.run(update)))
        later.push_back(r.id);
    EXPECT_EQ(later, (std::vector<std::int64_t>{done, chain, plan}));

    std::vector<std::int64_t> plans;
    for (const journal::Run& r : j.unfinishedPlansOn(kShop)) plans.push_back(r.id);
    EXPECT_EQ(plans, (std::vector<std::int64_t>{chain, plan}));
    j.abandon(plan);
    EXPECT_EQ(j.run(plan)->state, State::Abandoned);
    EXPECT_EQ(j.unfinishedPlansOn(kShop).size(), 1u);
}

// Two runs at once on one database would each move rows the other is moving: while another
// program's run there is in progress, no run begins or goes on, whatever its kind, until that
// one has ended. This program's own record left running (its end could not be written) stops
// nothing. (Forked with no journal open here: a child must not inherit an open SQLite
// connection.)
TEST(JournalPlan, NoRunBeginsBesideAnotherProgramsRunInProgressOnItsDatabase) {
    test_support::TempDir dir;
    const std::string file = journalIn(dir);
    std::int64_t stopped = 0;
    {
        Journal j(file);
        stopped = beginPlanOn(j, kShop, "k");
        j.stopped(stopped, State::Failed, {}, "x");
    }
    int ids[2], hold[2];
    ASSERT_EQ(::pipe(ids), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t pid = child([&] {
        Journal own(file);
        writeId(ids[1], own.begin(kShop, {"A01", "B01", false, false, false}));
        char never = 0;
        [[maybe_unused]] const ssize_t n = ::read(hold[0], &never, 1);
    });
    ::close(ids[1]);
    std::int64_t other = 0;
    ASSERT_EQ(::read(ids[0], &other, sizeof other), static_cast<ssize_t>(sizeof other));
    ::close(ids[0]);

    Journal j(file);
    try {
        beginPlanOn(j, kShop, "other");
        ADD_FAILURE() << "a plan began beside another program's run";
    } catch (const journal::RunInProgress& e) {
        EXPECT_EQ(e.other().id, other);
        EXPECT_THAT(e.what(), HasSubstr("run " + std::to_string(other) + " (A01 -> B01"));
    }
    EXPECT_THROW(j.begin(kShop, {"C01", "D01", false, false, false}), journal::RunInProgress);
    EXPECT_THROW(j.beginAttempt(stopped), journal::RunInProgress);
    EXPECT_EQ(j.run(stopped)->state, State::Failed);
    EXPECT_EQ(j.run(stopped)->attempts, 1);
    EXPECT_EQ(j.runs().size(), 2u) << "a refused run left a record";
    j.finished(beginPlanOn(j, kOtherShop, "other"), {});
    const std::int64_t own = j.begin(kOtherShop, {"E01", "F01", false, false, false});
    j.finished(beginPlanOn(j, kOtherShop, "again"), {});
    j.finished(own, {});

    killAndReap(pid);
    ::close(hold[1]);
    ::close(hold[0]);
    j.beginAttempt(stopped);
    EXPECT_EQ(j.run(stopped)->attempts, 2);
    j.finished(stopped, {});
    j.finished(beginPlanOn(j, kShop, "other"), {});
}

// "The same command again": the newest plan run with that key on that database that was left
// unfinished, its process gone.
TEST(JournalPlan, UnfinishedPlanOnPicksTheNewestLeftWithThatKey) {
    test_support::TempDir dir;
    const std::string file = journalIn(dir);
    std::int64_t older = 0, newer = 0;
    {
        Journal j(file);
        older = beginPlanOn(j, kShop, "k");
        j.stopped(older, State::Failed, {}, "x");
        newer = beginPlanOn(j, kShop, "k");
        j.stopped(newer, State::ConnectionLost, {}, "");
        j.stopped(beginPlanOn(j, kShop, "other key"), State::Failed, {}, "x");
        j.stopped(beginPlanOn(j, kOtherShop, "k"), State::Failed, {}, "x");
        const std::int64_t update = j.begin(kShop, {"A01", "B01", false, false, false});
        j.stopped(update, State::Failed, {"rename", "STOCK", "PROVIDER_ID"}, "x");

        Database renamed = kShop;
        renamed.name = "shop-alias";
        ASSERT_TRUE(j.unfinishedPlanOn(renamed, "k").has_value());
        EXPECT_EQ(j.unfinishedPlanOn(renamed, "k")->id, newer);
        EXPECT_FALSE(j.unfinishedPlanOn(kShop, "").has_value()) << "an update run has no key";
        EXPECT_FALSE(j.unfinishedPlanOn(kShop, "K").has_value());

        // Newer still: one finished, then one running right now in this process; neither counts.
        j.finished(beginPlanOn(j, kShop, "k"), {});
        const std::int64_t running = beginPlanOn(j, kShop, "k");
        EXPECT_EQ(j.unfinishedPlanOn(kShop, "k")->id, newer);
        j.finished(running, {});
    }

    // The newest of all, killed with its process. (Forked with no journal open here: a child
    // must not inherit an open SQLite connection.)
    int ids[2];
    ASSERT_EQ(::pipe(ids), 0);
    const pid_t pid = child([&] {
        Journal own(file);
        const std::int64_t id = beginPlanOn(own, kShop, "k");
        own.unitDone(id, "STOCK 1");
        writeId(ids[1], id);
        ::pause();
    });
    ::close(ids[1]);
    std::int64_t killed = 0;
    ASSERT_EQ(::read(ids[0], &killed, sizeof killed), static_cast<ssize_t>(sizeof killed));
    ::close(ids[0]);
    Journal j(file);
    EXPECT_EQ(j.unfinishedPlanOn(kShop, "k")->id, newer) << "its process is still alive";
    killAndReap(pid);
    ASSERT_TRUE(j.unfinishedPlanOn(kShop, "k").has_value());
    const journal::Run found = *j.unfinishedPlanOn(kShop, "k");
    EXPECT_EQ(found.id, killed);
    EXPECT_EQ(found.state, State::Running);
    EXPECT_EQ(found.unitsDone, 1u);

    j.abandon(killed);
    EXPECT_EQ(j.unfinishedPlanOn(kShop, "k")->id, newer);
    j.abandon(newer);
    EXPECT_EQ(j.unfinishedPlanOn(kShop, "k")->id, older);
}

// A unit is on the file when unitDone() returns: another program reads it at once, and a kill
// right after never takes it back.
TEST(JournalPlan, AUnitRecordedIsThereForAnotherProgramAtOnce) {
    test_support::TempDir dir;
    const std::string file = journalIn(dir);
    {
        Journal writer(file);
        Journal reader(file);
        const std::int64_t id = beginPlanOn(writer, kShop, "k");
        for (const char* unit : {"STOCK 1", "STOCK 2", "SALE 1"}) {
            writer.unitDone(id, unit);
            const std::vector<std::string> seen = reader.unitsDone(id);
            EXPECT_TRUE(!seen.empty() && seen.back() == unit) << unit;
            EXPECT_EQ(reader.run(id)->unitsDone, seen.size());
        }
        writer.finished(id, {});
    }

    int ids[2];
    ASSERT_EQ(::pipe(ids), 0);
    const pid_t pid = child([&] {
        Journal own(file);
        const std::int64_t run = beginPlanOn(own, kShop, "killed");
        for (std::int64_t n = 0;; ++n) {
            own.unitDone(run, "unit " + std::to_string(n));
            writeId(ids[1], n);
        }
    });
    ::close(ids[1]);
    std::int64_t first = -1;
    const bool recorded =
        ::read(ids[0], &first, sizeof first) == static_cast<ssize_t>(sizeof first);
    std::this_thread::sleep_for(50ms);
    killAndReap(pid);
    std::vector<std::int64_t> said = idsFrom(ids[0]);
    ::close(ids[0]);
    ASSERT_TRUE(recorded) << "the child recorded no unit";
    said.insert(said.begin(), first);
    Journal reader(file);
    const std::optional<journal::Run> killed = reader.unfinishedPlanOn(kShop, "killed");
    ASSERT_TRUE(killed.has_value());
    const std::vector<std::string> units = reader.unitsDone(killed->id);
    ASSERT_GE(units.size(), said.size()) << "a unit said done was not on the file";
    for (std::size_t n = 0; n < said.size(); ++n)
        EXPECT_EQ(units[n], "unit " + std::to_string(said[n]));
    EXPECT_EQ(quickCheck(file), "ok");
}

// The run must stop when its unit cannot be recorded: it would otherwise send that unit again.
TEST(JournalPlan, AUnitThatCannotBeWrittenThrows) {
    test_support::TempDir dir;
    const std::string file = journalIn(dir);
    Journal j(file, 200ms);
    const std::int64_t id = beginPlanOn(j, kShop, "k");
    sqlite3* other = nullptr;
    ASSERT_EQ(::sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(::sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        j.unitDone(id, "STOCK 1");
        ADD_FAILURE() << "recorded a unit in a journal another program holds";
    } catch (const Unusable& e) {
        EXPECT_THAT(e.what(), HasSubstr("被另一個程式鎖住"));
    }
    ::sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    ::sqlite3_close(other);
    EXPECT_TRUE(j.unitsDone(id).empty());
    j.unitDone(id, "STOCK 1");
    EXPECT_EQ(j.unitsDone(id), std::vector<std::string>{"STOCK 1"});
    try {
        j.unitDone(id + 1, "STOCK 1");
        ADD_FAILURE() << "recorded a unit of no run";
    } catch (const Unusable& e) {
        EXPECT_THAT(e.what(), HasSubstr("沒有編號 " + std::to_string(id + 1)));
    }
}

// What a unit costs: each is synced to the disk on its own.
TEST(JournalUnitCost, UnitsPerSecond) {
    test_support::TempDir dir;
    Journal j(journalIn(dir));
    const std::int64_t id = beginPlanOn(j, kShop, "k");
    constexpr int kUnits = 300;
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kUnits; ++n) j.unitDone(id, "TABLE_" + std::to_string(n) + " phase 1");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "[   INFO   ] " << kUnits << " unitDone(): " << seconds * 1000 << " ms, "
              << static_cast<int>(kUnits / seconds) << " units a second\n";
    EXPECT_EQ(j.run(id)->unitsDone, static_cast<std::size_t>(kUnits));
}
