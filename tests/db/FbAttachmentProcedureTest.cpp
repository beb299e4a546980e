// An attachment's procedure: under read committed its statements share a
// transaction in which the server commits each statement as it ends.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "db/DbError.h"
#include "tests/support/TestDatabase.h"

using test_support::TestDatabase;

namespace {

std::unique_ptr<db::FbAttachment> attach(const TestDatabase& database,
                                         db::Isolation isolation = db::Isolation::ReadCommitted,
                                         bool commitRetain = false) {
    db::AttachOptions options = test_support::sysdbaOptions(database.path());
    options.isolation = isolation;
    options.commitRetain = commitRetain;
    return db::FbAttachment::attach(db::FbClient::load(), options);
}

std::string single(db::FbAttachment& attachment, const std::string& select) {
    return attachment.query(select).data.at(0).at(0).value_or("<null>");
}

// A failing statement tells the operator what it tells outside a procedure,
// leaves nothing of itself (a statement that fails at its third row keeps
// nothing of the first two), and the statements around it stay committed.
TEST(FbAttachmentProcedure, FailingStatementSaysTheSameLeavesNothingAndTheNextGoesOn) {
    TestDatabase database({"CREATE TABLE P (ID VARCHAR(10) NOT NULL PRIMARY KEY, N INTEGER)",
                           "INSERT INTO P VALUES ('a', 1)", "INSERT INTO P VALUES ('b', 2)",
                           "INSERT INTO P VALUES ('c', 3)"});
    struct Case {
        const char* name;
        const char* statement;
        std::vector<std::string> params;
    };
    const Case cases[] = {
        {"unknown table", "UPDATE MISSING SET ID = ? WHERE ID = ?", {"a", "b"}},
        {"syntax", "UPDATE P SET ID = ? WHERE", {"a"}},
        {"conversion", "UPDATE P SET N = ? WHERE ID = ?", {"not a number", "a"}},
        {"duplicate key", "UPDATE P SET ID = ? WHERE ID = ?", {"a", "b"}},
        {"fails at the third row", "UPDATE P SET N = 10 / (N - ?)", {"3"}},
    };
    auto tool = attach(database);
    int done = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string outside;
        try {
            tool->execute(c.statement, c.params);
            ADD_FAILURE() << "no error";
        } catch (const db::DbError& e) {
            outside = e.what();
        }
        tool->beginProcedure();
        tool->execute("UPDATE P SET N = N + 1 WHERE ID = 'a'");
        try {
            tool->execute(c.statement, c.params);
            ADD_FAILURE() << "no error in the procedure";
        } catch (const db::DbError& e) {
            EXPECT_EQ(std::string(e.what()), outside);
        }
        tool->execute("UPDATE P SET N = N + 1 WHERE ID = 'b'");
        ++done;
        // Seen from elsewhere before the procedure ends.
        EXPECT_EQ(
            database.rows("SELECT ID, N FROM P ORDER BY ID"),
            (std::vector<std::vector<std::string>>{
                {"a", std::to_string(1 + done)}, {"b", std::to_string(2 + done)}, {"c", "3"}}));
        tool->endProcedure();
    }
}

// The shared transaction is the server's autocommit kind, under read
// committed only: under RepeatableRead every statement keeps a transaction
// of its own (or the retained one), as outside a procedure. None is left
// once the procedure ends.
TEST(FbAttachmentProcedure, SharesATransactionUnderReadCommittedOnly) {
    TestDatabase database(
        {"CREATE TABLE P (ID VARCHAR(10), N INTEGER)", "INSERT INTO P VALUES ('a', 1)"});
    struct Case {
        const char* name;
        db::Isolation isolation;
        bool commitRetain;
        int autocommitDuring, openDuring, openAfter;
    };
    const Case cases[] = {
        {"read committed", db::Isolation::ReadCommitted, false, 1, 1, 0},
        {"dirty read", db::Isolation::DirtyRead, false, 1, 1, 0},
        {"read committed, CommitRetain", db::Isolation::ReadCommitted, true, 1, 1, 0},
        {"repeatable read", db::Isolation::RepeatableRead, false, 0, 0, 0},
        {"repeatable read, CommitRetain", db::Isolation::RepeatableRead, true, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tool = attach(database, c.isolation, c.commitRetain);
        // Asked elsewhere: a statement of the tool's own would start a retained transaction.
        const std::string id = database
                                   .rows(
                                       "SELECT MON$ATTACHMENT_ID FROM MON$ATTACHMENTS WHERE "
                                       "MON$SYSTEM_FLAG = 0 AND MON$ATTACHMENT_ID <> "
                                       "CURRENT_CONNECTION")
                                   .at(0)
                                   .at(0);
        const std::string open =
            "SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID = " + id;
        auto openCount = [&](const std::string& where) {
            return std::stoi(database.rows(open + where).at(0).at(0));
        };
        tool->beginProcedure();
        tool->execute("UPDATE P SET N = N + 1");
        tool->query("SELECT N FROM P");
        EXPECT_EQ(openCount(" AND MON$AUTO_COMMIT = 1"), c.autocommitDuring);
        EXPECT_EQ(openCount(""), c.openDuring);
        tool->endProcedure();
        EXPECT_EQ(openCount(""), c.openAfter);
    }
}

// However often the server commits in it, the shared transaction holds the
// oldest snapshot at its start; once it is older than its limit the next
// statement ends it and starts another, and the oldest snapshot moves on.
TEST(FbAttachmentProcedure, OldestSnapshotMovesOnOnceTheTransactionHasLivedItsTime) {
    TestDatabase database(
        {"CREATE TABLE P (ID VARCHAR(10), N INTEGER)", "INSERT INTO P VALUES ('a', 1)"});
    auto tool = attach(database);
    auto oldestSnapshot = [&] {
        return std::stoll(
            database.rows("SELECT MON$OLDEST_SNAPSHOT FROM MON$DATABASE").at(0).at(0));
    };
    tool->beginProcedure();
    const long long first =
        std::stoll(single(*tool, "SELECT CURRENT_TRANSACTION FROM RDB$DATABASE"));
    for (int i = 0; i < 3; ++i) tool->execute("UPDATE P SET N = N + 1");
    EXPECT_LE(oldestSnapshot(), first);

    std::this_thread::sleep_for(db::FbAttachment::kLongestProcedureTransaction +
                                std::chrono::milliseconds(200));
    tool->execute("UPDATE P SET N = N + 1");
    EXPECT_GT(oldestSnapshot(), first);
    tool->endProcedure();
    EXPECT_EQ(database.rows("SELECT N FROM P"), (std::vector<std::vector<std::string>>{{"5"}}));
}

}  // namespace
