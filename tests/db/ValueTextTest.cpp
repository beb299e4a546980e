// Every column type the server can hand back, as the text the tool reads.
// The shops' tables hold little more than text, but a statement typed in a
// definition or a view may bring back anything; these rules are what the
// tool has always shown.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/TestDatabase.h"

using test_support::TestDatabase;

namespace {

struct ValueCase {
    const char* name;
    const char* expression;
    std::optional<std::string> text;  // nullopt: NULL
};

class ValueText : public testing::TestWithParam<ValueCase> {
protected:
    static void SetUpTestSuite() { s_database = new TestDatabase(); }
    static void TearDownTestSuite() {
        delete s_database;
        s_database = nullptr;
    }
    static TestDatabase* s_database;
};

TestDatabase* ValueText::s_database = nullptr;

TEST_P(ValueText, ReadsAs) {
    const ValueCase& c = GetParam();
    db::Rows rows =
        s_database->admin().query(std::string("SELECT ") + c.expression + " FROM RDB$DATABASE");
    ASSERT_EQ(rows.columnCount, 1u);
    ASSERT_EQ(rows.data.size(), 1u);
    EXPECT_EQ(rows.data[0][0], c.text) << c.expression;
}

const std::string kLongText(20000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Types, ValueText,
    testing::Values(
        ValueCase{"SmallintScaled", "CAST(-12.5 AS NUMERIC(4,1))", "-12.5"},
        ValueCase{"IntegerScaledBelowOne", "CAST(0.007 AS NUMERIC(9,3))", "0.007"},
        ValueCase{"IntegerScaledWhole", "CAST(1 AS NUMERIC(9,3))", "1.000"},
        ValueCase{"IntegerUnscaled", "CAST(-2147483648 AS INTEGER)", "-2147483648"},
        ValueCase{"BigintSmallest", "CAST(-9223372036854775808 AS BIGINT)", "-9223372036854775808"},
        ValueCase{"BigintScaledNegativeFraction", "CAST(-0.05 AS NUMERIC(18,2))", "-0.05"},
        ValueCase{"Double", "CAST(1.5 AS DOUBLE PRECISION)", "1.5"},
        // A single-precision value is written out as the double it widens to.
        ValueCase{"Float", "CAST(0.1 AS FLOAT)", "0.10000000149011612"},
        ValueCase{"DateFirstDay", "DATE '1858-11-17'", "1858-11-17"},
        ValueCase{"DateBeforeTheFirstDay", "DATE '0001-01-01'", "0001-01-01"},
        ValueCase{"DateLeapDay", "DATE '2024-02-29'", "2024-02-29"},
        ValueCase{"TimeWholeSeconds", "TIME '13:04:05'", "13:04:05"},
        ValueCase{"TimeWithFraction", "TIME '13:04:05.0123'", "13:04:05.0123"},
        ValueCase{"Timestamp", "TIMESTAMP '2024-02-29 23:59:59.5'", "2024-02-29 23:59:59.5000"},
        ValueCase{"TimestampMidnight", "TIMESTAMP '1999-12-31 00:00:00'", "1999-12-31 00:00:00"},
        ValueCase{"BooleanTrue", "TRUE", "True"}, ValueCase{"BooleanFalse", "FALSE", "False"},
        ValueCase{"CharPadded", "CAST('ab' AS CHAR(4))", "ab  "},
        // Padded to its width in characters, not to the four bytes a UTF-8
        // character may take.
        ValueCase{"CharUtf8", "CAST('ab' AS CHAR(4) CHARACTER SET UTF8)", "ab  "},
        ValueCase{"Varchar", "CAST('ab ' AS VARCHAR(10))", "ab "},
        ValueCase{"VarcharEmpty", "CAST('' AS VARCHAR(10))", ""},
        ValueCase{"BlobText", "CAST('line one' AS BLOB SUB_TYPE TEXT)", "line one"},
        // Longer than one segment read: the pieces are joined.
        ValueCase{"BlobLongerThanASegment", "CAST(LPAD('', 20000, 'x') AS BLOB SUB_TYPE TEXT)",
                  kLongText},
        ValueCase{"BlobEmpty", "CAST('' AS BLOB SUB_TYPE TEXT)", ""},
        ValueCase{"BlobNull", "CAST(NULL AS BLOB SUB_TYPE TEXT)", std::nullopt},
        ValueCase{"IntegerNull", "CAST(NULL AS INTEGER)", std::nullopt},
        ValueCase{"UntypedNull", "NULL", std::nullopt}),
    [](const testing::TestParamInfo<ValueCase>& p) { return std::string(p.param.name); });

TEST(ValueTextColumns, TextOfAUtf8CharacterSetIsMarkedAsUtf8) {
    TestDatabase database;
    db::Rows rows = database.admin().query(
        "SELECT CAST('a' AS CHAR(2) CHARACTER SET UTF8), CAST('b' AS VARCHAR(2) CHARACTER SET "
        "UNICODE_FSS), CAST('c' AS CHAR(2)), 1 FROM RDB$DATABASE");
    EXPECT_EQ(rows.columnText,
              (std::vector<db::ColumnText>{db::ColumnText::Utf8, db::ColumnText::Utf8,
                                           db::ColumnText::CodePage, db::ColumnText::CodePage}));
}

// More columns than the first description has room for are described again,
// all of them read.
TEST(ValueTextColumns, WideResultKeepsEveryColumn) {
    TestDatabase database;
    std::string select = "SELECT ";
    for (int i = 1; i <= 45; ++i) select += (i > 1 ? ", " : "") + std::to_string(i);
    db::Rows rows = database.admin().query(select + " FROM RDB$DATABASE");
    ASSERT_EQ(rows.columnCount, 45u);
    ASSERT_EQ(rows.data.size(), 1u);
    ASSERT_EQ(rows.data[0].size(), 45u);
    for (std::size_t i = 0; i < 45; ++i) EXPECT_EQ(rows.data[0][i], std::to_string(i + 1));
}

}  // namespace
