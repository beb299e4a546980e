/*
 * Runs the quorlan-history program as a child process and checks its exit status, standard output
 * and standard error. A test first prepares a journal at quorlan/journal.sqlite below a temporary
 * folder, through journal::Journal, raw SQLite or plain bytes; history() then starts the program
 * with XDG_STATE_HOME set to that folder and returns an Outcome. Runs are addressed by ids that
 * follow the order in which the set-up began them, so reordering a set-up changes what the tests
 * look at. The expected statuses are 0 for success, 1 for a request that could not be carried out,
 * 2 for a wrong command line and 3 for a journal that cannot be used.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string_view>

#include "journal/Journal.h"
#include "programs/support/FileText.h"
#include "tests/support/FirstFormatJournal.h"
#include "tests/support/TestDatabase.h"

extern char** environ;

using journal::Journal;
using journal::State;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

struct Outcome {
    // Stays -1 when the program could not be started or was ended by a signal. No test expects
    // that value, so either case fails the status check.
    int status = -1;
    std::string out;
    std::string err;
};

// quorlan-history run as the operator runs it, with its state folder in `stateHome`; its
// standard output sent to `standardOutput` where one is named (`out` then reads nothing).
Outcome history(const std::string& stateHome, const std::vector<std::string>& args,
                const std::string& standardOutput = "") {
    test_support::TempDir outputs;
    // Output goes to files rather than pipes, so the child cannot block on a full pipe while the
    // parent sits in waitpid.
    const std::string out = standardOutput.empty() ? outputs.file("out") : standardOutput;
    const std::string err = outputs.file("err");
    std::vector<std::string> environment = {"XDG_STATE_HOME=" + stateHome};
    for (char** e = environ; *e != nullptr; ++e) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. An inherited XDG_STATE_HOME is dropped so that the child sees just the one
        // set above.
        if (std::string_view(*e).rfind("XDG_STATE_HOME=", 0) != 0) environment.emplace_back(*e);
    }
    // The program is also its own first argument. posix_spawn does not search PATH, so this has to
    // be a path to the file.
    std::vector<std::string> argv = {QUORLAN_HISTORY};
    argv.insert(argv.end(), args.begin(), args.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens take place in the child, before the program starts; the parent's own output
    // streams are untouched.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The pointers lead into the strings of argv and environment, so neither vector may change
    // from here until the spawn. Both pointer lists must end with a null.
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    // posix_spawn returns an error number instead of setting errno, and 0 means the child was
    // started.
    if (posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Reading /dev/full yields zero bytes without end, so a target named by the caller is not read
    // back.
    if (standardOutput.empty()) outcome.out = tool_support::readFile(out);
    outcome.err = tool_support::readFile(err);
    return outcome;
}

// ASSERT macros work only in functions returning void, so text that is not a JSON array is
// reported as a failure here and the caller goes on with an empty array.
QJsonArray parsed(const std::string& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    EXPECT_TRUE(document.isArray()) << text;
    return document.array();
}

// Keeps the order of the array, so comparing the ids also checks that the newest run comes first.
std::vector<qint64> idsOf(const QJsonArray& runs) {
    std::vector<qint64> ids;
    for (const QJsonValue& r : runs) ids.push_back(r.toObject()["id"].toInteger());
    return ids;
}

// Four runs on two databases: 1 finished, 2 failed on the other database, 3 asked to end,
// 4 a merge finished at its second attempt with tables passed over.
class HistoryCommand : public testing::Test {
protected:
    void SetUp() override {
        Journal j(m_file);
        // The two databases differ in form as well: this one has a server and a name with a host
        // prefix, the other an empty server and a bare path.
        const journal::Database shop = {"127.0.0.1", "7", "2026-01-02", "127.0.0.1:/data/shop.fdb"};
        const journal::Database other = {"", "9", "2026-02-03", "/data/other.fdb"};
        j.finished(j.begin(shop, {"A01", "B01", false, false, false}), {});
        const std::int64_t failed = j.begin(other, {"C01", "D01", true, true, false});
        // The place is a pass, a table and a column. The listing shows the pass "rename" under its
        // Chinese title and passes the failure text on as it stands.
        j.stopped(failed, State::Failed, {"rename", "STOCK", "PROVIDER_ID"},
                  "lock conflict on no wait transaction");
        j.stopped(j.begin(shop, {"E01", "F01", false, false, false}), State::Terminated,
                  {"rename", "SALE", "PROVIDER_ID"}, "");
        const std::int64_t merged = j.begin(shop, {"G01", "H01", true, false, false});
        // Stopping the run and beginning another attempt on the same id keeps it one record: it is
        // listed once, as finished, with 2 attempts.
        j.stopped(merged, State::ConnectionLost, {}, "");
        j.beginAttempt(merged);
        j.finished(merged, {"SALE", "STOCK"});
    }

    Outcome run(const std::vector<std::string>& args) const { return history(m_dir.path(), args); }

    test_support::TempDir m_dir;
    // Must be declared after m_dir, since members are initialised in the order of their
    // declaration and this one uses m_dir. The path below the folder is the one the program looks
    // for under XDG_STATE_HOME.
    std::string m_file = m_dir.file("quorlan/journal.sqlite");
};

}  // namespace

TEST_F(HistoryCommand, ListsNewestFirstWithHowEachEnded) {
    const Outcome o = run({});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    std::vector<std::size_t> at;
    for (const char* id : {"編號 4 ", "編號 3 ", "編號 2 ", "編號 1 "})
        at.push_back(o.out.find(id));
    // find gives npos, the largest value there is, for a missing id. A miss before the last breaks
    // the ascending order and a miss at the last is caught by the second condition, so passing
    // means that all four were found, newest first. The blank after each number keeps "編號 1 " from
    // matching a longer number.
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << o.out;
    for (const char* part :
         {"G01 → H01（合併）", "共 2 次嘗試", "略過的資料表：SALE、STOCK", "（伺服器 127.0.0.1）",
          "資料庫：/data/other.fdb\n", "C01 → D01（合併，帳款歸屬異動）", "結果：失敗（未完成）",
          "停在：「廠商代號異動」的資料表 STOCK（PROVIDER_ID）失敗：lock "
          "conflict on no wait transaction",
          "結果：被要求結束（未完成）"})
        EXPECT_THAT(o.out, HasSubstr(part));
}

TEST_F(HistoryCommand, ShowsOnlyTheRunsAsked) {
    struct Case {
        std::vector<std::string> args;
        std::vector<qint64> ids;
    };
    // A database is matched by its full name or by the file name at its end, but not by a part of
    // that: "other" does not find /data/other.fdb. Two filters must both hold: shop.fdb gives 4, 3
    // and 1, unfinished gives 3 and 2, and only 3 is in both.
    const Case cases[] = {
        {{}, {4, 3, 2, 1}},
        {{"--unfinished"}, {3, 2}},
        {{"--database", "shop.fdb"}, {4, 3, 1}},
        {{"--database", "127.0.0.1:/data/shop.fdb"}, {4, 3, 1}},
        {{"--database", "/data/other.fdb"}, {2}},
        {{"--database", "other"}, {}},
        {{"--database", "shop.fdb", "--unfinished"}, {3}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.emplace_back("--json");
        const Outcome o = run(args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(idsOf(parsed(o.out)), c.ids) << testing::PrintToString(c.args);
    }
}

TEST_F(HistoryCommand, JsonHoldsEveryFieldOfARun) {
    const Outcome o = run({"--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    const QJsonArray runs = parsed(o.out);
    ASSERT_EQ(runs.size(), 4);
    // The newest run comes first, so with four runs index 0 is id 4, index 1 is id 3 and index 2
    // is id 2.
    const QJsonObject failed = runs[2].toObject();
    EXPECT_EQ(failed["id"].toInteger(), 2);
    EXPECT_EQ(failed["database"].toObject()["server"].toString(), "");
    EXPECT_EQ(failed["database"].toObject()["fileId"].toString(), "9");
    EXPECT_EQ(failed["database"].toObject()["created"].toString(), "2026-02-03");
    EXPECT_EQ(failed["database"].toObject()["name"].toString(), "/data/other.fdb");
    const QJsonObject request = failed["request"].toObject();
    EXPECT_EQ(request["oldCode"].toString(), "C01");
    EXPECT_EQ(request["newCode"].toString(), "D01");
    EXPECT_EQ(request["merge"], QJsonValue(true));
    EXPECT_EQ(request["accountAttribution"], QJsonValue(true));
    // Comparing with a QJsonValue also proves that the field is there and is a boolean; toBool()
    // would give false for a missing field as well.
    EXPECT_EQ(request["centerVendor"], QJsonValue(false));
    // User, host and times depend on the machine and the moment, so they are only required to be
    // present.
    EXPECT_FALSE(failed["user"].toString().isEmpty());
    EXPECT_FALSE(failed["host"].toString().isEmpty());
    EXPECT_FALSE(failed["startedAt"].toString().isEmpty());
    EXPECT_FALSE(failed["endedAt"].toString().isEmpty());
    EXPECT_EQ(failed["attempts"].toInteger(), 1);
    EXPECT_EQ(failed["state"].toString(), "failed");
    EXPECT_EQ(failed["place"].toObject()["pass"].toString(), "rename");
    EXPECT_EQ(failed["place"].toObject()["table"].toString(), "STOCK");
    EXPECT_EQ(failed["place"].toObject()["column"].toString(), "PROVIDER_ID");
    EXPECT_EQ(failed["failure"].toString(), "lock conflict on no wait transaction");
    EXPECT_EQ(failed["passedOver"].toArray().size(), 0);
    EXPECT_EQ(failed["inProgress"], QJsonValue(false));
    EXPECT_EQ(failed["unfinished"], QJsonValue(true));

    const QJsonObject merged = runs[0].toObject();
    EXPECT_EQ(merged["state"].toString(), "finished");
    EXPECT_EQ(merged["attempts"].toInteger(), 2);
    EXPECT_EQ(merged["passedOver"].toArray(), QJsonArray({"SALE", "STOCK"}));
    EXPECT_EQ(merged["unfinished"], QJsonValue(false));
    EXPECT_EQ(runs[1].toObject()["state"].toString(), "terminated");
}

TEST_F(HistoryCommand, AbandonClosesAnUnfinishedRunOnly) {
    // Run 3 was asked to end while on SALE, so it is unfinished and may be closed; the answer has
    // to name the place where it stood.
    Outcome o = run({"--abandon", "3"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("E01 → F01（一般）不會再完成"));
    EXPECT_THAT(o.out, HasSubstr("「廠商代號異動」停在資料表 SALE"));
    o = run({"--json", "--unfinished"});
    EXPECT_EQ(idsOf(parsed(o.out)), std::vector<qint64>{2});
    // An abandoned run leaves the unfinished list but stays in the full one, still at index 1.
    EXPECT_EQ(parsed(run({"--json"}).out)[1].toObject()["state"].toString(), "abandoned");
    EXPECT_THAT(run({}).out, HasSubstr("結果：已放棄"));

    struct Case {
        const char* id;
        const char* says;
    };
    // Three refusals with a message of their own: the run closed just above, one that finished,
    // and an id that does not exist. Each goes to standard error with status 1 and leaves standard
    // output empty.
    for (const Case& c :
         {Case{"3", "已經放棄"}, Case{"1", "已經完成"}, Case{"99", "沒有編號 99"}}) {
        o = run({"--abandon", c.id});
        EXPECT_EQ(o.status, 1) << c.id;
        EXPECT_THAT(o.err, HasSubstr(c.says)) << c.id;
        EXPECT_EQ(o.out, "") << c.id;
    }
}

// A list that never reached standard output (a full disk, say) is no list of nothing:
// a script that asks for the unfinished runs must not read success there.
TEST_F(HistoryCommand, AListThatCannotBeWrittenIsNoSuccess) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"--unfinished", "--json"}}) {
        // The same arguments must succeed with an ordinary file first, so that the failure below
        // can come only from where the output goes.
        ASSERT_EQ(run(args).status, 0) << testing::PrintToString(args);
        // Writes to /dev/full fail with "no space left". With buffered output that may not show
        // until the flush, so the program has to check the flush too before it reports success.
        const Outcome lost = history(m_dir.path(), args, "/dev/full");
        EXPECT_EQ(lost.status, 1) << testing::PrintToString(args) << lost.err;
        EXPECT_THAT(lost.err, HasSubstr("異動清單無法寫到標準輸出"))
            << testing::PrintToString(args);
    }
}

TEST_F(HistoryCommand, RefusesAWrongCommandLine) {
    // An id must be a positive number with nothing after it; "3x" would pass a parser that stops
    // at the first non-digit. The other cases are options without their value, an unknown option,
    // and --abandon joined with a list option, which is refused in either order.
    const std::vector<std::vector<std::string>> cases = {
        {"--abandon", "x"},
        {"--abandon", "0"},
        {"--abandon", "3x"},
        {"--abandon"},
        {"--database"},
        {"--bogus"},
        {"--abandon", "3", "--json"},
        {"--unfinished", "--abandon", "3"},
    };
    for (const auto& args : cases) {
        const Outcome o = run(args);
        EXPECT_EQ(o.status, 2) << testing::PrintToString(args);
        EXPECT_THAT(o.err, HasSubstr("usage: quorlan-history")) << testing::PrintToString(args);
        EXPECT_EQ(o.out, "") << testing::PrintToString(args);
    }
    // Several refused lines name run 3, which sits at index 1. It must still be as the set-up left
    // it.
    EXPECT_EQ(parsed(run({"--json"}).out)[1].toObject()["state"].toString(), "terminated")
        << "a refused --abandon closed the run";
}

TEST_F(HistoryCommand, AnswersHelpAndVersionOnStandardOutput) {
    Outcome o = run({"--help"});
    EXPECT_EQ(o.status, 0);
    // Help that was asked for goes to standard output with status 0, whereas the usage text after
    // a wrong command line goes to standard error with status 2.
    EXPECT_THAT(o.out, StartsWith("usage: quorlan-history"));
    // The path as the operator would type it after ls or sqlite3, not in quotes.
    EXPECT_THAT(o.out, HasSubstr("\n  " + m_file + "\n"));
    EXPECT_EQ(o.err, "");
    o = run({"--version"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, std::string("quorlan-history ") + QUORLAN_VERSION_TEXT + "\n");
}

TEST(HistoryCommandJournal, UnusableExitsThreeAndMissingListsNothing) {
    test_support::TempDir dir;
    const std::string file = dir.file("quorlan/journal.sqlite");
    // Nothing has been written to the folder yet. A missing journal counts as an empty one: the
    // list succeeds, and abandoning run 1 fails with status 1 as for any unknown id, not with the
    // 3 of an unusable journal.
    Outcome o = history(dir.path(), {});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "沒有異動紀錄。\n");
    EXPECT_EQ(history(dir.path(), {"--json"}).out, "[]\n");
    EXPECT_EQ(history(dir.path(), {"--abandon", "1"}).status, 1);
    EXPECT_FALSE(std::filesystem::exists(file)) << "looking made a journal";

    std::filesystem::create_directories(dir.file("quorlan"));
    // An SQLite file begins with a fixed header, which these bytes lack, so the file is no
    // database although it has the right name.
    tool_support::writeFile(file, std::string(5000, 'x'));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--abandon", "1"}}) {
        o = history(dir.path(), args);
        EXPECT_EQ(o.status, 3) << testing::PrintToString(args);
        EXPECT_THAT(o.err, HasSubstr("不是異動紀錄檔"));
        EXPECT_THAT(o.err, HasSubstr(file));
    }
    // The file belongs to something else as far as the program can tell, so it must be refused
    // without being changed, even by --abandon.
    EXPECT_EQ(tool_support::readFile(file), std::string(5000, 'x'));
}

// A journal the program cannot look at (a folder it may not search, a link that leads nowhere
// but round) is not an operator who never ran an update: "nothing half-done" would be a lie.
TEST(HistoryCommandJournal, AJournalThatCannotBeLookedAtIsNotTakenForNone) {
    test_support::TempDir dir;
    const std::string file = dir.file("quorlan/journal.sqlite");
    std::filesystem::create_directories(dir.file("quorlan"));
    // The target is relative to the link's own folder, so the link points at itself and resolving
    // it fails with an error rather than "not found". Code that took every failed lookup for a
    // missing file would print an empty list with status 0.
    std::filesystem::create_symlink("journal.sqlite", file);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--unfinished", "--json"},
          std::vector<std::string>{"--abandon", "1"}}) {
        const Outcome o = history(dir.path(), args);
        EXPECT_EQ(o.status, 3) << testing::PrintToString(args) << o.out;
        EXPECT_THAT(o.err, HasSubstr(file)) << testing::PrintToString(args);
        EXPECT_EQ(o.out, "") << testing::PrintToString(args);
    }
}

// A finish runs every pass again from the first table, so it may stop before where an earlier
// attempt got to: the tables and passes that attempt did hold the new code whatever the last
// attempt's place says.
TEST(HistoryCommandJournal, AbandonOfAFinishDoesNotForgetWhatEarlierAttemptsDid) {
    struct Case {
        const char* name;
        State state;
        const char* failure;
    };
    const Case cases[] = {
        {"the finish failed", State::Failed, "lock conflict on no wait transaction"},
        {"the finish was asked to end", State::Terminated, ""},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case makes the run id 1 both times, as the --abandon below
        // expects.
        test_support::TempDir dir;
        {
            // The inner block ends the life of this Journal before the program opens the same
            // file.
            Journal j(dir.file("quorlan/journal.sqlite"));
            const std::int64_t id = j.begin({"", "7", "2026-01-02", "/data/shop.fdb"},
                                            {"A01", "B01", false, true, true});
            // The first attempt got as far as the center-vendor pass and the second stops in the
            // rename pass. The last place recorded therefore lies behind work that has already
            // been done.
            j.stopped(id, State::ConnectionLost, {"center-vendor", "UPAY", "PROVIDER_ID"},
                      "connection lost to database");
            j.beginAttempt(id);
            j.stopped(id, c.state, {"rename", "SALE", "PROVIDER_ID"}, c.failure);
        }
        const Outcome o = history(dir.path(), {"--abandon", "1"});
        EXPECT_EQ(o.status, 0) << c.name << o.err;
        EXPECT_THAT(o.out, HasSubstr("「廠商代號異動」停在資料表 SALE")) << c.name;
        // Going by the last place alone, the program might say that later passes have not started
        // or that tables still hold the old code A01. The first attempt makes such statements
        // untrue, so none of them may appear.
        for (const char* untrue : {"尚未開始", "仍是舊代號 A01。", "應仍是舊代號 A01"})
            EXPECT_THAT(o.out, Not(HasSubstr(untrue))) << c.name;
        EXPECT_THAT(o.out, HasSubstr("較早的嘗試")) << c.name;
    }
}

namespace {

// A chain run (1) with a plan run under it (2) that failed after two of its five units, a
// finished update (3), and a plan killed after one unit (4).
class HistoryCommandPlans : public testing::Test {
protected:
    void SetUp() override {
        const journal::Database shop = {"127.0.0.1", "7", "2026-01-02", "127.0.0.1:/data/shop.fdb"};
        Journal j(m_file);
        // The last number is the total of units, 2 here. No unit is ever marked done for the chain
        // itself, so it is listed as 0 / 2 even though the plan under it has finished two units of
        // its own.
        const std::int64_t chain =
            j.beginPlan(shop, {"", "", true, true, false}, journal::RunKind::Chain,
                        "mapping /srv/map.csv on 2 databases", "chain-key", "", 2);
        j.stopped(chain, State::Failed, {}, "a plan under it failed");
        // Passing the chain's id last makes this run its child; the listing then says it belongs
        // to run 1.
        const std::int64_t plan =
            j.beginPlan(shop, {"", "", true, true, false}, journal::RunKind::Plan,
                        "mapping /srv/map.csv (5 pairs)", "plan-key", "the plan", 5, chain);
        j.unitDone(plan, "STOCK 1");
        j.unitDone(plan, "SALE 1");
        j.stopped(plan, State::Failed, {"rename", "SALE", "PROVIDER_ID"}, "lock conflict");
        j.finished(j.begin(shop, {"A01", "B01", false, false, false}), {});
        const std::int64_t killed = j.beginPlan(shop, {"C01", "D01", false, false, false},
                                                journal::RunKind::Plan, "C01 -> D01", "k", "p", 3);
        j.unitDone(killed, "STOCK 1");
        // The run gets its ordinary record first; the SQL below then rewrites only the state, the
        // end time and the process mark.
        j.finished(killed, {});
        // Back to Running, as a kill leaves it: its process (this one) is alive, so the record
        // must name another.
        sqlite3* db = nullptr;
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a
        // half-made journal.
        ASSERT_EQ(::sqlite3_open(m_file.c_str(), &db), SQLITE_OK);
        // The changed process_started no longer fits this process, so the program must take the
        // run for one that was cut off, not for one still in progress. Id 4 holds only while this
        // is the fourth run begun above.
        ASSERT_EQ(::sqlite3_exec(db,
                                 "UPDATE runs SET state = 'running', ended_at = '', "
                                 "process_started = 'gone' WHERE id = 4",
                                 nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ::sqlite3_close(db);
    }

    Outcome run(const std::vector<std::string>& args) const { return history(m_dir.path(), args); }

    test_support::TempDir m_dir;
    std::string m_file = m_dir.file("quorlan/journal.sqlite");
};

}  // namespace

TEST_F(HistoryCommandPlans, ListsTheKindTheTitleAndTheUnitsDone) {
    const Outcome o = run({});
    EXPECT_EQ(o.status, 0) << o.err;
    // Parts that span several lines also fix which lines follow each other: a run without a parent
    // has no line saying what it belongs to, and a single update has no progress line. The killed
    // plan reads as ended midway although its stored state is still running.
    for (const char* part : {
             "  多資料庫異動：mapping /srv/map.csv on 2 databases（合併，帳款歸屬異動）\n"
             "  進度：0 / 2 個單元\n",
             "  批次異動：mapping /srv/map.csv (5 pairs)（合併，帳款歸屬異動）\n"
             "  屬於：編號 1\n"
             "  進度：2 / 5 個單元\n"
             "  結果：失敗（未完成）",
             "停在：完成 2 / 5 個單元後，在「廠商代號異動」的資料表 SALE（PROVIDER_ID）失敗："
             "lock conflict\n",
             "  單筆異動：A01 → B01（一般）\n  結果：已完成",
             "  批次異動：C01 -> D01（一般）\n  進度：1 / 3 個單元\n  結果：中途結束（未完成）",
         })
        EXPECT_THAT(o.out, HasSubstr(part));
}

TEST_F(HistoryCommandPlans, JsonHoldsTheKindTheTitleTheParentAndTheUnits) {
    const Outcome o = run({"--json"});
    ASSERT_EQ(o.status, 0) << o.err;
    const QJsonArray runs = parsed(o.out);
    ASSERT_EQ(runs.size(), 4);
    struct Case {
        qint64 id;
        const char* kind;
        const char* title;
        // Kept as a QJsonValue so that one column can hold both null and an id. A missing field
        // would be undefined, which does not equal null.
        QJsonValue parent;
        qint64 unitsDone;
        qint64 unitsTotal;
        const char* state;
        bool unfinished;
    };
    const Case cases[] = {
        {4, "plan", "C01 -> D01", QJsonValue::Null, 1, 3, "running", true},
        {3, "update", "", QJsonValue::Null, 0, 0, "finished", false},
        {2, "plan", "mapping /srv/map.csv (5 pairs)", 1, 2, 5, "failed", true},
        {1, "chain", "mapping /srv/map.csv on 2 databases", QJsonValue::Null, 0, 2, "failed", true},
    };
    for (int n = 0; n < 4; ++n) {
        const Case& c = cases[n];
        const QJsonObject r = runs[n].toObject();
        EXPECT_EQ(r["id"].toInteger(), c.id);
        EXPECT_EQ(r["kind"].toString(), c.kind) << c.id;
        EXPECT_EQ(r["title"].toString(), QString::fromUtf8(c.title)) << c.id;
        EXPECT_EQ(r["parent"], c.parent) << c.id;
        // toInteger() gives 0 for a missing field, which is just what run 3 expects, so the type
        // is checked separately.
        EXPECT_TRUE(r["unitsDone"].isDouble()) << c.id;
        EXPECT_EQ(r["unitsDone"].toInteger(), c.unitsDone) << c.id;
        EXPECT_EQ(r["unitsTotal"].toInteger(), c.unitsTotal) << c.id;
        EXPECT_EQ(r["state"].toString(), c.state) << c.id;
        EXPECT_EQ(r["unfinished"], QJsonValue(c.unfinished)) << c.id;
    }
    // The request of a plan run is its summary, as the plan gave it.
    const QJsonObject request = runs[0].toObject()["request"].toObject();
    EXPECT_EQ(request["oldCode"].toString(), "C01");
    EXPECT_EQ(request["newCode"].toString(), "D01");
    EXPECT_EQ(runs[2].toObject()["request"].toObject()["merge"], QJsonValue(true));
    EXPECT_EQ(runs[2].toObject()["place"].toObject()["table"].toString(), "SALE");
}

TEST_F(HistoryCommandPlans, AbandonsAPlanRunAndSaysWhatItLeft) {
    EXPECT_EQ(idsOf(parsed(run({"--json", "--unfinished"}).out)), (std::vector<qint64>{4, 2, 1}));
    Outcome o = run({"--abandon", "2"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("批次異動「mapping /srv/map.csv (5 pairs)」（合併，帳款歸屬異動）"
                                 "不會再完成。它記下完成了 2 / 5 個單元"));
    // Closing the plan does not close the chain above it: run 1 is still unfinished.
    EXPECT_EQ(idsOf(parsed(run({"--json", "--unfinished"}).out)), (std::vector<qint64>{4, 1}));
    o = run({"--abandon", "2"});
    EXPECT_EQ(o.status, 1);
    EXPECT_THAT(o.err, HasSubstr("已經放棄"));
    // The stored state is "running", but the process on record is gone, so the run may be closed.
    EXPECT_EQ(run({"--abandon", "4"}).status, 0) << "a plan killed mid-way is closed too";
}

namespace {

// A run whose connection went while its statement on STOCK was on the wire, with the server's
// words: that statement may have been committed before the answer was lost.
class HistoryCommandLostRun : public testing::Test {
protected:
    void SetUp() override {
        Journal j(m_file);
        const std::int64_t lost =
            j.begin({"127.0.0.1", "7", "2026-01-02", "127.0.0.1:/data/shop.fdb"},
                    {"A01", "B01", false, false, false});
        // A lost connection leaves open whether the statement on the named table took effect,
        // unlike a failure the server reported.
        j.stopped(lost, State::ConnectionLost, {"rename", "STOCK", "PROVIDER_ID"},
                  "connection lost to database");
    }

    Outcome run(const std::vector<std::string>& args) const { return history(m_dir.path(), args); }

    test_support::TempDir m_dir;
    std::string m_file = m_dir.file("quorlan/journal.sqlite");
};

}  // namespace

TEST_F(HistoryCommandLostRun, AbandonSaysTheTableItWasOnMayHaveChanged) {
    const Outcome o = run({"--abandon", "1"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("「廠商代號異動」停在資料表 STOCK"));
    EXPECT_THAT(o.out, HasSubstr("STOCK 本身可能已改"));
    // This wording would count STOCK among the tables that surely still hold the old code, which
    // nobody can know here.
    EXPECT_THAT(o.out, Not(HasSubstr("STOCK 與其後的資料表仍是舊代號")));
}

// Listing only reads: a journal an older version wrote stays one that version reads, and an
// empty file stays empty, whatever is asked of the list.
TEST(HistoryCommandJournal, ListingLeavesAnOlderOrEmptyJournalAsItFoundIt) {
    test_support::TempDir dir;
    const std::string file = dir.file("quorlan/journal.sqlite");
    std::filesystem::create_directories(dir.file("quorlan"));
    sqlite3* db = nullptr;
    ASSERT_EQ(::sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // The INSERT names no columns, so its values must follow the column order of the first
    // format's runs table.
    const std::string firstFormat =
        std::string(test_support::kFirstFormatJournal) +
        "INSERT INTO runs VALUES (1, '', '7', '2026-01-02', '/data/shop.fdb', 'A01', 'B01', 0, 0, "
        "0, 'op', 'elsewhere', '2026-03-04 05:06:07', '2026-03-04 05:07:00', 1, 'terminated', "
        "'rename', 'GOODS', 'PROVIDER_ID', '', 1, 'not pid 1', 'no boot');";
    ASSERT_EQ(::sqlite3_exec(db, firstFormat.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << ::sqlite3_errmsg(db);
    ::sqlite3_close(db);
    // Read after the connection is closed, so that the bytes are those of a file at rest.
    const std::string older = tool_support::readFile(file);
    const std::vector<std::vector<std::string>> lists = {
        {}, {"--unfinished", "--json"}, {"--database", "shop.fdb"}};
    for (const std::vector<std::string>& args : lists) {
        const Outcome o = history(dir.path(), args);
        EXPECT_EQ(o.status, 0) << testing::PrintToString(args) << o.err;
        EXPECT_THAT(o.out, HasSubstr("A01")) << testing::PrintToString(args);
        // Comparing every byte catches a silent upgrade of the format. EXPECT_TRUE is used so that
        // a failure does not print two whole binary files.
        EXPECT_TRUE(tool_support::readFile(file) == older) << testing::PrintToString(args);
    }

    // SQLite takes a file of no bytes for a valid empty database, so a program that opened it to
    // create its tables would succeed and make the file grow. A size of 0 shows that listing did
    // not.
    tool_support::writeFile(file, "");
    for (const std::vector<std::string>& args : lists) {
        const Outcome o = history(dir.path(), args);
        EXPECT_EQ(o.status, 0) << testing::PrintToString(args) << o.err;
        EXPECT_EQ(std::filesystem::file_size(file), 0u) << testing::PrintToString(args);
    }
}
