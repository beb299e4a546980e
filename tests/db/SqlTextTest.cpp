#include <gtest/gtest.h>

#include <string>

#include "SqlText.h"

namespace {

struct TextCase {
    const char* name;
    std::string input;
    std::string literal;    // stringLiteral
    std::string delimited;  // delimitedIdentifier
    std::string bare;       // bareIdentifier
};

class SqlText : public testing::TestWithParam<TextCase> {};

TEST_P(SqlText, Writes) {
    const TextCase& c = GetParam();
    EXPECT_EQ(db::stringLiteral(c.input), c.literal);
    EXPECT_EQ(db::delimitedIdentifier(c.input), c.delimited);
    EXPECT_EQ(db::bareIdentifier(c.input), c.bare);
}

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

}  // namespace
