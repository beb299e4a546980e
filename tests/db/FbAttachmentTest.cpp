#include <gtest/gtest.h>
#include <ibase.h>

#include <optional>
#include <string>
#include <vector>

#include "db/driver/FbLogin.h"
#include "db/driver/FbStatus.h"
#include "tests/support/TestDatabase.h"

using test_support::TestDatabase;

namespace {

// The setting stays in the database's header: each attachment either changes
// it or, given nothing, leaves what the one before it set.
TEST(FbAttachmentForcedWrites, FollowTheOptionAndStayWhenNoneIsGiven) {
    TestDatabase database;
    struct Step {
        std::optional<bool> option;
        const char* seen;
    };
    for (const Step& step : {Step{false, "0"}, Step{std::nullopt, "0"}, Step{true, "1"},
                             Step{std::nullopt, "1"}, Step{false, "0"}}) {
        db::AttachOptions options;
        options.database = database.path();
        options.user = "SYSDBA";
        options.password = "masterkey";
        options.forcedWrites = step.option;
        auto attachment = db::FbAttachment::attach(db::FbClient::load(), options);
        EXPECT_EQ(attachment->query("SELECT MON$FORCED_WRITES FROM MON$DATABASE").data.at(0).at(0),
                  step.seen)
            << (step.option ? (*step.option ? "on" : "off") : "none");
    }
}

// The error an UPDATE gives when prepared, described and executed step by
// step on handles of its own: the operator's text before one exchange did
// all three.
db::DbError preparedPathError(db::FbAttachment& attachment, const std::string& statement,
                              std::vector<std::string> params) {
    const db::FbClient& client = db::FbClient::load();
    db::Status status{};
    isc_tr_handle tr = 0;
    const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                        isc_tpb_rec_version, isc_tpb_wait};
    client.startTransaction(status, &tr, 1, attachment.handle(), sizeof tpb, tpb);
    isc_stmt_handle st = 0;
    client.dsqlAllocateStatement(status, attachment.handle(), &st);
    std::optional<db::DbError> error;
    client.dsqlPrepare(status, &tr, &st, 0, statement.c_str(), 3, nullptr);
    if (db::failed(status)) {
        error = client.error("Unable to prepare the statement", status);
    } else {
        std::vector<unsigned char> raw(XSQLDA_LENGTH(params.size()));
        auto* in = reinterpret_cast<XSQLDA*>(raw.data());
        in->version = SQLDA_VERSION1;
        in->sqln = in->sqld = static_cast<short>(params.size());
        for (std::size_t i = 0; i < params.size(); ++i) {
            in->sqlvar[i].sqltype = SQL_TEXT;
            in->sqlvar[i].sqllen = static_cast<short>(params[i].size());
            in->sqlvar[i].sqldata = params[i].data();
        }
        client.dsqlExecute(status, &tr, &st, SQLDA_VERSION1, in);
        if (db::failed(status)) error = client.error("Unable to execute the statement", status);
    }
    client.dsqlFreeStatement(status, &st, DSQL_drop);
    client.rollbackTransaction(status, &tr);
    if (!error) ADD_FAILURE() << "the statement did not fail: " << statement;
    return error.value_or(db::DbError(""));
}

