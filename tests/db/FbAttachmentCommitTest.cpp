// A commit the server refuses: the statement it was to commit is reported as
// failed, and no later statement or commit of the attachment carries it in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/DbError.h"
#include "db/driver/FbStatement.h"
#include "tests/support/TestDatabase.h"

using test_support::TestDatabase;

namespace {

// The database refuses the first commit that would keep a row with ID 'z',
// then lets every later one through, as a commit trigger refusing for a
// passing reason (a check against another system) would.
const std::vector<std::string> kRefusesOneCommit = {
    "CREATE TABLE P (ID VARCHAR(10) NOT NULL PRIMARY KEY, N INTEGER)",
    "INSERT INTO P VALUES ('a', 1)",
    "INSERT INTO P VALUES ('b', 2)",
    "CREATE SEQUENCE REFUSALS",
    "CREATE EXCEPTION REFUSED 'refused'",
    "CREATE TRIGGER REFUSE_ONCE ON TRANSACTION COMMIT AS BEGIN "
    "IF (EXISTS (SELECT 1 FROM P WHERE ID = 'z') AND GEN_ID(REFUSALS, 1) = 1) "
    "THEN EXCEPTION REFUSED; END",
};

}  // namespace

TEST(FbAttachmentCommit, RefusedCommitLeavesNothingForTheNextStatementToCommit) {
    struct Case {
        const char* name;
        bool commitRetain;
        bool procedure;
        bool prepared;
    };
    const Case cases[] = {
        {"own transaction", false, false, false},
        {"retained transaction", true, false, false},
        {"retained transaction, prepared", true, false, true},
        {"procedure", false, true, false},
        {"procedure, prepared", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase database(kRefusesOneCommit);
        db::AttachOptions options = test_support::sysdbaOptions(database.path());
        options.commitRetain = c.commitRetain;
        auto tool = db::FbAttachment::attach(db::FbClient::load(), options);
        if (c.procedure) tool->beginProcedure();
        const std::string rename = "UPDATE P SET ID = ? WHERE ID = ?";
        try {
            if (c.prepared) {
                auto st = tool->prepare(rename);
                tool->executePrepared(*st, {"z", "a"});
            } else {
                tool->execute(rename, {"z", "a"});
            }
            ADD_FAILURE() << "the refused commit was not reported";
        } catch (const db::DbError& e) {
            EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
            EXPECT_FALSE(e.outcomeUnknown());
        }
        tool->execute("UPDATE P SET N = N + 1 WHERE ID = ?", {"b"});
        if (c.procedure) tool->endProcedure();
        tool.reset();
        EXPECT_EQ(database.rows("SELECT ID, N FROM P ORDER BY ID"),
                  (std::vector<std::vector<std::string>>{{"a", "1"}, {"b", "3"}}));
    }
}
