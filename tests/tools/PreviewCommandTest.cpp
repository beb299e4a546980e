#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "db/CodePage.h"
#include "journal/Journal.h"
#include "programs/preview/Report.h"
#include "programs/preview/StatementRecord.h"
#include "programs/support/FileText.h"
#include "programs/support/JsonWriter.h"
#include "tests/support/FirstFormatJournal.h"
#include "tests/support/OtherTransaction.h"
#include "tests/support/Shell.h"
#include "tests/tools/PreviewFixture.h"
#include "tests/tools/PreviewShop.h"
#include "vendor_code/Messages.h"
#include "vendor_code/RunRecord.h"

// POSIX leaves it to the program to declare this; the Command constructor copies the inherited
// variables from it.
extern char** environ;

using testing::HasSubstr;
using testing::Not;
using tools_test::Engine;
using tools_test::kShop;
using tools_test::PreviewShop;

namespace {

// quorlan-preview started as an operator starts it, with the shop's user
// settings and state folder; its output kept in files.
class Command {
public:
    // `out`: where standard output goes, a file of its own when empty.
    Command(const PreviewShop& shop, const std::vector<std::string>& args,
            const std::string& out = "")
        : m_out(out.empty() ? m_dir.file("out") : out), m_err(m_dir.file("err")) {
        std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + shop.settingsHome(),
                                                "XDG_STATE_HOME=" + shop.stateHome()};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view variable(*e);
            if (variable.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
                variable.rfind("XDG_STATE_HOME=", 0) != 0)
                environment.emplace_back(*e);
        }
        std::vector<std::string> argv = {QUORLAN_PREVIEW};
        argv.insert(argv.end(), args.begin(), args.end());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argp, envp;
        for (std::string& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        m_started = std::chrono::steady_clock::now();
        const int failed =
            posix_spawn(&m_pid, argp[0], &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    ~Command() {
        if (m_status) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // Only sends the signal. wait() still has to follow to collect the status, and the call must
    // come before it, while the number still belongs to the child.
    void signal(int number) const { ::kill(m_pid, number); }
    // Its exit status (128 + the signal when one ended it), or -1 when it
    // ran past `limit` (then it is killed).
    int wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        // The limit runs from the start of the child, not from this call. If a test spends 4
        // seconds on other checks first, a limit of 30 seconds leaves 26 here.
        const auto deadline = m_started + limit;
        int status = 0;
        // With WNOHANG, waitpid gives 0 as long as the child runs and its process number once it
        // has ended. That last call also reaps it, so wait() is meant for one call per Command.
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                // The killed child is already reaped, so a status is stored even here to keep the
                // destructor from signalling it again. m_seconds stays 0 on this path.
                m_status = -1;
                return -1;
            }
            // The pause between polls also bounds the precision of seconds(): the end may be
            // noticed some 20 ms late.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Measured when the end is noticed, so a test that does other work before calling wait()
        // may get a figure larger than the child's own running time.
        m_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
        // An ordinary exit with 2 gives 2; an end by SIGKILL, signal 9, gives 128 + 9 = 137, the
        // way a shell reports it.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return *m_status;
    }
    double seconds() const { return m_seconds; }
    // The file is read anew at each call. While the child runs this may be only part of the
    // output, which is enough for a failure message; checks on the content come after wait().
    std::string out() const { return tool_support::readFile(m_out); }
    std::string err() const { return tool_support::readFile(m_err); }

private:
    // Must stay declared before m_out and m_err: members are initialised in the order of
    // declaration, and both paths are built from this folder.
    test_support::TempDir m_dir;
    std::string m_out, m_err;
    pid_t m_pid = 0;
    std::chrono::steady_clock::time_point m_started;
    // Empty as long as the child has not been reaped; the destructor decides by this whether there
    // is still a process to end.
    std::optional<int> m_status;
    double m_seconds = 0;
};

// Text that does not parse is recorded as a failure together with the text itself, and the test
// goes on with an empty object, whose lookups give missing values.
QJsonObject jsonOf(const std::string& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// The JSON statement for `table` . `column`, or an empty object.
QJsonObject statementOf(const QJsonObject& document, const char* table, const char* column) {
    // Gives the first match. Table and column are both needed, because a table can occur twice:
    // GOODS comes once for PROVIDER_ID and once for PROVIDER_IDAC. A statement that is not found
    // yields an empty object, so ["rows"].toInt(-1) gives -1 and cannot pass for a count of 0.
    for (const QJsonValue& s : document["statements"].toArray()) {
        const QJsonObject o = s.toObject();
        if (o["table"].toString() == table && o["column"].toString() == column) return o;
    }
    return {};
}

// Everything the command can be asked, on one database, which must be as it
// was after all of them.
TEST(PreviewCommand, ExitsAndSaysAsTheWindowWould) {
    // All the cases share this one shop, so each relies on the earlier ones having left no trace:
    // the merge of A into B can only be previewed if the rename of A to Z before it did not stay.
    const PreviewShop shop(Engine::Embedded, kShop);
    // Taken before the first command, and compared only once all the cases are through.
    const test_support::Snapshot before = shop.rows();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string says;  // on standard output, or on standard error when empty
        // Looked for on standard error. Either text may be empty, and an empty one is not checked.
        std::string complains;
    };
    // In these cases status 2 goes with a command line or a code that is refused, 0 with a run
    // that would go through, and 1 with the merge that will still ask for its password. "--" ends
    // the options, so that "-Z" after it is read as a code.
    const Case cases[] = {
        {"no codes", {}, 2, "", "usage:"},
        {"one code", {"A"}, 2, "", "two codes are needed"},
        {"unknown option", {"--force", "A", "Z"}, 2, "", "unknown argument: --force"},
        {"blank new code", {"A", " \t"}, 2, vendor_code::kNewCodeBlank, ""},
        {"taken code without merge", {"A", "B"}, 2, vendor_code::kNewCodeExists, ""},
        {"unknown old code", {"Q", "Z"}, 2, vendor_code::kOldCodeUnknown, ""},
        {"code the code page cannot hold", {"A", "Z😀"}, 2, "Could not preview", ""},
        {"rename",
         {"A", "Z", "--account-attribution", "--center-vendor"},
         0,
         "The real run would finish.",
         ""},
        {"merge", {"--merge", "A", "B"}, 1, "the real run will ask for the merge password", ""},
        {"the vendor's name beside the old code", {"A", "Z"}, 0, "Old code: A (甲廠商)\n", ""},
        {"a code that starts like an option",
         {"--", "A", "-Z"},
         0,
         "The real run would finish.",
         ""},
        {"trigger effects allowed where there are none",
         {"--allow-trigger-effects", "A", "Z"},
         0,
         "Nothing was changed: every statement was rolled back.",
         ""},
    };
    // The checks are EXPECTs, so a failing case is reported with its name and the others still
    // run.
    for (const Case& c : cases) {
        Command command(shop, c.args);
        EXPECT_EQ(command.wait(), c.status) << c.name << "\n" << command.err();
        if (!c.says.empty()) {
            EXPECT_THAT(command.out(), HasSubstr(c.says)) << c.name;
        }
        if (!c.complains.empty()) {
            EXPECT_THAT(command.err(), HasSubstr(c.complains)) << c.name;
        }
    }
    test_support::expectRows(before, shop.rows(), "after every preview");
}

// The exit status vouches for the report: one that never reached standard output (a redirection
// to a full disk) is no preview, whatever the database said.
TEST(PreviewCommand, AReportThatCouldNotBeWrittenIsNoVerdict) {
    const PreviewShop shop(Engine::Embedded, kShop);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"A", "Z"}, std::vector<std::string>{"--json", "A", "Z"}}) {
        SCOPED_TRACE(args.front());
        Command command(shop, args, "/dev/full");
        EXPECT_EQ(command.wait(), 2) << command.err();
        EXPECT_THAT(command.err(), HasSubstr("Could not preview: the report could not be written"));
    }
}

