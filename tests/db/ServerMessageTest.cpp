// The server's message as the operator reads it: every argument decoded by
// what it is (a catalogue name is UTF-8, a quoted value is in the data's
// code page), and the line a one-line report gives chosen by its code.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ibase.h>
#include <iberror.h>

#include <string>
#include <vector>

#include "db/CodePage.h"
#include "db/DbError.h"
#include "db/driver/FbClient.h"
#include "tests/support/TestDatabase.h"

using test_support::TestDatabase;
using testing::HasSubstr;

namespace {

// A status vector's string argument, as the client library hands it over.
ISC_STATUS text(const char* bytes) { return reinterpret_cast<ISC_STATUS>(bytes); }

const std::string kBig5Taiwan = "\xA5\x78\xC6\x57";  // 台灣 in code page 950
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(ServerMessageWellFormedUtf8, KeepsWellFormedTextAndReplacesEveryOtherByte) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"ASCII and nul", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"two, three and four bytes", "é台😀", "é台😀"},
        {"Big5 bytes", kBig5Taiwan, kReplacement + "x" + kReplacement + "W"},
        {"stray continuation byte", "a\x80z", "a" + kReplacement + "z"},
        {"sequence cut off at the end", "a\xE5\x8F", "a" + kReplacement + kReplacement},
        {"overlong slash", "\xC0\xAF", kReplacement + kReplacement},
        {"overlong three-byte form", "\xE0\x80\xAF", kReplacement + kReplacement + kReplacement},
        {"surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement},
        {"past U+10FFFF", "\xF4\x90\x80\x80",
         kReplacement + kReplacement + kReplacement + kReplacement},
        {"never a lead byte", "\xF5\xFF", kReplacement + kReplacement},
    };
    for (const Case& c : cases) EXPECT_EQ(db::wellFormedUtf8(c.bytes), c.expected) << c.name;
}

// Vectors as the server sends them, turned into the operator's text by the
// client library's own wording.
TEST(ServerMessage, DecodesEachArgumentByWhatItIs) {
    const db::CodePage cp950("CP950");
    const std::string keyValue = "(\"廠商\" = '" + kBig5Taiwan + "', \"ITEM\" = 'x')";
    const std::string oneColumn = "\"廠商\" = '" + kBig5Taiwan + "'";
    const std::string commaInValue = "(\"A\" = 'x, \"B\" y', \"廠商\" = '" + kBig5Taiwan + "')";
    const std::string badName = "PK_\xFF";
    struct Case {
        const char* name;
        std::vector<ISC_STATUS> status;
        const db::CodePage* data;
        std::string expected;  // after "SQL Server Error: "
    };
    const std::vector<Case> cases = {
        {"a duplicated key: names as UTF-8, the value in the code page",
         {isc_arg_gds, isc_unique_key_violation, isc_arg_string, text("PK_進貨"), isc_arg_string,
          text("進貨價格"), isc_arg_gds, isc_idx_key_value, isc_arg_string, text(keyValue.c_str()),
          isc_arg_end},
         &cp950,
         "violation of PRIMARY or UNIQUE KEY constraint \"PK_進貨\" on table \"進貨價格\"\n"
         "Problematic key value is (\"廠商\" = '台灣', \"ITEM\" = 'x')"},
        {"a key of one column, counted string",
         {isc_arg_gds, isc_idx_key_value, isc_arg_cstring,
          static_cast<ISC_STATUS>(oneColumn.size()), text(oneColumn.c_str()), isc_arg_end},
         &cp950,
         "Problematic key value is \"廠商\" = '台灣'"},
        {"a value that looks like a name inside is still data",
         {isc_arg_gds, isc_idx_key_value, isc_arg_string, text(commaInValue.c_str()), isc_arg_end},
         &cp950,
         "Problematic key value is (\"A\" = 'x, \"B\" y', \"廠商\" = '台灣')"},
        {"without a code page the value is only made well-formed",
         {isc_arg_gds, isc_idx_key_value, isc_arg_string, text(oneColumn.c_str()), isc_arg_end},
         nullptr,
         "Problematic key value is \"廠商\" = '" + kReplacement + "x" + kReplacement + "W'"},
        {"a conversion error quotes data",
         {isc_arg_gds, isc_convert_error, isc_arg_string, text(kBig5Taiwan.c_str()), isc_arg_end},
         &cp950,
         "conversion error from string \"台灣\""},
        {"a name that is not UTF-8",
         {isc_arg_gds, isc_unique_key_violation, isc_arg_string, text(badName.c_str()),
          isc_arg_string, text("T"), isc_arg_end},
         &cp950,
         "violation of PRIMARY or UNIQUE KEY constraint \"PK_" + kReplacement +
             "\" on table \"T\""},
        {"numbers stay numbers",
         {isc_arg_gds, isc_dsql_error, isc_arg_gds, isc_sqlerr, isc_arg_number, -204, isc_arg_end},
         &cp950,
         "Dynamic SQL Error\nSQL error code = -204"},
    };
    const db::FbClient& client = db::FbClient::load();
    for (const Case& c : cases) {
        const db::DbError e =
            client.error("Unable to execute the statement", c.status.data(), c.data);
        EXPECT_EQ(std::string(e.what()),
                  "Unable to execute the statement\nSQL Server Error: " + c.expected)
            << c.name;
        EXPECT_EQ(db::wellFormedUtf8(e.what()), e.what()) << c.name;
    }
    const db::DbError duplicate =
        client.error("Unable to execute the statement", cases[0].status.data(), &cp950);
    EXPECT_EQ(duplicate.uniqueKey(), "PK_進貨");
    EXPECT_EQ(duplicate.iscCode(), isc_unique_key_violation);

    // The library cuts a long line at its buffer's end, which may fall
    // inside a character.
    std::string longName = "a";
    for (int i = 0; i < 400; ++i) longName += "進";
    const std::vector<ISC_STATUS> cut = {isc_arg_gds, isc_random, isc_arg_string,
                                         text(longName.c_str()), isc_arg_end};
    const db::DbError e = client.error("Unable to execute the statement", cut.data(), &cp950);
    EXPECT_THAT(e.what(), HasSubstr("SQL Server Error: a進進進"));
    EXPECT_LT(std::string(e.what()).size(), longName.size());
    EXPECT_EQ(db::wellFormedUtf8(e.what()), e.what());
}