// A failing UPDATE tells the operator the same as it did when prepare and
// execute were separate calls: whether the text or its run failed, and every
// line and code the server gave.
TEST(FbAttachmentExecute, FailsWithThePreparedPathsWords) {
    TestDatabase database({"CREATE TABLE P (ID VARCHAR(10) NOT NULL PRIMARY KEY, N INTEGER)",
                           "INSERT INTO P VALUES ('a', 1)", "INSERT INTO P VALUES ('b', 2)"});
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
        {"too long for the column", "UPDATE P SET ID = ? WHERE ID = ?", {"abcdefghijkl", "a"}},
    };
    for (const Case& c : cases) {
        const db::DbError expected = preparedPathError(database.admin(), c.statement, c.params);
        try {
            database.admin().execute(c.statement, c.params);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const db::DbError& e) {
            EXPECT_EQ(std::string(e.what()), std::string(expected.what())) << c.name;
            EXPECT_EQ(e.iscCode(), expected.iscCode()) << c.name;
            EXPECT_EQ(e.sqlState(), expected.sqlState()) << c.name;
            EXPECT_EQ(e.uniqueKey(), expected.uniqueKey()) << c.name;
        }
    }
    // Nothing of the failed statements stayed.
    EXPECT_EQ(database.rows("SELECT ID, N FROM P ORDER BY ID"),
              (std::vector<std::vector<std::string>>{{"a", "1"}, {"b", "2"}}));
}

// Values go to their markers, NULL-free and empty alike, and change only the
// rows they name.
TEST(FbAttachmentExecute, BindsEveryValueToItsMarker) {
    TestDatabase database({"CREATE TABLE P (ID VARCHAR(10), N INTEGER, T VARCHAR(10))",
                           "INSERT INTO P VALUES ('a', 1, 'x')",
                           "INSERT INTO P VALUES ('', 2, 'y')",
                           "INSERT INTO P VALUES ('c', 3, 'z')"});
    database.admin().execute("UPDATE P SET N = ?, T = ? WHERE ID = ?", {"41", "", ""});
    database.admin().execute("UPDATE P SET T = 'w' WHERE ID = 'c'");
    database.admin().execute("UPDATE P SET N = ? WHERE ID = ?", {" 7 ", "a"});
    EXPECT_EQ(
        database.rows("SELECT ID, N, T FROM P ORDER BY N"),
        (std::vector<std::vector<std::string>>{{"c", "3", "w"}, {"a", "7", "x"}, {"", "41", ""}}));
}

// A status vector as the library fills it: one error code, then its text.
void refuse(db::Status& status, ISC_STATUS code, const char* text) {
    status[0] = isc_arg_gds;
    status[1] = code;
    status[2] = isc_arg_string;
    status[3] = reinterpret_cast<ISC_STATUS>(text);
    status[4] = isc_arg_end;
}

constexpr char kLibraryFault[] =
    "Invalid clumplet buffer structure: string length doesn't match with clumplet";

// Only the client library's own fault at login is tried again; a refusal the
// server meant is the operator's to read at once, from one attempt.
TEST(FbLogin, TriesAgainOnlyAfterTheLibrarysOwnFault) {
    struct Case {
        const char* name;
        int faultsFirst;       // attempts the library refuses with its fault before the others
        ISC_STATUS otherCode;  // what the attempts after them answer (0: attached)
        const char* otherText;
        int attempts;
        bool attached;
    };
    const Case cases[] = {
        {"attached at once", 0, 0, nullptr, 1, true},
        {"the fault once, then attached", 1, 0, nullptr, 2, true},
        {"the fault twice, then attached", 2, 0, nullptr, 3, true},
        {"the fault every time: the last one stands", 5, 0, nullptr, db::kLoginAttempts, false},
        {"a wrong password", 0, isc_login, "Your user name and password are not defined", 1, false},
        {"the same code with the server's own text", 0, isc_random, "I/O error during open", 1,
         false},
        {"the fault, then a wrong password", 1, isc_login, "Your user name and password", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int attempts = 0;
        db::Status status{};
        db::logIn(status, [&](db::Status& attempt) {
            ++attempts;
            if (attempts <= c.faultsFirst)
                refuse(attempt, isc_random, kLibraryFault);
            else if (c.otherCode != 0)
                refuse(attempt, c.otherCode, c.otherText);
        });
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(!db::failed(status), c.attached);
        // Refused: the last attempt's answer is the one the operator reads.
        if (!c.attached) {
            EXPECT_EQ(status[1], c.otherCode != 0 ? c.otherCode : isc_random);
        }
    }
}

}  // namespace