TEST(PreviewCommand, JsonListsEveryStatementWithItsCountOrItsFailure) {
    const PreviewShop shop(Engine::Embedded, kShop);
    // Both codes exist in the shop, so this is a true merge: rows moved from A can collide with
    // rows B already has.
    Command command(shop, {"--json", "--merge", "--account-attribution", "A", "B"});
    ASSERT_EQ(command.wait(), 1) << command.err();
    const QJsonObject document = jsonOf(command.out());
    EXPECT_EQ(document["mode"].toString(), "merge");
    // The rename pass passes PROVIDER by in a merge: GOODS, PRICE, SHORT_CODES,
    // STORE_MAP, UPAY_SUB, UPAY_SUB_TEMP, UPAY_TOTAL, then GOODS again.
    const QJsonArray statements = document["statements"].toArray();
    // Seven statements of the rename pass and one of the account attribution pass make 8. The
    // check is an ASSERT because last() further down needs a list that is not empty.
    ASSERT_EQ(statements.size(), 8) << command.out();
    const QJsonObject goods = statementOf(document, "GOODS", "PROVIDER_ID");
    EXPECT_EQ(goods["pass"].toString(), "rename");
    // The default of -1 keeps a missing count apart from a real 0, which is a legitimate answer,
    // as for UPAY_SUB_TEMP below.
    EXPECT_EQ(goods["rows"].toInt(-1), 2);
    EXPECT_FALSE(goods.contains("error"));
    // A failed statement carries "error" and has no "rows". "passed_over" says that the merge
    // continues after it, and the counts of the statements that follow PRICE bear this out.
    const QJsonObject price = statementOf(document, "PRICE", "PROVIDER_ID");
    EXPECT_FALSE(price.contains("rows"));
    EXPECT_THAT(price["error"].toString().toStdString(), HasSubstr("PRICE_ONE_A_VENDOR"));
    EXPECT_TRUE(price["passed_over"].toBool());
    EXPECT_EQ(statementOf(document, "UPAY_SUB_TEMP", "PROVIDER_ID")["rows"].toInt(-1), 0);
    // Taken by position, which also checks the order: account attribution comes after the whole
    // rename pass.
    const QJsonObject account = statements.last().toObject();
    EXPECT_EQ(account["pass"].toString(), "account-attribution");
    EXPECT_EQ(account["column"].toString(), "PROVIDER_IDAC");
    // g1 and g4 moved to B before it, g2 was B's already.
    EXPECT_EQ(account["rows"].toInt(-1), 3);
}

// A run that stops before any statement fails (a table the dialect cannot
// name refuses the update whole) has no statement to carry the failure: the
// document must carry it itself, or a script reads an empty list and no error
// as a run that would change nothing.
TEST(PreviewCommand, JsonCarriesAStopThatNoStatementMet) {
    std::vector<std::string> fixture = kShop;
    fixture.push_back("CREATE TABLE \"goods_2\" (K VARCHAR(5), PROVIDER_ID VARCHAR(10))");
    const PreviewShop shop(Engine::Embedded, fixture);
    shop.writeConnection(true, 1);
    Command command(shop, {"--json", "A", "Z"});
    ASSERT_EQ(command.wait(), 1) << command.err();
    const QJsonObject document = jsonOf(command.out());
    EXPECT_EQ(document["mode"].toString(), "normal");
    EXPECT_TRUE(document["statements"].toArray().isEmpty()) << command.out();
    EXPECT_TRUE(document["error"].isNull());
    EXPECT_THAT(document["stop"].toString().toStdString(),
                HasSubstr("Unable to name the table \"goods_2\" under SQL dialect 1"))
        << command.out();

    // Where a statement met the failure, the document names it there and as the stop.
    shop.writeConnection(true);
    Command stopped(shop, {"--json", "A", "ZZZZ"});
    ASSERT_EQ(stopped.wait(), 1) << stopped.err();
    const QJsonObject failed = jsonOf(stopped.out());
    const QJsonObject shortCodes = statementOf(failed, "SHORT_CODES", "PROVIDER_ID");
    EXPECT_FALSE(shortCodes["error"].toString().isEmpty()) << stopped.out();
    EXPECT_EQ(failed["stop"], shortCodes["error"]);
    Command finishes(shop, {"--json", "A", "Z"});
    ASSERT_EQ(finishes.wait(), 0) << finishes.err();
    EXPECT_TRUE(jsonOf(finishes.out())["stop"].isNull()) << finishes.out();
}

// The sequences' values and the autonomous rows: what a rollback leaves.
struct Leftovers {
    // The two sequence values as text, so "0" is a sequence that has not been used.
    std::string audit, note;
    // The number of rows in AUDIT_LOG, the table where the autonomous transactions leave theirs.
    std::size_t logged = 0;
};

// GEN_ID with a step of 0 reads a sequence without moving it, so looking does not disturb the
// result. RDB$DATABASE has exactly one row, which makes the query return one row with both values.
Leftovers leftovers(const PreviewShop& shop) {
    auto attachment = shop.attach();
    const db::Rows numbers =
        attachment->query("SELECT GEN_ID(GEN_AUDIT, 0), GEN_ID(GEN_NOTE, 0) FROM RDB$DATABASE");
    return {numbers.data.at(0).at(0).value_or(""), numbers.data.at(0).at(1).value_or(""),
            attachment->query("SELECT K FROM AUDIT_LOG").data.size()};
}

