// A statement prepared once and run again and again with new values, each
// run committed as ExecuteCommand commits its statement.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/DbError.h"
#include "db/ForwardingAccess.h"
#include "db/ProcedureScope.h"
#include "tests/support/TestDatabase.h"

using test_support::TestDatabase;
using Table = std::vector<std::vector<std::string>>;

namespace {

std::string failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const db::DbError& e) {
        return e.what();
    }
    return "(no failure)";
}

// The tool's own statements still open on the server, as another attachment
// sees them.
int openStatements(const TestDatabase& database) {
    return std::stoi(
        database
            .rows("SELECT COUNT(*) FROM MON$STATEMENTS s JOIN MON$ATTACHMENTS a "
                  "ON a.MON$ATTACHMENT_ID = s.MON$ATTACHMENT_ID WHERE "
                  "a.MON$SYSTEM_FLAG = 0 AND a.MON$ATTACHMENT_ID <> CURRENT_CONNECTION")
            .at(0)
            .at(0));
}

const std::vector<std::string> kRows = {
    "CREATE TABLE P (ID VARCHAR(10) NOT NULL PRIMARY KEY, NAME VARCHAR(20), N INTEGER)",
    "INSERT INTO P VALUES ('a', 'x', 1)", "INSERT INTO P VALUES ('b', 'x', 2)",
    "INSERT INTO P VALUES ('c', 'y', 3)"};