// A report gives one line a failure; the line that says what happened, not
// the generic one the message opens with.
TEST(ServerMessageReason, ChoosesTheLineByItsCodeNotItsPosition) {
    struct Case {
        const char* name;
        std::vector<ISC_STATUS> status;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"unknown table",
         {isc_arg_gds, isc_dsql_error, isc_arg_gds, isc_sqlerr, isc_arg_number, -204, isc_arg_gds,
          isc_dsql_relation_err, isc_arg_gds, isc_random, isc_arg_string, text("MISSING"),
          isc_arg_end},
         "Table unknown"},
        {"lock timeout",
         {isc_arg_gds, isc_deadlock, isc_arg_gds, isc_update_conflict, isc_arg_gds,
          isc_concurrent_transaction, isc_arg_number, 1027, isc_arg_end},
         "update conflicts with concurrent update"},
        {"lock conflict without wait",
         {isc_arg_gds, isc_lock_conflict, isc_arg_gds, isc_deadlock, isc_arg_end},
         "lock conflict on no wait transaction"},
        {"only generic codes: the first",
         {isc_arg_gds, isc_dsql_error, isc_arg_gds, isc_sqlerr, isc_arg_number, -104, isc_arg_end},
         "Dynamic SQL Error"},
        {"deadlock alone", {isc_arg_gds, isc_deadlock, isc_arg_end}, "deadlock"},
        {"specific first",
         {isc_arg_gds, isc_check_constraint, isc_arg_string, text("CK_STOCK"), isc_arg_string,
          text("STOCK"), isc_arg_gds, isc_random, isc_arg_string, text("At trigger 'CHECK_1'"),
          isc_arg_end},
         "Operation violates CHECK constraint CK_STOCK on view or table STOCK"},
    };
    const db::FbClient& client = db::FbClient::load();
    for (const Case& c : cases) {
        const db::DbError e = client.error("Unable to execute the statement", c.status.data());
        EXPECT_EQ(e.serverReason(), c.reason) << c.name;
        // Each line keeps its code.
        ASSERT_FALSE(e.serverLines().empty()) << c.name;
        EXPECT_EQ(e.serverLines().front().code, c.status[1]) << c.name;
    }
    // A failure the tool found itself: its own first line.
    EXPECT_EQ(db::DbError("The server did not count the rows\nmore").serverReason(),
              "The server did not count the rows");
}

// On a real database: a table and column named through a UTF-8 client, the
// key's value stored as code page 950 bytes, the collision met by the tool.
TEST(ServerMessage, ADuplicatedBig5KeyReadsAsTheOperatorTypedIt) {
    TestDatabase database;
    {
        auto unicode = test_support::attachAsSysdba(database.path(), "masterkey", "UTF8");
        unicode->executeImmediate(
            "CREATE TABLE \"進貨價格\" (\"廠商\" CHAR(4) CHARACTER SET NONE NOT NULL, "
            "CONSTRAINT \"PK_進貨\" PRIMARY KEY (\"廠商\"))");
    }
    // The name as the catalogue holds it, the value as the shop's programs store it.
    database.admin().executeImmediate("INSERT INTO \"進貨價格\" VALUES ('" + kBig5Taiwan + "')");
    database.admin().executeImmediate("INSERT INTO \"進貨價格\" VALUES ('\xA5\x78\xA5\x5F')");
    auto tool = database.open();
    try {
        tool->ExecuteCommand("UPDATE \"進貨價格\" SET \"廠商\" = ? WHERE \"廠商\" = ?",
                             {"台灣", "台北"});
        ADD_FAILURE() << "the duplicate went in";
    } catch (const db::DbError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to execute the statement\nSQL Server Error: violation of PRIMARY or "
                  "UNIQUE KEY constraint \"PK_進貨\" on table \"進貨價格\"\n"
                  "Problematic key value is (\"廠商\" = '台灣')");
        EXPECT_EQ(e.uniqueKey(), "PK_進貨");
    }
}

}  // namespace