// One shop serves all three commands, and their order matters: the two refused runs must come
// first, since the allowed one really moves the sequences and adds rows to the log, after which
// the checks for zero could not hold.
TEST(PreviewCommand, SendsNothingWhileTriggersWouldLeaveEffectsBehind) {
    const PreviewShop shop(Engine::Embedded, tools_test::shopWithTriggers());
    const test_support::Snapshot before = shop.rows();

    Command json(shop, {"--json", "A", "Z"});
    ASSERT_EQ(json.wait(), 2) << json.err();
    const QJsonObject document = jsonOf(json.out());
    EXPECT_TRUE(document["refused_for_trigger_effects"].toBool());
    EXPECT_TRUE(document["statements"].toArray().isEmpty());
    // Collected by trigger name and compared as a whole, so a trigger flagged without reason fails
    // the test just as a missing one does.
    std::map<std::string, std::vector<std::string>> flagged;
    for (const QJsonValue& t : document["trigger_effects"].toArray()) {
        const QJsonObject o = t.toObject();
        // The default of true means that an absent key fails too; the report has to say false
        // outright.
        EXPECT_FALSE(o["fires_without_statements"].toBool(true));
        std::vector<std::string>& effects = flagged[o["trigger"].toString().toStdString()];
        for (const QJsonValue& e : o["effects"].toArray())
            effects.push_back(e.toString().toStdString());
    }
    // The effects are found directly in a trigger or through a procedure it calls. A procedure
    // without stored source is flagged as well: where the preview cannot tell, it refuses.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"GOODS_NUMBERED", {"uses sequence GEN_AUDIT"}},
        {"PRICE_LOGGED", {"IN AUTONOMOUS TRANSACTION"}},
        {"SHORT_CODES_CALLS", {"through procedure TAKE_NUMBER: uses sequence GEN_AUDIT"}},
        {"STORE_MAP_HIDDEN",
         {"through procedure HIDDEN: cannot tell: procedure HIDDEN has no stored source"}},
        {"NOTE_NUMBERED", {"uses sequence GEN_NOTE"}},
    };
    EXPECT_EQ(flagged, expected);
    // With --json the refusal goes to standard error, beside the document on standard output; the
    // text report below carries the same words on standard output.
    EXPECT_THAT(json.err(), HasSubstr(preview::kRefusedForTriggerEffects));

    Command text(shop, {"A", "Z"});
    ASSERT_EQ(text.wait(), 2) << text.err();
    EXPECT_THAT(text.out(), HasSubstr("  PRICE_LOGGED (after update on PRICE)\n"
                                      "    IN AUTONOMOUS TRANSACTION\n"));
    EXPECT_THAT(text.out(), HasSubstr(preview::kRefusedForTriggerEffects));
    EXPECT_THAT(text.out(), Not(HasSubstr("PROVIDER_ID ")));  // no statement line
    EXPECT_THAT(text.out(), testing::EndsWith("Nothing was changed: no statement was sent.\n"));

    // Sequences stand outside transactions, so a rollback would not bring them back to 0. Zeros
    // here show that no trigger fired at all, which is more than rows that look the same could
    // show.
    const Leftovers untouched = leftovers(shop);
    EXPECT_EQ(untouched.audit, "0");
    EXPECT_EQ(untouched.note, "0");
    EXPECT_EQ(untouched.logged, 0u);
    test_support::expectRows(before, shop.rows(), "after a refused preview");

    // Allowed, the triggers do leave their effects, and the report says so.
    Command allowed(shop, {"--allow-trigger-effects", "A", "Z"});
    ASSERT_EQ(allowed.wait(), 0) << allowed.err();
    EXPECT_THAT(allowed.out(), HasSubstr("The real run would finish."));
    EXPECT_THAT(allowed.out(),
                HasSubstr("Every statement was rolled back, but what these triggers did may "
                          "remain: GOODS_NUMBERED (uses sequence GEN_AUDIT), PRICE_LOGGED (IN "
                          "AUTONOMOUS TRANSACTION)"));
    EXPECT_THAT(allowed.out(), Not(HasSubstr("Nothing was changed")));
    const Leftovers left = leftovers(shop);
    // Only checked for having moved, as more than one trigger draws on GEN_AUDIT, one of them
    // through TAKE_NUMBER. GEN_NOTE is used by a single trigger, and its value is checked exactly.
    EXPECT_NE(left.audit, "0");
    EXPECT_EQ(left.note, "1");
    // These rows outlive the rollback because they were committed in transactions of their own.
    EXPECT_EQ(left.logged, 2u);  // PRICE r1 and r3
}

// A table named through a UTF-8 client, as a shop's Chinese names come
// about, whose unique key meets the new vendor's row on a value stored in
// code page 950: the statement lines, the JSON and the merge report name it
// alike, and the server's text quoting the key is UTF-8 like the rest.
TEST(PreviewCommand, NamesATableAndQuotesItsKeyInUtf8Everywhere) {
    const PreviewShop shop(Engine::Embedded, kShop);
    {
        // The attachment is a temporary that ends with this statement, so the table exists and its
        // creator is gone before the rows are inserted.
        test_support::attachAsSysdba(shop.database(), shop.password(), "UTF8")
            ->executeImmediate(
                "CREATE TABLE \"進貨價格\" (K VARCHAR(5), PROVIDER_ID VARCHAR(10), ITEM "
                "VARCHAR(10), CONSTRAINT \"進貨_一廠一品\" UNIQUE (PROVIDER_ID, ITEM))");
    }
    {
        // The item is turned into code page 950 bytes by hand and put into the SQL as they are,
        // while the table's name in the same statement stays UTF-8.
        const std::string big5Item = db::CodePage("CP950").encode("甲品");
        auto look = shop.attach();
        // Both rows have the same item and differ only in the vendor. Merging A into B would turn
        // z1 into (B, 甲品), which z2 already is, so the unique constraint stops the statement.
        for (const char* row : {"'z1', 'A'", "'z2', 'B'"}) {
            look->executeImmediate("INSERT INTO \"進貨價格\" VALUES (" + std::string(row) + ", '" +
                                   big5Item + "')");
        }
    }

    Command json(shop, {"--json", "--merge", "A", "B"});
    ASSERT_EQ(json.wait(), 1) << json.err();
    const std::string out = json.out();
    // The function's result is compared with its input: if they are equal, there was nothing in
    // the output it had to alter.
    EXPECT_EQ(db::wellFormedUtf8(out), out) << "not well-formed UTF-8";
    const QJsonObject document = jsonOf(out);
    const QJsonObject held = statementOf(document, "進貨價格", "PROVIDER_ID");
    // Finding the statement by its Chinese name is a check in itself: a name garbled on the way
    // would give an empty object here.
    ASSERT_FALSE(held.isEmpty()) << out;
    EXPECT_TRUE(held["passed_over"].toBool());
    const std::string error = held["error"].toString().toStdString();
    EXPECT_THAT(error, HasSubstr("\"進貨_一廠一品\" on table \"進貨價格\""));
    EXPECT_THAT(error, HasSubstr("Problematic key value is (\"PROVIDER_ID\" = 'B', \"ITEM\" = "
                                 "'甲品')"));
    // Every string the reader took is the one the document holds, byte for byte.
    for (const QJsonValue& s : document["statements"].toArray()) {
        for (const QJsonValue& field : s.toObject()) {
            if (!field.isString()) continue;
            const std::string text = field.toString().toStdString();
            // Each parsed string is escaped again with the program's own writer and looked for in
            // the raw output. If the parser had altered a character while reading, the text would
            // not be found.
            EXPECT_THAT(out, HasSubstr(tool_support::jsonString(text)));
            // These three bytes are U+FFFD in UTF-8, the character a decoder puts in place of
            // bytes it cannot read.
            EXPECT_THAT(text, testing::Not(HasSubstr("\xEF\xBF\xBD")));
        }
    }

    Command text(shop, {"--merge", "A", "B"});
    ASSERT_EQ(text.wait(), 1) << text.err();
    // The gaps are matched as one or more blanks, so the test does not depend on the width of the
    // columns.
    EXPECT_THAT(text.out(), testing::ContainsRegex("\nrename +進貨價格 +PROVIDER_ID "));
    EXPECT_THAT(text.out(), HasSubstr("\n  進貨價格（與新廠商的資料重複，唯一鍵 進貨_一廠一品）"));
}

