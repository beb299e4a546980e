/*
 * Checks how a vendor code mapping file is read and then compared with a database. parseMapping
 * turns the text into old and new codes with their line numbers, or throws MappingRefused. Two
 * tables of cases run it on text alone, one comparing the accepted pairs as a single string, the
 * other the whole refusal message. The database tests hand parsed pairs to checkMappingAgainst,
 * which throws the same exception type, with a PROVIDER table set up by the test itself. The line
 * numbers taken in the parse are the ones its refusals name.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/CodePage.h"
#include "db/DbError.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/Mapping.h"

using test_support::TestDatabase;
using vendor_code::MappingPair;
using vendor_code::MappingRefused;
using vendor_code::parseMapping;

namespace {

// "old>new@line", pairs joined by "|".
std::string pairsOf(const std::vector<MappingPair>& pairs) {
    std::string text;
    for (const MappingPair& p : pairs) {
        // No pairs give an empty string, which is what the Nothing case expects. A pair adds at
        // least its ">" and "@", so the text is empty only before the first one.
        if (!text.empty()) text += "|";
        text += p.oldCode + ">" + p.newCode + "@" + std::to_string(p.line);
    }
    return text;
}

struct ParseCase {
    const char* name;
    std::string text;
    const char* pairs;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it a failure would show the struct as raw bytes instead of the case's name.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class MappingParse : public testing::TestWithParam<ParseCase> {};

TEST_P(MappingParse, TakesTheCodesAsWritten) {
    EXPECT_EQ(pairsOf(parseMapping(GetParam().text)), GetParam().pairs);
}

// The lambda at the end turns the name field into part of the test's name, so names must be unique
// within the table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MappingParse,
    testing::Values(
        ParseCase{"Pairs", "A,B\nC,D\n", "A>B@1|C>D@2"},
        ParseCase{"NoLineBreakAtTheEnd", "A,B", "A>B@1"}, ParseCase{"Nothing", "", ""},
        ParseCase{"Header", "old,new\nA,B\n", "A>B@2"},
        ParseCase{"HeaderAfterCommentsAndBlankLines", "# renumbering\n\n \t\nOld , NEW\nA,B\n",
                  "A>B@5"},
        ParseCase{"QuotedHeader", "\"old\",\"new\"\nA,B\n", "A>B@2"},
        // Only the first line can be the header: later, it is a vendor "old".
        ParseCase{"HeaderLaterIsAPair", "A,B\nold,new\n", "A>B@1|old>new@2"},
        ParseCase{"CommaInsideQuotes", "\"A,1\",B\n", "A,1>B@1"},
        ParseCase{"DoubledQuote", "\"5\"\"X\",\"Y\"\n", "5\"X>Y@1"},
        ParseCase{"QuotedBlanksAreKept", "\" A\",\"B \"\n", " A>B @1"},
        // Leading blanks count where trailing ones do not: " A" is another code.
        ParseCase{"LeadingBlankMakesAnotherCode", "A,\" A\"\n", "A> A@1"},
        ParseCase{"BlanksOutsideQuotes", "  \"A\" ,\t\"B\"  \n", "A>B@1"},
        ParseCase{"WindowsLineEndsAndByteOrderMark", "\xEF\xBB\xBFold,new\r\nA,B\r\n", "A>B@2"},
        ParseCase{"ChineseCodes", "甲廠,乙廠\n", "甲廠>乙廠@1"},
        ParseCase{"HashStartsACommentOnlyUnquoted", "#A,B\n\"#A\",C\n", "#A>C@2"},
        ParseCase{"HashInsideACode", "A#,B#\n", "A#>B#@1"},
        // Chains, cycles and two codes onto one are the plan's business, not the file's.
        ParseCase{"ChainsCyclesAndMerges", "A,B\nB,A\nC,D\nE,D\n", "A>B@1|B>A@2|C>D@3|E>D@4"}),
    [](const testing::TestParamInfo<ParseCase>& p) { return std::string(p.param.name); });

struct RefusalCase {
    const char* name;
    std::string text;
    // The whole message: one "line N: reason" for a problem, joined by line breaks with none after
    // the last.
    std::string what;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class MappingRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(MappingRefusal, SaysWhichLineAndWhy) {
    try {
        parseMapping(GetParam().text);
        // FAIL records the failure and returns from the test; it throws nothing the handler below
        // could catch. Another exception type passes that handler and is reported by GoogleTest
        // itself.
        FAIL() << "accepted";
    } catch (const MappingRefused& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().what);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MappingRefusal,
    testing::Values(
        RefusalCase{"ThreeFields", "A,B,C\n", "line 1: 3 fields where a pair has two: old,new"},
        RefusalCase{"OneField", "A\n", "line 1: 1 field where a pair has two: old,new"},
        RefusalCase{"CommaInsideQuotesIsNoSeparator", "\"A,B\"\n",
                    "line 1: 1 field where a pair has two: old,new"},
        RefusalCase{"NoClosingQuote", "\"A,B\n", "line 1: a quoted code has no closing quote"},
        RefusalCase{"TextAfterTheClosingQuote", "\"A\"1,B\n",
                    "line 1: text after the closing quote of a code"},
        RefusalCase{"QuoteInsideAnUnquotedCode", "A\"1,B\n",
                    "line 1: a quote inside an unquoted code (quote the whole code, the quote "
                    "doubled)"},
        RefusalCase{"BlankOld", ",B\n", "line 1: the old code is blank"},
        // Blank as the window's check sees it: control characters count.
        RefusalCase{"BlankNewOfControlCharacters", "A,\"\x01 \t\"\n",
                    "line 1: the new code is blank"},
        RefusalCase{"BothBlank", "\"\",\" \"\n",
                    "line 1: the old code is blank\nline 1: the new code is blank"},
        RefusalCase{"UnquotedBlanksAroundACode", "A, B\n",
                    "line 1: the new code \" B\" has blanks around it (quote it to keep them)"},
        RefusalCase{"UnquotedTrailingBlank", "A ,B\n",
                    "line 1: the old code \"A \" has blanks around it (quote it to keep them)"},
        RefusalCase{"OldListedTwice", "A,B\nC,D\nA,E\n",
                    "line 3: the old code \"A\" is listed on line 1 already"},
        RefusalCase{"OldListedTwiceAsTheServerCompares", "A,B\n\"A  \",E\n",
                    "line 2: the old code \"A  \" is listed on line 1 already"},
        RefusalCase{"OldIsNew", "A,A\n", "line 1: the new code is the old code \"A\""},
        RefusalCase{"OldIsNewAsTheServerCompares", "A,\"A \"\n",
                    "line 1: the new code \"A \" is the old code \"A\" (trailing blanks do not "
                    "count)"},
        RefusalCase{"NotUtf8", "A,B\nA\xFF,C\n", "line 2: not UTF-8 text"},
        // Everything at once, in line order, with the good lines between left out.
        RefusalCase{"EveryProblemAtOnce",
                    "old,new\n"
                    "A,B\n"
                    "C\n"
                    "# A,A\n"
                    "D, E\n"
                    "\n"
                    "\"A \",F\n"
                    "G,G\n"
                    "H,I\n"
                    ",\n",
                    "line 3: 1 field where a pair has two: old,new\n"
                    "line 5: the new code \" E\" has blanks around it (quote it to keep them)\n"
                    "line 7: the old code \"A \" is listed on line 2 already\n"
                    "line 8: the new code is the old code \"G\"\n"
                    "line 10: the old code is blank\n"
                    "line 10: the new code is blank"}),
    [](const testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.name); });

// A plain TEST, so it does not use the fixture class of the same name. The parameterized cases run
// under the suite name Cases/MappingRefusal, which keeps the two kinds apart.
TEST(MappingRefusal, KeepsEachProblemWithItsLine) {
    try {
        parseMapping("A\nB,C\n,D\n");
        FAIL() << "accepted";
    } catch (const MappingRefused& e) {
        ASSERT_EQ(e.problems().size(), 2u);
        EXPECT_EQ(e.problems()[0].line, 1);
        EXPECT_EQ(e.problems()[1].line, 3);
        EXPECT_EQ(e.problems()[1].reason, "the old code is blank");
    }
}

// The text the database's code page gives for a code it cannot hold.
std::string notInCodePage(const std::string& code) {
    // Asks the code page for its own message, so the expected text below follows its wording
    // instead of repeating it. The "(held)" result marks a code that was encoded without an error.
    try {
        db::CodePage("CP950").encode(code);
    } catch (const db::DbError& e) {
        return e.what();
    }
    return "(held)";
}

// The checks against the database: PROVIDER's codes in a CHAR column,
// padded, are found as the server finds them; the code page's refusals and
// the unknown old codes come together, in line order, each code said once.
TEST(MappingAgainstTheDatabase, RefusesUnknownOldCodesAndCodesTheCodePageCannotHold) {
    TestDatabase database({
        "CREATE TABLE PROVIDER (PROVIDER_ID CHAR(6) NOT NULL PRIMARY KEY, PROVIDER_NAME "
        "VARCHAR(10))",
        "INSERT INTO PROVIDER VALUES ('A', 'a')",
        "INSERT INTO PROVIDER VALUES ('甲', 'b')",
        "INSERT INTO PROVIDER VALUES ('C', 'c')",
    });
    auto tool = database.open();
    const std::vector<MappingPair> pairs = parseMapping(
        "A,X\n"
        "Q,Y\n"
        "\"甲 \",Z\n"
        "😀,W\n"
        "C,V😀\n"
        "\" a\",U\n");
    try {
        vendor_code::checkMappingAgainst(*tool, pairs);
        FAIL() << "accepted";
    } catch (const MappingRefused& e) {
        EXPECT_EQ(std::string(e.what()),
                  "line 2: no vendor has the old code \"Q\"\n"
                  "line 4: the old code \"😀\": " +
                      notInCodePage("😀") +
                      "\n"
                      "line 5: the new code \"V😀\": " +
                      notInCodePage("V😀") +
                      "\n"
                      "line 6: no vendor has the old code \" a\"");
    }
    // Makes sure the expected text above held a real refusal and not the helper's "(held)".
    EXPECT_NE(notInCodePage("😀"), "(held)");
}

// Code page 950 has a few characters in two places (十 at A451 and at A2CC,
// box-drawing forms in row F9): both read as one character, which is typed
// as the first. A vendor whose code holds the second is not the vendor the
// typed code finds, on the server nor in the window's lookup.
TEST(MappingAgainstTheDatabase, AnOldCodeIsKnownOnlyWhereTheServerFindsItsBytes) {
    TestDatabase database({
        "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10) NOT NULL PRIMARY KEY)",
        "INSERT INTO PROVIDER VALUES ('A')",
    });
    // The literal is split because a hex escape takes in all hex digits that follow: joined,
    // "\xCC01" would be one escape too large for a char. The same goes for the row below.
    database.admin().executeImmediate(
        "INSERT INTO PROVIDER VALUES ('\xA2\xCC"
        "01')");
    database.admin().executeImmediate(
        "INSERT INTO PROVIDER VALUES ('\xF9\xF9"
        "02')");
    auto tool = database.open();
    // Establishes the premise first: the server's own comparison finds no row for the typed 十01,
    // although the stored code reads the same.
    ASSERT_EQ(
        tool->OpenResultSet("SELECT PROVIDER_ID FROM PROVIDER WHERE PROVIDER_ID = ?", {"十01"})
            .recordCount(),
        0);
    try {
        vendor_code::checkMappingAgainst(*tool, parseMapping("A,B\n十01,X\n═02,Y\n"));
        FAIL() << "accepted";
    } catch (const MappingRefused& e) {
        EXPECT_EQ(std::string(e.what()),
                  "line 2: no vendor has the old code \"十01\"\n"
                  "line 3: no vendor has the old code \"═02\"");
    }
}

TEST(MappingAgainstTheDatabase, AcceptsCodesEveryVendorHas) {
    // 'B ' keeps its trailing blank in a VARCHAR column, and the mapping's B still has to find it.
    // Both new codes are existing vendors too, which is no ground for refusal.
    TestDatabase database({
        "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10) NOT NULL PRIMARY KEY)",
        "INSERT INTO PROVIDER VALUES ('A')",
        "INSERT INTO PROVIDER VALUES ('B ')",
    });
    auto tool = database.open("Trim Char=True\n");
    EXPECT_NO_THROW(vendor_code::checkMappingAgainst(*tool, parseMapping("A,B\nB,A\n")));
    const std::vector<vendor_code::MappingProblem> unknown =
        vendor_code::unknownOldCodes(*tool, parseMapping("A,B\nC,A\n"));
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].line, 2);
}

}  // namespace
