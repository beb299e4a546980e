/*
 * Drives the data access layer against test databases built from the statements handed to
 * TestDatabase. A tool from open() sends SQL through OpenResultSet or ExecuteCommand, and the
 * effect is read from the returned result set or by database.rows and database.admin, which do not
 * go through the tool. Results live in the tool's ClientDataSet1, so one has to be read before the
 * next OpenResultSet replaces it. Later tests cover code page 950, the catalogue query and a lost
 * connection.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/CodePage.h"
#include "db/DbError.h"
#include "tests/support/TestDatabase.h"

using test_support::TestDatabase;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Turns a DbError into its text for matching. A missing error comes back as "(no failure)", which
// fails the match and shows in the report; an exception of another type passes through.
std::string failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const db::DbError& e) {
        return e.what();
    }
    return "(no failure)";
}

class DataAccessResultSet : public testing::Test {
protected:
    // Row A has a name shorter than its column, a negative amount below one and a leap day; B has
    // NULL in all but ID and AMOUNT; C fills the eight characters of NAME exactly.
    TestDatabase m_database{{
        "CREATE TABLE V (ID VARCHAR(10), NAME CHAR(8), N INTEGER, AMOUNT NUMERIC(10,2), D DATE)",
        "INSERT INTO V VALUES ('A', 'ab', 1, -0.05, '2024-02-29')",
        "INSERT INTO V VALUES ('B', NULL, NULL, 12.5, NULL)",
        "INSERT INTO V VALUES ('C', 'cdefghij', 3, 0, NULL)",
    }};
    // Declared after m_database, because it is opened from it and has to be destroyed first.
    std::unique_ptr<db::Database> m_tool = m_database.open();
};

TEST_F(DataAccessResultSet, WalksEveryRowAndKeepsTheLastCurrent) {
    db::ClientDataSet& rows = m_tool->OpenResultSet("SELECT ID, NAME, N FROM V ORDER BY ID");
    EXPECT_EQ(rows.recordCount(), 3);
    EXPECT_FALSE(rows.eof());
    EXPECT_EQ(rows.fieldAsText(0), "A");
    rows.next();
    EXPECT_EQ(rows.fieldAsText(0), "B");
    rows.next();
    // Standing on the last row is not the end yet; it takes the third next() to set eof, and C
    // then stays readable.
    EXPECT_FALSE(rows.eof());
    EXPECT_EQ(rows.fieldAsText(0), "C");
    rows.next();
    EXPECT_TRUE(rows.eof());
    EXPECT_EQ(rows.fieldAsText(0), "C");
    EXPECT_EQ(rows.fieldAsText(1), "cdefghij");
    rows.next();
    EXPECT_TRUE(rows.eof());
    EXPECT_EQ(rows.fieldAsText(0), "C");
    EXPECT_EQ(rows.recordCount(), 3);
}

TEST_F(DataAccessResultSet, TextRules) {
    db::ClientDataSet& rows = m_tool->OpenResultSet("SELECT NAME, N, AMOUNT, D FROM V ORDER BY ID");
    EXPECT_EQ(rows.fieldAsText(0), "ab      ");  // padded to the column's width
    EXPECT_EQ(rows.fieldAsText(1), "1");
    // The whole part is zero, so the minus sign would be lost if it were taken from the digits
    // before the point.
    EXPECT_EQ(rows.fieldAsText(2), "-0.05");
    EXPECT_EQ(rows.fieldAsText(3), "2024-02-29");
    rows.next();
    // Column 2 is left out because B has an amount. A NULL CHAR gives an empty text, not eight
    // blanks.
    for (int column : {0, 1, 3}) EXPECT_EQ(rows.fieldAsText(column), "") << column;  // NULL
    EXPECT_EQ(rows.fieldAsText(2), "12.50");
}

TEST_F(DataAccessResultSet, EmptyResult) {
    db::ClientDataSet& rows = m_tool->OpenResultSet("SELECT ID, NAME FROM V WHERE ID = 'none'");
    EXPECT_EQ(rows.recordCount(), 0);
    EXPECT_TRUE(rows.eof());
    // Reading a field with no current row gives empty text instead of an error.
    EXPECT_EQ(rows.fieldAsText(0), "");
    EXPECT_EQ(rows.fieldAsText(1), "");
    rows.next();
    EXPECT_TRUE(rows.eof());
}

TEST_F(DataAccessResultSet, NewOpenDropsTheOldRowsAndAFailedOneLeavesNothing) {
    m_tool->OpenResultSet("SELECT ID FROM V ORDER BY ID");
    db::ClientDataSet& rows = m_tool->OpenResultSet("SELECT N FROM V WHERE ID = 'C'");
    EXPECT_EQ(rows.recordCount(), 1);
    EXPECT_EQ(rows.fieldAsText(0), "3");

    // The column does not exist, so preparing fails while the data set still has the row with 3
    // from the open before. That row must go too, or it could be taken for the answer.
    EXPECT_THAT(failureOf([&] { m_tool->OpenResultSet("SELECT NOPE FROM V"); }),
                StartsWith("Unable to prepare the statement\nSQL Server Error: "));
    EXPECT_EQ(m_tool->ClientDataSet1.recordCount(), 0);
    EXPECT_TRUE(m_tool->ClientDataSet1.eof());
    EXPECT_EQ(m_tool->ClientDataSet1.fieldAsText(0), "");
    EXPECT_TRUE(m_tool->SQLConnection1->connected());  // the connection survives a failed statement
}

TEST(DataAccessParameters, QuotePercentAndColonAreOrdinaryCharacters) {
    TestDatabase database({"CREATE TABLE P (ID VARCHAR(10))", "INSERT INTO P VALUES ('a''b')",
                           "INSERT INTO P VALUES ('50%')", "INSERT INTO P VALUES ('500')",
                           "INSERT INTO P VALUES ('a:b')", "INSERT INTO P VALUES ('ab')",
                           "INSERT INTO P VALUES (' ab ')"});
    auto tool = database.open();
    // Some codes have a near neighbour in the table that loose handling would also find: 500 for
    // 50% read as a pattern, or ab for " ab " trimmed.
    for (std::string code : {"a'b", "50%", "a:b", " ab "}) {
        db::ClientDataSet& rows = tool->OpenResultSet("SELECT ID FROM P WHERE ID = ?", {code});
        ASSERT_EQ(rows.recordCount(), 1) << code;
        EXPECT_EQ(rows.fieldAsText(0), code);
    }
    EXPECT_EQ(tool->OpenResultSet("SELECT ID FROM P WHERE ID = ?", {"5%"}).recordCount(), 0);

    // Pasted into the SQL, the new value would end the literal and comment out the rest; as a
    // parameter it is stored as it is. The count of six shows that no row was added or lost.
    tool->ExecuteCommand("UPDATE P SET ID = ? WHERE ID = ?", {"x';--", "a'b"});
    EXPECT_EQ(database.rows("SELECT COUNT(*) FROM P WHERE ID = 'x'';--'")[0][0], "1");
    EXPECT_EQ(database.rows("SELECT COUNT(*) FROM P")[0][0], "6");
}

TEST(DataAccessParameters, CountMustMatchTheMarkers) {
    TestDatabase database({"CREATE TABLE P (ID VARCHAR(10))"});
    auto tool = database.open();
    EXPECT_EQ(failureOf([&] { tool->ExecuteCommand("UPDATE P SET ID = ? WHERE ID = ?", {"a"}); }),
              "The statement has 2 parameter(s) but 1 value(s) were given");
}

TEST(DataAccessCommands, EachIsCommittedOnItsOwn) {
    TestDatabase database({"CREATE TABLE A (ID VARCHAR(10))", "INSERT INTO A VALUES ('old')"});
    auto tool = database.open();
    tool->ExecuteCommand("UPDATE A SET ID = ? WHERE ID = ?", {"x", "no match"});
    tool->ExecuteCommand("UPDATE A SET ID = ? WHERE ID = ?", {"new", "old"});
    // The failing command comes last: if it shared a transaction with the update before it,
    // undoing it could take "new" away as well.
    EXPECT_THAT(failureOf([&] {
                    tool->ExecuteCommand("UPDATE MISSING SET ID = ? WHERE ID = ?", {"a", "b"});
                }),
                AllOf(StartsWith("Unable to prepare the statement\nSQL Server Error: "),
                      HasSubstr("MISSING")));
    // Seen from another attachment: the first change is permanent.
    EXPECT_EQ(database.rows("SELECT ID FROM A")[0][0], "new");
}

TEST(DataAccessCodePageBoundary, Big5TextRoundTrips) {
    TestDatabase database(
        {"CREATE TABLE P (ID VARCHAR(10), NAME VARCHAR(20))", "INSERT INTO P VALUES ('A', '')"});
    auto tool = database.open();
    tool->ExecuteCommand("UPDATE P SET NAME = ? WHERE ID = ?", {"台灣廠商", "A"});

    // Stored as the eight bytes of code page 950, nothing converted on the way.
    db::Rows raw = database.admin().query("SELECT NAME FROM P");
    // Four characters of two bytes each. Some second bytes, such as 78 and 57, are also ASCII
    // letters, so the text cannot be searched byte by byte.
    EXPECT_EQ(*raw.data[0][0], "\xA5\x78\xC6\x57\xBC\x74\xB0\xD3");

    db::ClientDataSet& rows =
        tool->OpenResultSet("SELECT NAME FROM P WHERE NAME = ?", {"台灣廠商"});
    ASSERT_EQ(rows.recordCount(), 1);
    EXPECT_EQ(rows.fieldAsText(0), "台灣廠商");
    EXPECT_EQ(rows.fieldBytes(0), "\xA5\x78\xC6\x57\xBC\x74\xB0\xD3");
}

TEST(DataAccessCodePageBoundary, CharacterOutsideTheCodePageIsRefusedBeforeAnyStatement) {
    // These two rows are what a lossy conversion would hit: A😀 with the emoji replaced by ? equals
    // A?, and with it dropped equals A.
    TestDatabase database({"CREATE TABLE P (ID VARCHAR(10))", "INSERT INTO P VALUES ('A?')",
                           "INSERT INTO P VALUES ('A')"});
    auto tool = database.open();
    for (std::string code : {"A😀", "A\u00E9", "Aé?"}) {
        EXPECT_THAT(failureOf([&] {
                        tool->ExecuteCommand("UPDATE P SET ID = ? WHERE ID = ?", {"Z", code});
                    }),
                    HasSubstr("which code page CP950 cannot represent"))
            << code;
        EXPECT_THAT(failureOf([&] {
                        tool->ExecuteCommand("UPDATE P SET ID = ? WHERE ID = ?", {code, "A"});
                    }),
                    HasSubstr("cannot represent"));
    }
    // Neither a stand-in "?" nor anything else reached the table.
    auto rows = database.rows("SELECT ID FROM P ORDER BY ID");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "A");
    EXPECT_EQ(rows[1][0], "A?");
    // Nor did the connection open for it.
    EXPECT_FALSE(tool->SQLConnection1->connected());
}

TEST(DataAccessCodePageBoundary, BytesThatAreNotBig5ShowAsReplacementCharacters) {
    db::CodePage cp950("CP950");
    // The literal is split because a hex escape takes in all the hex digits that follow, and B is
    // one. EF BF BD is U+FFFD in UTF-8; the A and B around the bad byte survive.
    EXPECT_EQ(cp950.decode("A\xFF"
                           "B"),
              "A\xEF\xBF\xBD"
              "B");
    EXPECT_EQ(cp950.decode("\xA5"), "\xEF\xBF\xBD");  // a lead byte cut off at the end
    EXPECT_THROW(db::CodePage("NO-SUCH-CODE-PAGE"), db::DbError);
}

TEST(DataAccessCatalogue, ListsTablesAndViewsWithTheColumnButNotThoseNamedView) {
    // The filter goes by name, not by kind: the view V_PROVIDER is listed, while the table VIEWLOG
    // is dropped for starting with VIEW. GOODS lacks the column, and the quotes keep lower in
    // small letters.
    TestDatabase database({
        "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10), PROVIDER_NAME CHAR(20))",
        "CREATE TABLE \"lower\" (PROVIDER_ID VARCHAR(10))",
        "CREATE TABLE VIEWLOG (PROVIDER_ID VARCHAR(10))",
        "CREATE TABLE GOODS (GOODS_ID VARCHAR(10))",
        "CREATE VIEW V_PROVIDER AS SELECT PROVIDER_ID FROM PROVIDER",
        "CREATE VIEW VIEW_PROVIDER AS SELECT PROVIDER_ID FROM PROVIDER",
    });
    auto tool = database.open();

    EXPECT_EQ(db::tablesWithColumnStatement("PROVIDER_IDAC"),
              "SELECT RDB$RELATION_NAME FROM RDB$RELATION_FIELDS  where RDB$FIELD_NAME = "
              "'PROVIDER_IDAC'  AND "
              "RDB$RELATION_NAME NOT LIKE 'VIEW%'  ORDER BY RDB$RELATION_NAME ");

    db::ClientDataSet& tables = db::TablesWithColumn(*tool, "PROVIDER_ID");
    std::vector<std::string> names;
    for (; !tables.eof(); tables.next()) names.push_back(tables.fieldBytes(0));
    // The catalogue's names arrive blank-padded to 31 bytes, so PROVIDER gets 23 blanks. The
    // expected order is by byte value, which puts lower after the capitals.
    auto padded = [](std::string name) { return name + std::string(31 - name.size(), ' '); };
    EXPECT_EQ(names, (std::vector<std::string>{padded("PROVIDER"), padded("V_PROVIDER"),
                                               padded("lower")}));

    EXPECT_EQ(db::TablesWithColumn(*tool, "CENTER_PROVIDERID").recordCount(), 0);
}

TEST(DataAccessConnection, ReconnectsOnTheNextOperationAfterTheAttachmentIsLost) {
    TestDatabase database({"CREATE TABLE P (ID VARCHAR(10))", "INSERT INTO P VALUES ('A')"});
    auto tool = database.open();
    EXPECT_EQ(tool->OpenResultSet("SELECT ID FROM P").recordCount(), 1);

    // Another attachment throws the tool's attachment out, as a server
    // shutdown or a cut network would.
    database.run("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");

    // The operation that meets the loss reports it and is not repeated by itself. It leaves the
    // connection closed, and the next OpenResultSet attaches anew.
    EXPECT_THAT(failureOf([&] { tool->OpenResultSet("SELECT ID FROM P"); }),
                HasSubstr("SQL Server Error: "));
    EXPECT_FALSE(tool->SQLConnection1->connected());
    EXPECT_EQ(tool->OpenResultSet("SELECT ID FROM P").recordCount(), 1);
    tool->ExecuteCommand("UPDATE P SET ID = ? WHERE ID = ?", {"B", "A"});
    EXPECT_EQ(database.rows("SELECT ID FROM P")[0][0], "B");
}

}  // namespace