TEST(PreviewCommand, CouldNotPreviewWithoutItsConnectionOrWithABadTimeout) {
    const PreviewShop shop(Engine::Embedded, kShop);
    // The value is no number, and the command must stop over it instead of falling back on a
    // default.
    shop.writeSettings("PreviewLockTimeout=soon\n");
    Command badTimeout(shop, {"A", "Z"});
    EXPECT_EQ(badTimeout.wait(), 2);
    // A bad setting is reported on standard error; the failures to connect that follow are part of
    // the report on standard output.
    EXPECT_THAT(badTimeout.err(), HasSubstr("PreviewLockTimeout in [Quorlan] of"));

    test_support::writeFile(shop.settingsHome() + "/quorlan/quorlan.ini",
                            "[DBExpress]\nConnection Registry File=/nowhere/c.ini\n");
    Command noDefinition(shop, {"A", "Z"});
    EXPECT_EQ(noDefinition.wait(), 2);
    EXPECT_THAT(noDefinition.out(),
                HasSubstr("Driver/Connection Registry File '/nowhere/c.ini' not found"));

    // A fresh install: the shipped connection file, every line a comment.
    const std::string shipped = QUORLAN_SOURCE_DIR "/data/etc/dbxconnections.ini";
    test_support::writeFile(shop.settingsHome() + "/quorlan/quorlan.ini",
                            "[DBExpress]\nConnection Registry File=" + shipped + "\n");
    // Two lines in one message. The text report contains them as they stand, and the JSON "error"
    // must equal them exactly, line break included.
    const std::string says = "Missing DriverName property\nRead the connection definition file " +
                             shipped + ": it has no [Marvosa] section.";
    Command commented(shop, {"A", "Z"});
    EXPECT_EQ(commented.wait(), 2);
    EXPECT_THAT(commented.out(), HasSubstr(says));
    EXPECT_THAT(commented.out(), HasSubstr("Nothing was changed: no statement was sent."));
    // With no statement sent there was nothing to roll back, and the closing line must not claim
    // otherwise.
    EXPECT_THAT(commented.out(), Not(HasSubstr("rolled back")));
    Command commentedJson(shop, {"--json", "A", "Z"});
    EXPECT_EQ(commentedJson.wait(), 2);
    const QJsonObject document = jsonOf(commentedJson.out());
    EXPECT_EQ(document["error"].toString().toStdString(), says);
    EXPECT_TRUE(document["statements"].toArray().isEmpty());
    // The name comes from the shop's database, which was not reached, so the field is null.
    EXPECT_TRUE(document["vendor_name"].isNull());
}

