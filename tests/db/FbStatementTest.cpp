/*
 * Runs statements against a real database, first through the attachment's one-call methods and
 * then on statement objects driven by hand. The error tests make a call fail and compare the
 * statement carried by the DbError with the text that was passed in. The later tests follow the
 * order prepare, bind, execute, and only then read the change count or fetch rows, all within one
 * transaction that outlives the statement.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/DbError.h"
#include "db/driver/FbStatement.h"
#include "tests/support/TestDatabase.h"

using test_support::TestDatabase;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

// The cases rely on these rows: ID is the key that duplicates collide with, N rejects text that is
// no number, and the values 1, 2 and 3 decide the change counts.
const std::vector<std::string> kFixture = {
    "CREATE TABLE P (ID VARCHAR(10) NOT NULL PRIMARY KEY, N INTEGER, T VARCHAR(10))",
    "INSERT INTO P VALUES ('a', 1, 'x')", "INSERT INTO P VALUES ('b', 2, 'y')",
    "INSERT INTO P VALUES ('c', 3, 'z')"};

// Whichever way a statement runs and whichever step of it fails, the error
// names the statement for the developer, and what() stays the operator's
// text, without the statement.
TEST(FbStatement, ErrorsNameTheirStatementAndKeepTheOperatorsText) {
    TestDatabase database(kFixture);
    db::FbAttachment& a = database.admin();
    auto query = [&](std::vector<std::string> params) {
        // The parameters are captured by value because the returned function runs after this call
        // has ended and its argument is gone; the attachment lives as long as the test, so a
        // reference is enough.
        return [&a, params](const std::string& s) { a.query(s, params); };
    };
    auto execute = [&](std::vector<std::string> params) {
        return [&a, params](const std::string& s) { a.execute(s, params); };
    };
    auto executeIn = [&](std::vector<std::string> params) {
        return
            [&a, params](const std::string& s) { a.executeIn(*a.beginTransaction(), s, params); };
    };
    auto queryIn = [&](const std::string& s) { a.queryIn(*a.beginTransaction(), s, {}); };
    auto immediate = [&](const std::string& s) { a.executeImmediate(s); };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> run;
        std::string statement;
        std::string operatorText;  // what() starts with it
    };
    // Each case breaks a different step. A missing table or column fails at prepare, a wrong
    // number of values is caught by comparing counts, and a bad conversion or a key already taken
    // fails at the run: setting the ID of 'a' to 'b' collides with the second row. The UPDATE
    // given to query matches no row, so it could change nothing even if it ran.
    const Case cases[] = {
        {"query: prepare", query({}), "SELECT N FROM MISSING",
         "Unable to prepare the statement\nSQL Server Error: "},
        {"query: markers", query({}), "SELECT N FROM P WHERE ID = ?",
         "The statement has 1 parameter(s) but 0 value(s) were given"},
        {"query: no result set", query({}), "UPDATE P SET N = 0 WHERE ID = 'none'",
         "The statement returns no result set"},
        {"query: run", query({"not a number"}), "SELECT ID FROM P WHERE N = ?",
         "Unable to execute the statement\nSQL Server Error: "},
        {"execute in one exchange: prepare", execute({"1"}), "UPDATE MISSING SET N = ?",
         "Unable to prepare the statement\nSQL Server Error: "},
        {"execute in one exchange: markers", execute({"1"}), "UPDATE P SET N = ?, T = ?",
         "The statement has 2 parameter(s) but 1 value(s) were given"},
        {"execute in one exchange: run", execute({"b", "a"}), "UPDATE P SET ID = ? WHERE ID = ?",
         "Unable to execute the statement\nSQL Server Error: "},
        {"executeIn: run", executeIn({"a", "9", "w"}), "INSERT INTO P VALUES (?, ?, ?)",
         "Unable to execute the statement\nSQL Server Error: "},
        {"queryIn: prepare", queryIn, "SELECT NOTHING FROM P",
         "Unable to prepare the statement\nSQL Server Error: "},
        {"unprepared", immediate, "CREATE TABLE P (ID INTEGER)",
         "Unable to execute the statement\nSQL Server Error: "},
    };
    for (const Case& c : cases) {
        try {
            c.run(c.statement);
            // This records a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.statementText(), c.statement) << c.name;
            EXPECT_THAT(e.what(), StartsWith(c.operatorText)) << c.name;
            EXPECT_THAT(e.what(), Not(HasSubstr(c.statement))) << c.name;
        }
    }
    // None of them changed a row.
    EXPECT_EQ(
        database.rows("SELECT ID, N, T FROM P ORDER BY ID"),
        (std::vector<std::vector<std::string>>{{"a", "1", "x"}, {"b", "2", "y"}, {"c", "3", "z"}}));
}

// The text travels with the error out of the driver module and through the
// tool's own components; a failure that is no statement's names none.
TEST(FbStatement, ErrorsKeepTheirStatementThroughTheTool) {
    TestDatabase database(kFixture);
    std::unique_ptr<db::Database> tool = database.open();
    const std::string statement = "UPDATE P SET N = ? WHERE ID = ?";
    try {
        // The text can't be converted to the INTEGER column N, so the statement prepares and then
        // fails when it runs.
        tool->ExecuteCommand(statement, {"not a number", "a"});
        ADD_FAILURE() << "no error";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.statementText(), statement);
        EXPECT_THAT(e.what(), StartsWith("Unable to execute the statement\n"));
    }

    db::AttachOptions options;
    options.database = database.dir().file("missing.fdb");
    options.user = "SYSDBA";
    options.password = "masterkey";
    try {
        // Attaching fails before there is any statement, so the error's statement text must be
        // empty.
        db::FbAttachment::attach(db::FbClient::load(), options);
        ADD_FAILURE() << "attached to a missing database";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.statementText(), "");
        EXPECT_THAT(e.what(), StartsWith("Unable to connect to the database"));
    }
}

// The count the server keeps for each kind of change, summed, read from the
// statement itself after it ran; a statement that matched nothing or only
// read counts none.
TEST(FbStatement, CountsTheRowsItChanged) {
    TestDatabase database(kFixture);
    db::FbAttachment& a = database.admin();
    struct Case {
        const char* statement;
        std::vector<std::string> params;
        std::int64_t changed;
    };
    // The cases share one transaction and build on each other, so their order matters. The first
    // turns N of b and c into 12 and 13, two rows. The third copies all three rows as a2, b2 and
    // c2 with the same N. The delete then finds b, c, b2 and c2 above 10, four rows, and leaves a
    // and a2. No row has ID d, so the next case inserts one.
    const Case cases[] = {
        {"UPDATE P SET N = N + 10 WHERE ID <> ?", {"a"}, 2},
        {"UPDATE P SET N = 0 WHERE ID = ?", {"none"}, 0},
        {"INSERT INTO P (ID, N) SELECT ID || ?, N FROM P", {"2"}, 3},
        {"DELETE FROM P WHERE N > ?", {"10"}, 4},
        {"UPDATE OR INSERT INTO P (ID, N) VALUES (?, 5) MATCHING (ID)", {"d"}, 1},
        {"SELECT COUNT(*) FROM P WHERE ID = ?", {"a"}, 0},
    };
    // Declared before the statements so that it is destroyed after them; no case commits.
    const std::unique_ptr<db::FbTransaction> tr = a.beginTransaction();
    for (const Case& c : cases) {
        // A new statement for each case, so a count can't carry over from the case before.
        db::FbStatement st(db::FbClient::load(), a.handle(), c.statement, {});
        st.prepare(*tr);
        st.bind(c.params);
        ASSERT_TRUE(st.execute(*tr, false)) << c.statement;
        EXPECT_EQ(st.changedRows(), c.changed) << c.statement;
    }
}

// Prepared, bound, run and fetched step by step: the columns as described,
// every row with NULL told from a value, and a blob read in the statement's
// transaction.
TEST(FbStatement, FetchesEveryRowOfItsResult) {
    TestDatabase database({"CREATE TABLE B (ID INTEGER, MEMO BLOB SUB_TYPE TEXT, T CHAR(3))",
                           "INSERT INTO B VALUES (1, 'first memo', 'ab')",
                           "INSERT INTO B VALUES (2, NULL, NULL)",
                           "INSERT INTO B VALUES (3, 'third', 'c')"});
    db::FbAttachment& a = database.admin();
    const std::unique_ptr<db::FbTransaction> tr = a.beginTransaction();
    // CHAR(3) pads 'c' to three characters; with trimChar set, the row is expected to hold just
    // "c".
    db::FbStatement st(db::FbClient::load(), a.handle(),
                       "SELECT ID, MEMO, T FROM B WHERE ID >= ? ORDER BY ID", {.trimChar = true});
    st.prepare(*tr);
    EXPECT_EQ(st.columnCount(), 3u);
    // Binding 2 leaves out the first row, so the result starts with the row of NULLs and goes on
    // to one with a blob, which shows a NULL doesn't affect the row after it.
    st.bind({"2"});
    ASSERT_TRUE(st.execute(*tr, false));
    const db::Rows rows = st.fetchAll(*tr);
    EXPECT_EQ(rows.columnCount, 3u);
    using Row = std::vector<std::optional<std::string>>;
    EXPECT_EQ(rows.data,
              (std::vector<Row>{{"2", std::nullopt, std::nullopt}, {"3", "third", "c"}}));
}

}  // namespace