// Each run is committed as it returns, seen from another attachment at
// once, and counts the rows it changed; in a procedure as outside one,
// under each way the definition can say to commit.
TEST(PreparedCommand, EachRunIsCommittedWhenItReturnsAndCountsItsRows) {
    struct Case {
        const char* name;
        const char* definition;
        bool inProcedure;
    };
    const Case cases[] = {
        {"a transaction of its own", "", false},
        {"the retained transaction", "CommitRetain=True\n", false},
        {"repeatable read", "Interbase TransIsolation=RepeatableRead\n", false},
        {"in a procedure", "", true},
        {"in a procedure, CommitRetain", "CommitRetain=True\n", true},
        {"in a procedure, repeatable read", "Interbase TransIsolation=RepeatableRead\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase database(kRows);
        auto tool = database.open(c.definition);
        std::optional<db::ProcedureScope> procedure;
        if (c.inProcedure) procedure.emplace(*tool);
        auto command = tool->prepareCommand("UPDATE P SET N = N + 10 WHERE NAME = ?");
        // Prepared, not run.
        EXPECT_EQ(database.rows("SELECT SUM(N) FROM P"), (Table{{"6"}}));

        EXPECT_EQ(command->execute({"x"}), 2);
        EXPECT_EQ(database.rows("SELECT SUM(N) FROM P"), (Table{{"26"}}));
        EXPECT_EQ(command->execute({"none"}), 0);
        EXPECT_EQ(command->execute({"y"}), 1);
        EXPECT_EQ(database.rows("SELECT SUM(N) FROM P"), (Table{{"36"}}));
        command->executeUncounted({"y"});
        EXPECT_EQ(database.rows("SELECT N FROM P WHERE ID = 'c'"), (Table{{"23"}}));
    }
}

// A text that cannot be prepared fails at the prepare with the words its
// ExecuteCommand meets; the values of a run fail it as they fail
// ExecuteCommand, before anything runs; a failed run leaves the statement
// ready for the next.
TEST(PreparedCommand, FailsWhereAndAsExecuteCommandFails) {
    TestDatabase database(kRows);
    auto tool = database.open();
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> params;
        bool atPrepare;
    };
    const Case cases[] = {
        {"unknown table", "UPDATE MISSING SET ID = ? WHERE ID = ?", {"a", "b"}, true},
        {"syntax", "UPDATE P SET ID = ? WHERE", {"a"}, true},
        {"too few values", "UPDATE P SET ID = ? WHERE ID = ?", {"a"}, false},
        {"a value the code page cannot hold",
         "UPDATE P SET NAME = ? WHERE ID = ?",
         {"😀", "a"},
         false},
        {"conversion", "UPDATE P SET N = ? WHERE ID = ?", {"not a number", "a"}, false},
        {"duplicate key", "UPDATE P SET ID = ? WHERE ID = ?", {"a", "b"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = failureOf([&] { tool->ExecuteCommand(c.text, c.params); });
        ASSERT_NE(expected, "(no failure)");
        std::unique_ptr<db::PreparedCommand> command;
        const std::string atPrepare = failureOf([&] { command = tool->prepareCommand(c.text); });
        if (c.atPrepare) {
            EXPECT_EQ(atPrepare, expected);
            continue;
        }
        ASSERT_EQ(atPrepare, "(no failure)");
        EXPECT_EQ(failureOf([&] { command->execute(c.params); }), expected);
    }
    EXPECT_EQ(database.rows("SELECT ID, NAME, N FROM P ORDER BY ID"),
              (Table{{"a", "x", "1"}, {"b", "x", "2"}, {"c", "y", "3"}}));

    // A cursor one run opened would still be open at the next.
    EXPECT_EQ(failureOf([&] { tool->prepareCommand("SELECT ID FROM P"); }),
              "The statement returns a result set");

    auto rename = tool->prepareCommand("UPDATE P SET ID = ? WHERE ID = ?");
    EXPECT_THAT(failureOf([&] { rename->execute({"a", "b"}); }), testing::HasSubstr("PRIMARY"));
    EXPECT_EQ(rename->execute({"d", "b"}), 1);
    EXPECT_EQ(database.rows("SELECT ID FROM P ORDER BY ID"), (Table{{"a"}, {"c"}, {"d"}}));
}

TEST(PreparedCommand, ValuesGoInTheCodePageAsEveryParameterDoes) {
    TestDatabase database(kRows);
    auto tool = database.open();
    auto command = tool->prepareCommand("UPDATE P SET NAME = ? WHERE ID = ?");
    EXPECT_EQ(command->execute({"台灣廠商", "a"}), 1);
    EXPECT_EQ(*database.admin().query("SELECT NAME FROM P WHERE ID = 'a'").data.at(0).at(0),
              "\xA5\x78\xC6\x57\xBC\x74\xB0\xD3");
    auto lookup = tool->prepareCommand("UPDATE P SET N = 0 WHERE NAME = ?");
    EXPECT_EQ(lookup->execute({"台灣廠商"}), 1);
}

// The handle lives on the server as long as the command, and is freed
// before the attachment goes: when the command goes, when the connection is
// lost (the next run prepares again on the new one), and when the database
// components go first.
TEST(PreparedCommand, HandleLivesWithTheCommandAndNeverOutlivesItsAttachment) {
    TestDatabase database(kRows);
    auto tool = database.open();
    auto first = tool->prepareCommand("UPDATE P SET N = N + 1 WHERE ID = ?");
    auto second = tool->prepareCommand("UPDATE P SET N = N + 2 WHERE ID = ?");
    EXPECT_EQ(openStatements(database), 2);
    second.reset();
    EXPECT_EQ(openStatements(database), 1);

    database.run("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    EXPECT_THAT(failureOf([&] { first->execute({"a"}); }), testing::HasSubstr("SQL Server Error"));
    EXPECT_FALSE(tool->SQLConnection1->connected());
    EXPECT_EQ(first->execute({"a"}), 1);
    EXPECT_TRUE(tool->SQLConnection1->connected());
    EXPECT_EQ(openStatements(database), 1);
    EXPECT_EQ(database.rows("SELECT N FROM P WHERE ID = 'a'"), (Table{{"2"}}));

    tool.reset();
    EXPECT_EQ(openStatements(database), 0);
    EXPECT_THROW(first->execute({"a"}), db::DbError);
}

// The preview's connection keeps everything in one transaction it never
// commits: a prepared run changes rows there, counted, and nothing stays.
TEST(PreparedCommand, InTheHeldTransactionRunsUncommitted) {
    TestDatabase database(kRows);
    auto tool = database.open();
    tool->SQLConnection1->holdOneTransaction(1);
    auto command = tool->prepareCommand("UPDATE P SET N = N + 10 WHERE NAME = ?");
    EXPECT_EQ(command->execute({"x"}), 2);
    EXPECT_EQ(tool->OpenResultSet("SELECT SUM(N) FROM P").fieldAsText(0), "26");
    command.reset();
    tool.reset();
    EXPECT_EQ(database.rows("SELECT SUM(N) FROM P"), (Table{{"6"}}));
}

// Whoever stands between the caller and the database and prepares nothing
// runs the text afresh each time; a forwarding one passes the prepare on.
TEST(PreparedCommand, WithoutAPreparingDatabaseEachRunIsExecuteCounted) {
    class Log final : public db::DataAccess {
    public:
        db::ClientDataSet& OpenResultSet(const std::string&, const db::Params&) override {
            throw std::logic_error("not read");
        }
        db::ClientDataSet& resultSet() override { throw std::logic_error("not read"); }
        void ExecuteCommand(const std::string&, const db::Params&) override {
            throw std::logic_error("counted only");
        }
        std::optional<std::int64_t> executeCounted(const std::string& statement,
                                                   const db::Params& params) override {
            runs.push_back(statement + " " + params.at(0));
            return static_cast<std::int64_t>(runs.size());
        }
        std::vector<std::string> runs;
    };
    Log log;
    db::ForwardingAccess forwarding(log);
    auto command = forwarding.prepareCommand("UPDATE P SET N = ?");
    EXPECT_EQ(command->execute({"1"}), 1);
    EXPECT_EQ(command->execute({"2"}), 2);
    EXPECT_EQ(log.runs, (std::vector<std::string>{"UPDATE P SET N = ? 1", "UPDATE P SET N = ? 2"}));
}

}  // namespace
