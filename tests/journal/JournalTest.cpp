/*
 * Exercises the run journal on SQLite files in temporary folders: what the steps of a run record,
 * when a run counts as unfinished, which files are refused, and what survives a killed process. A
 * run is opened with begin, told its places with reached and closed with finished or stopped; a
 * stopped one can be taken up again with beginAttempt or given up with abandon. Tests that need a
 * second process fork a child with its own Journal and get run ids back through a pipe, so the
 * parent can kill it and read the same file. Where a state or a verdict must not come from the
 * journal itself, helpers go straight to SQLite.
 */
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
#include <random>
#include <set>
#include <thread>

#include "journal/Journal.h"
#include "programs/support/FileText.h"
#include "tests/support/TestDatabase.h"

using journal::Database;
using journal::Journal;
using journal::Place;
using journal::Request;
using journal::State;
using journal::Unusable;
using testing::HasSubstr;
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

std::string quickCheck(const std::string& file) {
    sqlite3* db = nullptr;
    std::string verdict = "cannot open";
    if (::sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        // A sound file gives the single row "ok"; otherwise the first row describes a problem. If
        // the statement cannot be prepared or stepped, SQLite's own message becomes the verdict,
        // so a failed comparison with "ok" shows the cause.
        if (::sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &s, nullptr) == SQLITE_OK &&
            ::sqlite3_step(s) == SQLITE_ROW)
            verdict = reinterpret_cast<const char*>(::sqlite3_column_text(s, 0));
        else
            verdict = ::sqlite3_errmsg(db);
        ::sqlite3_finalize(s);
    }
    ::sqlite3_close(db);
    return verdict;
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

    // Abandoning changes the state but keeps the place, and from then on the run no longer counts
    // as unfinished.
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
    // These are the ways abandon can refuse, each with its own wording. The last row uses the id
    // after the newest run, which is not in the journal.
    const Case refused[] = {
        {"already abandoned", stopped, "已經放棄"},
        {"finished", finished, "已經完成"},
        {"running in this process", running, "正在進行中"},
        {"no such run", running + 1, "沒有編號"},
    };
    for (const Case& c : refused) {
        try {
            j.abandon(c.id);
            ADD_FAILURE() << c.name << ": abandoned";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.says)) << c.name;
        }
    }
    // A refusal must leave the run as it was, so both states are read again after the loop.
    EXPECT_EQ(j.run(finished)->state, State::Finished);
    EXPECT_EQ(j.run(running)->state, State::Running);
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
    const char* saved = std::getenv("XDG_STATE_HOME");
    // Copied because setenv and unsetenv may invalidate the pointer getenv returned. Afterwards
    // saved serves just to tell a variable that was unset from one that was empty.
    const std::string restore = saved != nullptr ? saved : "";
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    struct Case {
        const char* xdg;  // nullptr: unset
        std::string expected;
    };
    // Only an absolute path in the variable is followed. A relative one, an empty one and an unset
    // one all lead to .local/state under the home folder.
    const Case cases[] = {
        {"/srv/state", "/srv/state/quorlan/journal.sqlite"},
        {"relative/state", home + "/.local/state/quorlan/journal.sqlite"},
        {"", home + "/.local/state/quorlan/journal.sqlite"},
        {nullptr, home + "/.local/state/quorlan/journal.sqlite"},
    };
    for (const Case& c : cases) {
        if (c.xdg != nullptr)
            ::setenv("XDG_STATE_HOME", c.xdg, 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        EXPECT_EQ(Journal::defaultPath().string(), c.expected)
            << (c.xdg != nullptr ? c.xdg : "unset");
    }
    // The environment belongs to the whole test process, so it is put back before later tests run.
    if (saved != nullptr)
        ::setenv("XDG_STATE_HOME", restore.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");

    test_support::TempDir dir;
    Journal made(journalIn(dir));
    struct stat folder {};
    ASSERT_EQ(::stat(dir.file("state/quorlan").c_str(), &folder), 0);
    // The mode also carries the file type, so the mask keeps just the permission bits; 0700 leaves
    // the folder to its owner alone.
    EXPECT_EQ(folder.st_mode & 0777, 0700u) << "the folder holds the operator's codes";
}

// A file the journal cannot use is refused with the reason, and left byte for byte as it was.
TEST(JournalUnusable, RefusesAndLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        // Makes the situation; returns the file whose bytes must not change.
        std::function<std::string(const test_support::TempDir&, const std::string&)> make;
        // Pieces that must all occur in the message: the kind of trouble, the path, and the
        // system's reason or the version where there is one.
        std::vector<std::string> reason;
        bool needsNonRoot = false;
    };
    // Leaves a journal with a finished run that passed over a table and a failed run with a place.
    // The Journal closes when the lambda returns, so a row can then alter the file without an open
    // connection in the way.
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
             // A plain file stands where the folder should be, which makes the system answer
             // ENOTDIR. It is this file, not the journal, whose bytes are compared later.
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
             // The constant seed gives the same 8192 bytes on every run, so the row's outcome
             // cannot vary.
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
             // Page one, with SQLite's header and the schema, is left alone, so the file still
             // looks like a journal and the damage has to be found further in. The pattern begins
             // 0, 7, 14, because 4096 * 7 is a multiple of 256, and 0 is not a valid type for a
             // table page.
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
             // SQLite stores user_version in the file header for programs to use as they like. The
             // tables themselves stay as they were, so the number alone has to cause the refusal.
             execute(file, "PRAGMA user_version = 99");
             return file;
         },
         {"較新版本", "99", "journal.sqlite"}},
        {"another program's tables",
         [](const test_support::TempDir& dir, const std::string& file) {
             std::filesystem::create_directories(dir.file("state/quorlan"));
             // A sound SQLite file whose user_version is still 0, the same as in a new, empty one.
             // Version 0 by itself therefore cannot be taken to mean that the file is free to use.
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
        // Read after the situation has been made and before the Journal is opened, so any
        // difference later comes from the attempt to open it.
        const std::string before = tool_support::readFile(kept);
        try {
            Journal j(file, 200ms);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const Unusable& e) {
            for (const std::string& part : c.reason)
                EXPECT_THAT(e.what(), HasSubstr(part)) << c.name;
        }
        // Comparing inside EXPECT_TRUE keeps a failure from printing whole binary files.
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
    // Differs from run to run so that the kills fall at different moments. It is printed with the
    // results so the same delays can be drawn again.
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(5, 80);
    // Grows over all rounds, so a later round also checks that runs from earlier ones were not
    // lost to a newer kill.
    std::set<std::int64_t> begun;
    for (int round = 0; round < 8; ++round) {
        int ids[2];
        ASSERT_EQ(::pipe(ids), 0);
        const pid_t pid = child([&] {
            Journal j(file);
            for (int n = 0;; ++n) {
                const std::int64_t id = j.begin(kShop, {"A01", "B01", true, n % 2 == 0, false});
                // Sent as soon as begin returns and before anything else, so an id that reaches
                // the parent is a run the journal had already promised to hold.
                writeId(ids[1], id);
                // The pass changes at t = 100, which forces a write in the middle of the run
                // besides the timed ones and gives the kill more kinds of write to hit.
                for (int t = 0; t < 200; ++t)
                    j.reached(id, {t < 100 ? "rename" : "account-attribution",
                                   "T" + std::to_string(t), "PROVIDER_ID"});
                // Runs 0, 3, 6 and so on finish and the others stop as failed, so both ways of
                // ending a run can be cut short.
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

        // Checked before a Journal opens the file again, so the verdict is on what the kill left
        // behind.
        ASSERT_EQ(quickCheck(file), "ok") << "round " << round << ", seed " << seed;
        Journal j(file, 200ms);
        for (std::int64_t id : begun) EXPECT_TRUE(j.run(id).has_value()) << "run " << id;
    }
    // Without this, children killed too early would leave nothing to look up and the test would
    // pass without having shown anything.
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
