/*
 * Checks, case by case, how a piece of text is written into an SQL statement. One parameterized
 * suite feeds each input to the three writers, as a literal, as a delimited name and as a bare
 * name, and compares the results byte for byte. The other asks whyNotBare about a name and
 * compares the whole message, where an empty one means the name can stand without quotes. No
 * database is needed.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/SqlText.h"

namespace {

struct TextCase {
    // Becomes the end of the test's name, so it must be unique in its suite and hold only
    // characters googletest accepts there.
    const char* name;
    std::string input;
    std::string literal;    // stringLiteral
    std::string delimited;  // delimitedIdentifier
    // Only trailing blanks go: " A " gives " A". Nothing is judged or escaped here, so "x';--"
    // comes back as it went in; whether a name may stand bare is whyNotBare's answer.
    std::string bare;       // bareIdentifier
};

class SqlText : public testing::TestWithParam<TextCase> {};

TEST_P(SqlText, Writes) {
    const TextCase& c = GetParam();
    EXPECT_EQ(db::stringLiteral(c.input), c.literal);
    EXPECT_EQ(db::delimitedIdentifier(c.input), c.delimited);
    EXPECT_EQ(db::bareIdentifier(c.input), c.bare);
}

// Each form doubles only its own kind of quote. Two single quotes as a literal become four, and
// the enclosing pair makes six; as a delimited name they stay two. Trimming comes before
// enclosing, so a name of blanks alone ends as an empty pair of double quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqlText,
    testing::Values(TextCase{"Plain", "PROVIDER", "'PROVIDER'", "\"PROVIDER\"", "PROVIDER"},
                    // A literal's blanks are its value; a name's trailing ones are the
                    // catalogue's padding.
                    TextCase{"Padded", "lower   ", "'lower   '", "\"lower\"", "lower"},
                    TextCase{"LeadingBlank", " A ", "' A '", "\" A\"", " A"},
                    TextCase{"Empty", "", "''", "\"\"", ""},
                    TextCase{"OnlyBlanks", "  ", "'  '", "\"\"", ""},
                    TextCase{"SingleQuote", "a'b", "'a''b'", "\"a'b\"", "a'b"},
                    TextCase{"OnlyQuotes", "''", "''''''", "\"''\"", "''"},
                    TextCase{"DoubleQuote", "a\"b", "'a\"b'", "\"a\"\"b\"", "a\"b"},
                    TextCase{"StatementEnd", "x';--", "'x'';--'", "\"x';--\"", "x';--"},
                    // Code page 950 bytes go through untouched; none of them is a quote.
                    TextCase{"Big5Bytes", "\xA5\x78\xC6\x57", "'\xA5\x78\xC6\x57'",
                             "\"\xA5\x78\xC6\x57\"", "\xA5\x78\xC6\x57"},
                    TextCase{"Path", "/tmp/o'brien/POS.FDB", "'/tmp/o''brien/POS.FDB'",
                             "\"/tmp/o'brien/POS.FDB\"", "/tmp/o'brien/POS.FDB"}),
    [](const testing::TestParamInfo<TextCase>& p) { return std::string(p.param.name); });

// Which names dialects 1 and 2 can take bare, padding aside: only those that
// the server reads back as the same name.
struct BareCase {
    const char* name;
    std::string input;
    std::string why;  // whyNotBare; empty: writable bare
};

class SqlTextBareName : public testing::TestWithParam<BareCase> {};

TEST_P(SqlTextBareName, IsWritableBareOnlyWhenItNamesTheSameTable) {
    EXPECT_EQ(db::whyNotBare(GetParam().input), GetParam().why);
}

// Several names break more than one rule, and the expected text fixes which is reported. " A" is
// refused for its blank, not for its first character; the Big5 bytes include a lower-case x, yet
// the answer is about characters outside the set, not about folding.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqlTextBareName,
    testing::Values(
        BareCase{"Padded", "PROVIDER                       ", ""},
        BareCase{"DigitsUnderscoreDollar", "A1_B$2", ""},
        // Folded to upper case, it is another table.
        BareCase{"LowerCase", "lower_t   ", "without double quotes it would be LOWER_T"},
        BareCase{"MixedCase", "Goods", "without double quotes it would be GOODS"},
        BareCase{"LowerCaseReserved", "order",
                 "without double quotes it would be ORDER, a "
                 "reserved word"},
        BareCase{"BlankInside", "TWO WORDS  ", "a name with a blank needs double quotes"},
        BareCase{"LeadingBlank", " A", "a name with a blank needs double quotes"},
        BareCase{"Punctuation", "A-B", "a name with the character - needs double quotes"},
        BareCase{"Big5Bytes", "\xA5\x78\xC6\x57",
                 "a name with characters other than A-Z, 0-9, _ and $ needs double quotes"},
        BareCase{"LeadingDigit", "1ST",
                 "a name that does not begin with a letter needs double "
                 "quotes"},
        BareCase{"LeadingUnderscore", "_X",
                 "a name that does not begin with a letter needs "
                 "double quotes"},
        BareCase{"ReservedWord", "ORDER", "ORDER is a reserved word and needs double quotes"},
        BareCase{"ReservedWordLast", "YEAR", "YEAR is a reserved word and needs double quotes"},
        // A word reserved elsewhere but not in Firebird 3.
        BareCase{"NotReservedHere", "COMMENT", ""},
        BareCase{"Empty", "   ", "an empty name needs double quotes"}),
    [](const testing::TestParamInfo<BareCase>& p) { return std::string(p.param.name); });

}  // namespace