// The machine's connection file is root's and its group's: an operator outside the group reads it
// as empty, but must hear that it is closed to the account and which group opens it, not that it
// lacks its section. The tests run as root, so the operator is the account nobody.
TEST(PreviewCommandOutsideTheGroup, IsToldTheConnectionFileIsClosedToTheAccount) {
    if (::geteuid() != 0 || std::system("id nobody >/dev/null 2>&1") != 0 ||
        std::system("getent group daemon >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs root, the account nobody and the group daemon";
    test_support::TempDir dir;
    namespace fs = std::filesystem;
    const fs::perms searchable = fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec;
    fs::permissions(dir.path(), searchable);
    fs::create_directories(dir.file("quorlan"));
    fs::permissions(dir.file("quorlan"), searchable);
    const std::string connections = dir.file("dbxconnections.ini");
    test_support::writeFile(connections,
                            "[Marvosa]\nDriverName=Interbase\nDatabase=/srv/pos/POS.FDB\n");
    ASSERT_EQ(
        std::system(("chown root:daemon '" + connections + "' && chmod 0640 '" + connections + "'")
                        .c_str()),
        0);
    test_support::writeFile(dir.file("quorlan/quorlan.ini"),
                            "[DBExpress]\nConnection Registry File=" + connections + "\n");
    const std::string command = "runuser -u nobody -- env XDG_CONFIG_HOME='" + dir.path() +
                                "' XDG_STATE_HOME='" + dir.path() +
                                "/state' '" QUORLAN_PREVIEW "' A Z 2>&1";
    const test_support::ShellEnded ended = test_support::shell(command);
    ASSERT_TRUE(ended.started);
    const std::string& output = ended.output;
    ASSERT_TRUE(ended.exited) << output;
    EXPECT_EQ(ended.exitCode, 2) << output;
    EXPECT_THAT(output, HasSubstr("Read the connection definition file " + connections +
                                  ": this account cannot read it; the administrator adds the "
                                  "account to its group daemon"));
    EXPECT_THAT(output, Not(HasSubstr("no [Marvosa] section")));
}

// Through the server, where another process can hold rows while the preview runs.
class PreviewCommandAgainstHeldRows : public testing::Test {
protected:
    // A skip here returns from SetUp, and googletest then leaves out the test body, so the tests
    // can use m_shop without checking it. The snapshot is taken before anyone holds a row.
    void SetUp() override {
        if (auto why = PreviewShop::unavailable(Engine::Server)) GTEST_SKIP() << *why;
        m_shop = std::make_unique<PreviewShop>(Engine::Server, kShop);
        m_before = m_shop->rows();
    }
    std::unique_ptr<PreviewShop> m_shop;
    test_support::Snapshot m_before;
};

TEST_F(PreviewCommandAgainstHeldRows, EndsWithinTheLockTimeoutAndSaysSo) {
    m_shop->writeSettings("PreviewLockTimeout=2\n");
    // The other transaction makes its update and stays open, so the row of s2 is locked until
    // rollBack(). The preview meets it in its STORE_MAP statement.
    test_support::OtherTransaction cashier(
        m_shop->database(), "UPDATE STORE_MAP SET CENTER_PROVIDERID = 'C' WHERE K = 's2'",
        m_shop->password());
    Command command(*m_shop, {"--json", "A", "Z"});
    EXPECT_EQ(command.wait(std::chrono::seconds(30)), 2) << command.err();
    // The two seconds of the setting plus eight for starting, connecting and a slow machine.
    EXPECT_LT(command.seconds(), 2 + 8.0);
    const QJsonObject document = jsonOf(command.out());
    const QJsonObject locked = statementOf(document, "STORE_MAP", "PROVIDER_ID");
    // A wait that ran out is reported in the preview's own words, with "locked" set to "waits":
    // the real run would stand waiting at this row. There is no count, and it is not a statement
    // the run would pass over.
    EXPECT_EQ(locked["error"].toString().toStdString(), preview::kRowsLocked);
    EXPECT_FALSE(locked.contains("rows"));
    EXPECT_FALSE(locked["passed_over"].toBool(true));
    EXPECT_EQ(locked["locked"].toString(), "waits");
    // The passes went on past it.
    EXPECT_EQ(statementOf(document, "UPAY_TOTAL", "PROVIDER_ID")["rows"].toInt(-1), 1);
    // The other transaction's change has to be undone before the rows are compared, so that a
    // difference could only come from the preview.
    cashier.rollBack();
    test_support::expectRows(m_before, m_shop->rows(), "after a preview that met held rows");
}

// A row the rename pass changes before it reaches STORE_MAP: held by the
// preview from then on.
constexpr const char* kChangedEarly = "UPDATE GOODS SET K = 'g1' WHERE K = 'g1'";

// Interrupted while a statement waits for the held rows: half of the
// passes' changes are in its transaction, and none must remain.
TEST_F(PreviewCommandAgainstHeldRows, LeavesNothingWhenInterruptedHalfWay) {
    // Long enough for the signal to arrive during the wait, and far enough above the 10 seconds
    // checked below to tell an interrupted wait from one that ran out.
    m_shop->writeSettings("PreviewLockTimeout=30\n");
    // SIGINT can be handled, so the command still reports and exits by itself. SIGKILL cannot, so
    // there the open transaction is left for the server to undo.
    for (const int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGKILL");
        // Made anew for each signal, since every round ends by rolling it back.
        test_support::OtherTransaction cashier(
            m_shop->database(), "UPDATE STORE_MAP SET CENTER_PROVIDERID = 'C' WHERE K = 's2'",
            m_shop->password());
        Command command(*m_shop, {"--merge", "--center-vendor", "A", "B"});
        // Past GOODS, the preview waits for STORE_MAP's row for the next 30 seconds.
        ASSERT_TRUE(test_support::waitUntilHeldElsewhere(m_shop->database(), m_shop->password(),
                                                         kChangedEarly))
            << command.err();
        // Sent only after the GOODS row was seen to be held by the preview, so there are
        // uncommitted changes to lose at this moment.
        command.signal(signal);
        if (signal == SIGINT) {
            // Its wait ends with the signal, the rows still held; nothing after it runs.
            EXPECT_EQ(command.wait(std::chrono::seconds(30)), 2);
            EXPECT_LT(command.seconds(), 10.0);
            // The cashier's transaction is still open, so the preview stopped because of the
            // signal and not because the row came free.
            EXPECT_FALSE(cashier.ended());
            EXPECT_THAT(command.out(), HasSubstr("Could not preview: interrupted"));
            cashier.rollBack();
        } else {
            EXPECT_EQ(command.wait(std::chrono::seconds(30)), 128 + SIGKILL);
            cashier.rollBack();
        }
        test_support::expectRows(m_before, m_shop->rows(), "after an interrupted preview");
    }
}

// WaitOnLocks=False: the real run fails at once on the held row, in the
// error box in normal mode, past the merge guard in a merge; the preview
// says so without waiting.
TEST_F(PreviewCommandAgainstHeldRows, WithoutWaitingOnLocksSaysTheRealRunFailsAtOnce) {
    // Changes the connection definition, not the preview's own settings: it decides what the real
    // run does on a held row, and the preview has to report that behaviour.
    m_shop->writeConnection(false);
    test_support::OtherTransaction cashier(
        m_shop->database(), "UPDATE STORE_MAP SET CENTER_PROVIDERID = 'C' WHERE K = 's2'",
        m_shop->password());
    Command normal(*m_shop, {"--json", "A", "Z"});
    // Status 1, where the waiting connection gave 2: a run that fails at once is a definite
    // answer, while a wait that ran out leaves the outcome open.
    EXPECT_EQ(normal.wait(std::chrono::seconds(30)), 1) << normal.err();
    // Less than the default lock budget of five seconds, so the budget was not waited out.
    EXPECT_LT(normal.seconds(), 5.0);
    const QJsonObject document = jsonOf(normal.out());
    const QJsonObject held = statementOf(document, "STORE_MAP", "PROVIDER_ID");
    // "fails" for an immediate conflict, as against "waits" when the run would stand in line. The
    // error is the server's own text here.
    EXPECT_EQ(held["locked"].toString(), "fails");
    EXPECT_THAT(held["error"].toString().toStdString(),
                HasSubstr("update conflicts with concurrent update"));
    EXPECT_FALSE(held["passed_over"].toBool(true));
    // The error box ended the run there.
    EXPECT_EQ(document["statements"].toArray().last().toObject(), held);

    Command merge(*m_shop, {"--merge", "A", "B"});
    EXPECT_EQ(merge.wait(std::chrono::seconds(30)), 1) << merge.err();
    // The first "-" stands where the count of rows would be. The brackets around WaitOnLocks=False
    // are escaped because they would otherwise form a group in the expression.
    EXPECT_THAT(merge.out(),
                testing::ContainsRegex("STORE_MAP +PROVIDER_ID +- +[0-9/]+  passed over at once on "
                                       "rows another transaction holds \\(WaitOnLocks=False\\)"));
    EXPECT_THAT(merge.out(), HasSubstr("WaitOnLocks=False in the connection definition makes it "
                                       "fail there at once instead of waiting"));
    // In a merge the held table is passed over and the run goes on to its end, unlike the normal
    // run above, whose last statement is the failed one.
    EXPECT_THAT(merge.out(), HasSubstr("The real run would finish and leave tables behind."));
    cashier.rollBack();
    test_support::expectRows(m_before, m_shop->rows(), "after previews that met a held row");
}

// The figures of the lock budget, with the default of five seconds: three
// held rows cost the preview the budget once, and a cashier who needs a row
// the preview has changed waits for the preview to end, no longer.
TEST_F(PreviewCommandAgainstHeldRows, ThreeHeldRowsCostTheBudgetOnceAndACashierWaitsNoLonger) {
    // The same preview with no row held. Its time is taken off below, so that starting and
    // connecting do not count towards the lock budget.
    Command unheld(*m_shop, {"A", "Z"});
    ASSERT_EQ(unheld.wait(), 0) << unheld.err();

    // Each entry holds its row until it is rolled back at the end, so no wait can end early
    // because a row came free.
    std::vector<std::unique_ptr<test_support::OtherTransaction>> holders;
    // Each update sets K to the value it already has: the row is locked, but its content stays the
    // same. The rows lie in three tables, so three different statements of the rename pass are
    // stopped.
    for (const char* update : {"UPDATE PRICE SET K = 'r1' WHERE K = 'r1'",
                               "UPDATE STORE_MAP SET K = 's2' WHERE K = 's2'",
                               "UPDATE UPAY_SUB SET K = 'u1' WHERE K = 'u1'"}) {
        holders.push_back(std::make_unique<test_support::OtherTransaction>(
            m_shop->database(), update, m_shop->password()));
    }
    Command command(*m_shop, {"--json", "A", "Z"});
    // The cashier may only ask once the preview holds the GOODS row; before that it would get the
    // row at once and measure nothing.
    ASSERT_TRUE(
        test_support::waitUntilHeldElsewhere(m_shop->database(), m_shop->password(), kChangedEarly))
        << command.err();
    // The clock is read on both sides of the constructor, which returns when its update has got
    // the row. The difference is therefore the time the cashier stood waiting.
    const auto asked = std::chrono::steady_clock::now();
    test_support::OtherTransaction cashier(m_shop->database(), kChangedEarly, m_shop->password());
    const double cashierWaited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_EQ(command.wait(std::chrono::seconds(60)), 2) << command.err();
    // Printed whether the test passes or not, so the measured times can be read from any run.
    std::printf(
        "three held rows, default PreviewLockTimeout: preview %.2f s (%.2f s with none "
        "held); a cashier on a row it changed waited %.2f s\n",
        command.seconds(), unheld.seconds(), cashierWaited);
    // Were the budget spent anew on each row, three rows would cost about 3 × 5 = 15 seconds; the
    // bound of 6 leaves room for one budget and a second to spare.
    EXPECT_LT(command.seconds() - unheld.seconds(), 5 + 1.0);
    EXPECT_LT(cashierWaited, 5 + 1.0);
    // Each comparison adds 0 or 1. Reaching 3 shows that the statements met after the budget was
    // used up are still tried and reported as locked.
    int locked = 0;
    for (const QJsonValue& s : jsonOf(command.out())["statements"].toArray())
        locked += s.toObject()["locked"].toString() == "waits";
    EXPECT_EQ(locked, 3);
    cashier.rollBack();
    for (auto& holder : holders) holder->rollBack();
    test_support::expectRows(m_before, m_shop->rows(), "after a preview that met three held rows");
}

// The run journal the preview reads: the one the window keeps in the shop's state folder.
std::string journalFile(const PreviewShop& shop) {
    // Only builds the path: neither the folder nor the file has to exist, and some tests depend on
    // their absence.
    return shop.stateHome() + "/quorlan/journal.sqlite";
}

// The shop's database as the journal names it: its identity as the server gives it.
journal::Database journalDatabaseOf(const PreviewShop& shop) {
    // The command looks up runs by this identity, so a record written under another one counts as
    // a run on some other database.
    return vendor_code::journalDatabase(shop.tool()->databaseIdentity());
}

// An update the window began on `on` (recorded in `shop`'s journal) and that
// was ended after the rename pass's first table: GOODS holds the new code
// where it held the old.
std::int64_t cutShortAfterGoods(const PreviewShop& shop, const journal::Request& request,
                                const PreviewShop* on = nullptr) {
    // Without `on` the run belongs to the shop itself. With it, the record goes into the journal
    // of `shop`, while both the identity in the record and the changed rows are those of the other
    // database.
    const PreviewShop& database = on != nullptr ? *on : shop;
    journal::Journal records(journalFile(shop));
    const std::int64_t id = records.begin(journalDatabaseOf(database), request);
    // Does by hand what the first statement of the rename pass would have done, and commits no
    // other table: the rest still hold the old code, as after a real interruption.
    database.attach()->executeImmediate("UPDATE GOODS SET PROVIDER_ID = '" + request.newCode +
                                        "' WHERE PROVIDER_ID = '" + request.oldCode + "'");
    // The place names the last statement reached. Together with the state it gives the words in
    // kGoodsCutShort that the report is expected to show.
    records.stopped(id, journal::State::Terminated, {"rename", "GOODS", "PROVIDER_ID"}, "");
    return id;
}

// A later update on the shop's database, finished.
std::int64_t finishedRun(const PreviewShop& shop, const journal::Request& request) {
    // Only the journal is written; the database is not touched. That is enough for the tests,
    // which need a later record naming certain codes and not its effects.
    journal::Journal records(journalFile(shop));
    const std::int64_t id = records.begin(journalDatabaseOf(shop), request);
    records.finished(id, {});
    return id;
}

// How the report words the place and the reason for a run recorded by cutShortAfterGoods; the same
// text is expected in the text report and in "stopped_at".
constexpr const char* kGoodsCutShort =
    "「廠商代號異動」的資料表 GOODS（PROVIDER_ID）或其後（程式被要求結束）";

// A half-done run on the previewed database is named at the top of the
// report, with what the window will do about it at its next start; a newer
// one on another database, or one closed for good, is not.
TEST(PreviewCommandJournal, NamesTheUnfinishedRunOnThisDatabaseOnly) {
    // Two shops with the same content, so the identity of the database is all that can tell their
    // runs apart.
    const PreviewShop shop(Engine::Embedded, kShop);
    const PreviewShop elsewhere(Engine::Embedded, kShop);
    // The three flags are merge, account attribution and center vendor, in that order; the JSON
    // checks below expect "normal", true and false for this run.
    const std::int64_t id = cutShortAfterGoods(shop, {"A", "Z", false, true, false});
    // Recorded later in the same journal, so a lookup that simply took the newest unfinished run
    // would name this one.
    cutShortAfterGoods(shop, {"C", "Y", true, false, true}, &elsewhere);
    // The journal sets the time when the run begins, so it is read back instead of being worked
    // out here.
    const std::string startedAt = journal::Journal(journalFile(shop)).run(id)->startedAt;
    const std::string named = "Unfinished run " + std::to_string(id) +
                              " on this database: A → Z (一般，帳款歸屬異動), started " +
                              startedAt + ", stopped at " + kGoodsCutShort + ".";

    // An unfinished run is only a notice: the preview of the typed codes still takes place and
    // decides the exit status.
    Command offered(shop, {"A", "Z"});
    EXPECT_EQ(offered.wait(), 0) << offered.err();
    EXPECT_THAT(offered.out(), testing::StartsWith(
                                   named + " The window offers to finish it at its next start; "
                                           "quorlan-preview --finish shows what that would do.\n"));
    EXPECT_THAT(offered.out(), Not(HasSubstr("C → Y")));

    Command json(shop, {"--json", "A", "Z"});
    EXPECT_EQ(json.wait(), 0) << json.err();
    const QJsonObject document = jsonOf(json.out());
    EXPECT_FALSE(document["finishing"].toBool(true));
    const QJsonObject run = document["unfinished_run"].toObject();
    EXPECT_EQ(run["id"].toInteger(), id);
    EXPECT_EQ(run["old_code"].toString(), "A");
    EXPECT_EQ(run["new_code"].toString(), "Z");
    EXPECT_EQ(run["mode"].toString(), "normal");
    EXPECT_TRUE(run["account_attribution"].toBool());
    EXPECT_FALSE(run["center_vendor"].toBool(true));
    EXPECT_EQ(run["started_at"].toString().toStdString(), startedAt);
    EXPECT_EQ(run["stopped_at"].toString().toStdString(), kGoodsCutShort);
    EXPECT_TRUE(run["finish_refused"].isNull());

    // A later update that involved Z: the window will refuse, and says why.
    const std::int64_t later = finishedRun(shop, {"Z", "Q", false, false, false});
    // Built from the window's own message, filled with the number of this run, its two codes and
    // the number of the later run.
    const std::string refusal = vendor_code::withArguments(
        vendor_code::kFinishRefusedLaterRun, {std::to_string(id), "A", "Z", std::to_string(later)});
    // The message has line breaks, and the text report puts it into one line with blanks in their
    // place. The JSON further down keeps the message as it is.
    std::string oneLine = refusal;
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    Command refused(shop, {"A", "Z"});
    EXPECT_EQ(refused.wait(), 0) << refused.err();
    EXPECT_THAT(refused.out(),
                testing::StartsWith(named +
                                    " The window will not finish it; at its next start "
                                    "it says: " +
                                    oneLine + "\n"));
    Command refusedJson(shop, {"--json", "A", "Z"});
    EXPECT_EQ(refusedJson.wait(), 0) << refusedJson.err();
    EXPECT_EQ(jsonOf(refusedJson.out())["unfinished_run"]
                  .toObject()["finish_refused"]
                  .toString()
                  .toStdString(),
              refusal);

    // Closes the run without finishing it. The later run stays in the journal, and the checks
    // below show that a finished run is not announced either.
    journal::Journal(journalFile(shop)).abandon(id);
    Command closed(shop, {"A", "Z"});
    EXPECT_EQ(closed.wait(), 0) << closed.err();
    EXPECT_THAT(closed.out(), Not(HasSubstr("Unfinished run")));
    EXPECT_THAT(closed.out(), testing::StartsWith("Old code: A (甲廠商)\n"));
    Command closedJson(shop, {"--json", "A", "Z"});
    EXPECT_EQ(closedJson.wait(), 0) << closedJson.err();
    EXPECT_TRUE(jsonOf(closedJson.out())["unfinished_run"].isNull());
}

// --finish sends what finishing the run would: the recorded request's
// statements on the half-done database, the same as a preview of that
// request with its codes and options, and leaves the database as it was.
TEST(PreviewCommandJournal, FinishPreviewsTheRecordedRequestOnTheHalfDoneDatabase) {
    struct Case {
        const char* name;
        journal::Request request;
        // Must say the same as `request`, as it would be typed: a request with merge and center
        // vendor set goes with --merge and --center-vendor.
        std::vector<std::string> asTyped;
        const char* mode;
        int status;
    };
    const Case cases[] = {
        {"normal with account attribution",
         {"A", "Z", false, true, false},
         {"--account-attribution", "A", "Z"},
         "normal",
         0},
        // The center vendor pass meets UPAY_TOTAL's collision.
        {"merge with center vendor",
         {"A", "B", true, false, true},
         {"--merge", "--center-vendor", "A", "B"},
         "merge",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A shop for each case, because setting up the interrupted run changes GOODS for good.
        const PreviewShop shop(Engine::Embedded, kShop);
        const std::int64_t id = cutShortAfterGoods(shop, c.request);
        // Taken after the interruption was set up, so the half-done state is what the previews
        // have to leave behind.
        const test_support::Snapshot halfDone = shop.rows();

        Command finishing(shop, {"--finish", "--json"});
        EXPECT_EQ(finishing.wait(), c.status) << finishing.err();
        std::vector<std::string> asTyped = {"--json"};
        asTyped.insert(asTyped.end(), c.asTyped.begin(), c.asTyped.end());
        Command typed(shop, asTyped);
        EXPECT_EQ(typed.wait(), c.status) << typed.err();

        const QJsonObject finish = jsonOf(finishing.out());
        const QJsonObject same = jsonOf(typed.out());
        EXPECT_TRUE(finish["finishing"].toBool());
        EXPECT_EQ(finish["unfinished_run"].toObject()["id"].toInteger(), id);
        EXPECT_EQ(finish["mode"].toString(), c.mode);
        EXPECT_TRUE(finish["error"].isNull());
        // Without this, two empty lists would pass the comparison that follows.
        ASSERT_GT(finish["statements"].toArray().size(), 1) << finishing.out();
        // The whole lists are compared, so the tables, their order, the counts and the errors must
        // all agree between the recorded request and the typed one.
        EXPECT_EQ(finish["statements"], same["statements"]) << finishing.out() << typed.out();
        EXPECT_EQ(finish["mode"], same["mode"]);
        // Done before the run was cut short: nothing left there.
        EXPECT_EQ(statementOf(finish, "GOODS", "PROVIDER_ID")["rows"].toInt(-1), 0);

        // Under --finish the report still opens with the run but leaves out the sentence offering
        // to finish it, since this very report shows what that would do.
        Command text(shop, {"--finish"});
        EXPECT_EQ(text.wait(), c.status) << text.err();
        EXPECT_THAT(text.out(), testing::StartsWith("Unfinished run " + std::to_string(id) +
                                                    " on this database: "));
        EXPECT_THAT(text.out(), Not(HasSubstr("The window offers")));
        EXPECT_THAT(text.out(), HasSubstr(std::string("Mode: ") + c.mode));
        EXPECT_THAT(text.out(), HasSubstr("every statement was rolled back"));
        test_support::expectRows(halfDone, shop.rows(), "after previewing the finish");
    }
}

// Whenever the window would finish nothing, --finish says why, sends no
// statement and exits 2; so does a command line that gives it a request.
TEST(PreviewCommandJournal, FinishExitsTwoWhereTheWindowWouldFinishNothing) {
    struct Case {
        // Prepares the shop and returns the words to look for. Some messages contain run numbers
        // that exist only after the journal is written, so the words cannot stand in the table as
        // constants.
        const char* name;
        // Makes the journal; the words the operator is then given.
        std::function<std::string(const PreviewShop&)> setUp;
        std::vector<std::string> args;
    };
    const std::string nothing =
        "Nothing to finish: the run journal holds no unfinished run on this database.";
    const Case cases[] = {
        {"no journal", [&](const PreviewShop&) { return nothing; }, {"--finish"}},
        {"only another database's run",
         [&](const PreviewShop& shop) {
             // This shop lives only until the lambda returns; what the command finds is the record
             // it left in the journal of the first one.
             const PreviewShop elsewhere(Engine::Embedded, kShop);
             cutShortAfterGoods(shop, {"A", "Z", false, false, false}, &elsewhere);
             return nothing;
         },
         {"--finish"}},
        {"only a finished run",
         [&](const PreviewShop& shop) {
             finishedRun(shop, {"A", "Z", false, false, false});
             return nothing;
         },
         {"--finish"}},
        {"a later run involved its new code",
         [](const PreviewShop& shop) {
             // The two runs share only their new code Z; their old codes are A and C. One code in
             // common is enough for the refusal.
             const std::int64_t id = cutShortAfterGoods(shop, {"A", "Z", false, false, false});
             const std::int64_t later = finishedRun(shop, {"C", "Z", false, false, false});
             return vendor_code::withArguments(
                 vendor_code::kFinishRefusedLaterRun,
                 {std::to_string(id), "A", "Z", std::to_string(later)});
         },
         {"--finish"}},
        // Recorded in normal mode: finishing now would merge without the password.
        {"PROVIDER holds both codes",
         [](const PreviewShop& shop) {
             // B is already a vendor in the shop, so PROVIDER has both A and B, although the
             // recorded request is a plain rename.
             const std::int64_t id = cutShortAfterGoods(shop, {"A", "B", false, false, false});
             return vendor_code::withArguments(vendor_code::kFinishRefusedBothCodes,
                                               {std::to_string(id), "A", "B"});
         },
         {"--finish"}},
        {"a journal that cannot be read",
         [](const PreviewShop& shop) {
             // No command has run on this shop yet, so the folder is made here before the file can
             // be written into it.
             std::filesystem::create_directories(shop.stateHome() + "/quorlan");
             test_support::writeFile(journalFile(shop), "not a journal\n");
             // Only the beginning is checked; what follows the colon is left open.
             return std::string("Could not preview: the run journal cannot be read: ");
         },
         {"--finish"}},
        {"codes given",
         [](const PreviewShop&) { return std::string("--finish takes the recorded request"); },
         {"--finish", "A", "Z"}},
        {"an option given",
         [](const PreviewShop&) { return std::string("--finish takes the recorded request"); },
         {"--finish", "--account-attribution"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PreviewShop shop(Engine::Embedded, kShop);
        // Must come before the snapshot, because several of these steps change GOODS themselves.
        const std::string says = c.setUp(shop);
        const test_support::Snapshot before = shop.rows();
        Command text(shop, c.args);
        EXPECT_EQ(text.wait(), 2);
        // The streams are joined because the words arrive on standard error for a wrong command
        // line and in the report for other cases. With --json, below, they are expected on
        // standard error in every case.
        EXPECT_THAT(text.out() + text.err(), HasSubstr(says));
        EXPECT_THAT(text.out(), Not(HasSubstr("PROVIDER_ID ")));  // no statement line
        std::vector<std::string> jsonArgs = c.args;
        jsonArgs.push_back("--json");
        Command json(shop, jsonArgs);
        EXPECT_EQ(json.wait(), 2);
        EXPECT_THAT(json.err(), HasSubstr(says));
        // Some refusals may come without a document. Where there is one, it has to say that it was
        // about finishing and list no statements.
        if (!json.out().empty()) {
            const QJsonObject document = jsonOf(json.out());
            EXPECT_TRUE(document["finishing"].toBool());
            EXPECT_TRUE(document["statements"].toArray().isEmpty());
        }
        test_support::expectRows(before, shop.rows(), "after --finish");
    }
}

// The preview only reads the journal: with none it makes none, nor its
// folder; with one it cannot read, it says so in a line and previews all
// the same, leaving the file as it was.
TEST(PreviewCommandJournal, MakesNoJournalAndGoesOnWithoutAReadableOne) {
    const PreviewShop shop(Engine::Embedded, kShop);
    // The typed request and --finish are each tried in text and in JSON, so every way that looks
    // into the journal meets a shop without one.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"A", "Z"}, {"--json", "A", "Z"}, {"--finish"}, {"--finish", "--json"}}) {
        Command command(shop, args);
        // The status is left aside here: without a journal --finish exits 2 and the plain previews
        // do not, and this loop is only about the complaint and the folder.
        command.wait();
        EXPECT_THAT(command.err(), Not(HasSubstr("cannot be read"))) << args.front();
    }
    // Checked after all four commands and before the folder is made below. Not even the state
    // folder may have appeared.
    EXPECT_FALSE(std::filesystem::exists(shop.stateHome()));

    std::filesystem::create_directories(shop.stateHome() + "/quorlan");
    test_support::writeFile(journalFile(shop), "not a journal\n");
    Command text(shop, {"A", "Z"});
    // The same file that makes --finish exit 2 is only a remark for an ordinary preview, which
    // does not depend on the journal for its answer.
    EXPECT_EQ(text.wait(), 0) << text.err();
    EXPECT_THAT(text.out(), HasSubstr("The real run would finish."));
    const std::string err = text.err();
    EXPECT_THAT(err, testing::StartsWith("The run journal cannot be read (" + journalFile(shop)));
    // One line break in all, so the remark is a single line and nothing else was written to
    // standard error.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    Command json(shop, {"--json", "A", "Z"});
    EXPECT_EQ(json.wait(), 0) << json.err();
    EXPECT_TRUE(jsonOf(json.out())["unfinished_run"].isNull());
    // The file is neither repaired nor replaced: its content is still what was written above,
    // after both commands have tried to read it.
    EXPECT_EQ(tool_support::readFile(journalFile(shop)), "not a journal\n");
}

// The journal as an older version left it: its first format, a run on the
// shop's database cut short after GOODS, by a process long gone. The window
// of that version reads no journal of a later format.
void writeFirstFormatJournal(const PreviewShop& shop) {
    const journal::Database on = journalDatabaseOf(shop);
    std::filesystem::create_directories(shop.stateHome() + "/quorlan");
    sqlite3* db = nullptr;
    ASSERT_EQ(::sqlite3_open(journalFile(shop).c_str(), &db), SQLITE_OK);
    auto quoted = [](const std::string& text) { return "'" + text + "'"; };
    const std::string script =
        std::string(test_support::kFirstFormatJournal) + "INSERT INTO runs VALUES (1, " +
        quoted(on.server) + ", " + quoted(on.fileId) + ", " + quoted(on.created) + ", " +
        quoted(on.name) +
        ", 'A', 'Z', 0, 0, 0, 'op', 'elsewhere', '2026-03-04 05:06:07', '2026-03-04 05:07:00', 1, "
        "'terminated', 'rename', 'GOODS', 'PROVIDER_ID', '', 1, 'not pid 1', 'no boot');";
    EXPECT_EQ(::sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << ::sqlite3_errmsg(db);
    ::sqlite3_close(db);
}

// Ctrl-C or a polite kill that comes once the report is out, as the program goes away: the
// client library's own handler, which took both signals over at its first attachment, would wake
// its shutdown thread into what the exit tears down. The preview ends with its own status.
TEST(PreviewCommandSignalledAsItEnds, EndsWithThePreviewsStatus) {
    if (auto why = PreviewShop::unavailable(Engine::Server)) GTEST_SKIP() << *why;
    const PreviewShop shop(Engine::Server, kShop);
    for (const int number : {SIGTERM, SIGINT}) {
        // The race is the exit's: a few runs of each.
        for (int run = 0; run < 5; ++run) {
            SCOPED_TRACE("signal " + std::to_string(number) + ", run " + std::to_string(run));
            Command command(shop, {"A", "Z"});
            bool reported = false;
            for (int waited = 0; waited < 100000 && !reported; ++waited) {
                reported = command.out().find("Nothing was changed") != std::string::npos;
                if (!reported) std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            ASSERT_TRUE(reported) << command.out() << command.err();
            command.signal(number);
            EXPECT_EQ(command.wait(), 0) << command.err();
        }
    }
}

// Whatever format the journal is in, the preview reads it as it stands and
// leaves the file byte for byte as it was: brought up to date, it would be
// one the older window that wrote it can no longer read.
TEST(PreviewCommandJournal, LeavesAnOlderOrEmptyJournalAsItFoundIt) {
    const PreviewShop shop(Engine::Embedded, kShop);
    writeFirstFormatJournal(shop);
    const std::string firstFormat = tool_support::readFile(journalFile(shop));
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"A", "Z"}, {"--finish", "--json"}}) {
        Command command(shop, args);
        EXPECT_EQ(command.wait(), 0) << command.err();
        EXPECT_THAT(command.err(), Not(HasSubstr("cannot be read"))) << args.front();
        EXPECT_THAT(command.out(), HasSubstr(args.front() == "A" ? "Unfinished run 1 on this "
                                                                   "database: A → Z"
                                                                 : "\"unfinished_run\":{\"id\":1"))
            << command.out();
        EXPECT_TRUE(tool_support::readFile(journalFile(shop)) == firstFormat) << args.front();
    }

    test_support::writeFile(journalFile(shop), "");
    Command empty(shop, {"A", "Z"});
    EXPECT_EQ(empty.wait(), 0) << empty.err();
    EXPECT_THAT(empty.out(), Not(HasSubstr("Unfinished run")));
    EXPECT_EQ(std::filesystem::file_size(journalFile(shop)), 0u);
}

}  // namespace
