// Codes as operators type, paste and mistype them, in each of the three
// places a code goes: the old vendor lookup, the old code of an update and
// the new code of an update. Codes are bound as parameters and compared by
// the server's "=" (so a trailing blank is no difference, a leading one
// is), a blank new code is refused with its notice, and a character code
// page 950 cannot hold is refused before it reaches a statement. Every row
// of the database is compared afterwards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <variant>

#include "db/DbError.h"
#include "tests/reliability/CodeShop.h"
#include "tests/support/Figures.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/Messages.h"
#include "vendor_code/VendorCodeMaintenance.h"
#include "vendor_code/stand_in/RecordingForm.h"

using stand_in::RecordingForm;
using test_support::figures;
using test_support::Snapshot;
using test_support::stored;
using test_support::TempDir;
using test_support::TestDatabase;
using test_support::with;
using testing::MatchesRegex;

namespace {

// How the old vendor lookup ends.
struct Shows {
    const char* name;
};
struct Refused {};   // the unknown-code notice, both boxes emptied
struct NoLookup {};  // empty box: nothing at all
// How an update ends.
struct Renames {
    std::vector<std::string> rows;  // "TABLE key" of the rows whose code moves
};
struct Stored {};  // as the new code: the old vendor's rows get it, byte for byte
struct Blank {};   // the blank notice
struct Exists {};  // the new code belongs to a vendor: its notice, no merge
// Any of them: an error whose text matches, and nothing changed.
struct Fails {
    const char* text;
};

using LookupEnd = std::variant<Shows, Refused, NoLookup, Fails>;
using OldCodeEnd = std::variant<Renames, Fails>;
using NewCodeEnd = std::variant<Stored, Blank, Exists, Fails>;

struct CodeCase {
    const char* name;
    std::string code;  // UTF-8, as typed
    LookupEnd lookup;
    OldCodeEnd asOld;
    NewCodeEnd asNew;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

const char* const kHangul =
    "The text contains the character U\\+D55C, which code page CP950 cannot represent";
const char* const kEmoji =
    "The text contains the character U\\+1F600, which code page CP950 cannot represent";
const char* const kTooLongForTheColumn =
    "Unable to execute the statement\nSQL Server Error: Dynamic SQL Error\nSQL error code = "
    "-303\narithmetic exception, numeric overflow, or string truncation\nstring right "
    "truncation\nexpected length 12, actual [0-9]+";

// The vendor A's rows: the server's "=" does not see the trailing blank of g10.
const std::vector<std::string> kRowsOfA = {"GOODS g01", "GOODS g10", "PROVIDER p1"};

std::vector<CodeCase> cases() {
    return {
        {"Quote", "a'b", Shows{"引號廠商"}, Renames{{"GOODS g02", "PROVIDER p2"}}, Exists{}},
        {"QuoteInjection", "A' OR '1'='1", Refused{}, Renames{}, Stored{}},
        {"QuoteComment", "A'--", Refused{}, Renames{}, Stored{}},
        {"Percent", "50%", Shows{"百分比廠商"}, Renames{{"GOODS g03", "PROVIDER p3"}}, Exists{}},
        {"PercentOnly", "%", Refused{}, Renames{}, Stored{}},
        {"Underscore", "5_0", Refused{}, Renames{}, Stored{}},
        {"Colon", ":old", Refused{}, Renames{{"GOODS g05"}}, Stored{}},
        {"Semicolon", "a;b", Refused{}, Renames{{"GOODS g06"}}, Stored{}},
        {"DoubleDash", "a--b", Refused{}, Renames{{"GOODS g07"}}, Stored{}},
        {"BlockComment", "/*c*/", Refused{}, Renames{{"GOODS g08"}}, Stored{}},
        {"BlanksAround", " A ", Refused{}, Renames{{"GOODS g09"}}, Stored{}},
        {"LeadingBlank", " A", Refused{}, Renames{{"GOODS g09"}}, Stored{}},
        {"TrailingBlank", "A ", Shows{"甲廠商"}, Renames{kRowsOfA}, Exists{}},
        {"TrailingBlanksPastTheColumn", "A" + std::string(20, ' '), Shows{"甲廠商"},
         Renames{kRowsOfA}, Exists{}},
        {"BlanksOnly", "   ", Refused{}, Renames{{"GOODS g11"}}, Blank{}},
        {"Empty", "", NoLookup{}, Renames{{"GOODS g11"}}, Blank{}},
        {"Tab", "A\tB", Refused{}, Renames{{"GOODS g15"}}, Stored{}},
        {"ControlCharactersOnly", "\t\x01\x1f", Refused{}, Renames{}, Blank{}},
        {"TerminalEscape", "\x1b[2J", Refused{}, Renames{}, Stored{}},
        {"NulInside", std::string("A\0B", 3), Refused{}, Renames{}, Stored{}},
        {"Big5", "台灣", Shows{"台灣廠商"}, Renames{{"GOODS g13", "PROVIDER p4"}}, Exists{}},
        {"Big5FillingTheColumn", "台灣台灣台灣", Refused{}, Renames{}, Stored{}},
        {"OutsideCodePage950", "한국", Fails{kHangul}, Fails{kHangul}, Fails{kHangul}},
        {"Emoji", "A😀", Fails{kEmoji}, Fails{kEmoji}, Fails{kEmoji}},
        {"LongerThanTheColumn", "ABCDEFGHIJKLM", Fails{kTooLongForTheColumn},
         Fails{kTooLongForTheColumn}, Fails{kTooLongForTheColumn}},
        {"Big5LongerThanTheColumn", "台灣台灣台灣台", Fails{kTooLongForTheColumn},
         Fails{kTooLongForTheColumn}, Fails{kTooLongForTheColumn}},
        {"TenThousandCharacters", std::string(10000, 'A'), Fails{kTooLongForTheColumn},
         Fails{kTooLongForTheColumn}, Fails{kTooLongForTheColumn}},
        {"FortyThousandCharacters", std::string(40000, 'A'),
         Fails{"A parameter value is too long \\(40000 bytes\\)"},
         Fails{"A parameter value is too long \\(40000 bytes\\)"},
         Fails{"A parameter value is too long \\(40000 bytes\\)"}},
    };
}

class BadCode : public testing::TestWithParam<CodeCase> {
protected:
    void SetUp() override { ++figures().badInputsTried; }

    Snapshot rows() { return test_support::snapshot(m_database.admin()); }

    // Runs an update; the error's text when it failed, "" when it did not.
    std::string update(RecordingForm& form, bool& aborted) {
        aborted = false;
        try {
            vendor_code::VendorCodeMaintenance(*m_tool, form).updateClick();
        } catch (const vendor_code::ESilentAbort&) {
            aborted = true;
        } catch (const db::DbError& e) {
            return e.what();
        }
        return "";
    }

    TestDatabase m_database{reliability_test::kCodeShop};
    std::unique_ptr<db::Database> m_tool = m_database.open();
    const Snapshot m_before = rows();
};

TEST_P(BadCode, AsTheOldVendorLookup) {
    const CodeCase& c = GetParam();
    RecordingForm form;
    form.oldCode = c.code;
    form.vendorName = "earlier";
    std::string error;
    try {
        vendor_code::VendorCodeMaintenance(*m_tool, form).oldCodeExit();
    } catch (const db::DbError& e) {
        error = e.what();
    }

    if (auto* shows = std::get_if<Shows>(&c.lookup)) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(form.vendorName, shows->name);
        EXPECT_EQ(form.oldCode, c.code);
        EXPECT_TRUE(form.notices.empty());
    } else if (std::holds_alternative<Refused>(c.lookup)) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(form.notices, std::vector<std::string>{vendor_code::kOldCodeUnknown});
        EXPECT_EQ(form.oldCode, "");
        EXPECT_EQ(form.vendorName, "");
        EXPECT_EQ(form.focusMoves, 1);
    } else if (std::holds_alternative<NoLookup>(c.lookup)) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(form.vendorName, "earlier");
        EXPECT_TRUE(form.notices.empty());
        EXPECT_FALSE(m_tool->SQLConnection1->connected());
    } else {
        EXPECT_THAT(error, MatchesRegex(std::get<Fails>(c.lookup).text));
        // The error box is all: the boxes keep what the operator typed.
        EXPECT_EQ(form.oldCode, c.code);
        EXPECT_EQ(form.vendorName, "earlier");
        EXPECT_TRUE(form.notices.empty());
        EXPECT_EQ(form.focusMoves, 0);
    }
    test_support::expectRows(m_before, rows(), "after the lookup");
}

TEST_P(BadCode, AsTheOldCodeOfAnUpdate) {
    const CodeCase& c = GetParam();
    RecordingForm form;
    form.oldCode = c.code;
    form.newCode = "N1";
    bool aborted = false;
    const std::string error = update(form, aborted);
    EXPECT_FALSE(aborted);
    EXPECT_TRUE(form.notices.empty());

    Snapshot expected = m_before;
    if (auto* renames = std::get_if<Renames>(&c.asOld)) {
        EXPECT_EQ(error, "");
        for (const std::string& row : renames->rows) expected[row]["PROVIDER_ID"] = "N1";
    } else {
        EXPECT_THAT(error, MatchesRegex(std::get<Fails>(c.asOld).text));
    }
    test_support::expectRows(expected, rows(), "after the update");
}

TEST_P(BadCode, AsTheNewCodeOfAnUpdate) {
    const CodeCase& c = GetParam();
    RecordingForm form;
    form.oldCode = "A";
    form.newCode = c.code;
    bool aborted = false;
    const std::string error = update(form, aborted);

    Snapshot expected = m_before;
    if (std::holds_alternative<Stored>(c.asNew)) {
        EXPECT_EQ(error, "");
        EXPECT_FALSE(aborted);
        EXPECT_TRUE(form.notices.empty());
        for (const std::string& row : kRowsOfA) expected[row]["PROVIDER_ID"] = stored(c.code);
    } else if (std::holds_alternative<Blank>(c.asNew)) {
        EXPECT_TRUE(aborted);
        EXPECT_EQ(form.notices, std::vector<std::string>{vendor_code::kNewCodeBlank});
        EXPECT_FALSE(m_tool->SQLConnection1->connected());
    } else if (std::holds_alternative<Exists>(c.asNew)) {
        EXPECT_TRUE(aborted);
        EXPECT_EQ(form.notices, std::vector<std::string>{vendor_code::kNewCodeExists});
        EXPECT_EQ(form.newCode, "");
    } else {
        EXPECT_THAT(error, MatchesRegex(std::get<Fails>(c.asNew).text));
        EXPECT_FALSE(aborted);
        EXPECT_TRUE(form.notices.empty());
    }
    test_support::expectRows(expected, rows(), "after the update");
}

INSTANTIATE_TEST_SUITE_P(Cases, BadCode, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<CodeCase>& p) { return p.param.name; });

// The code page refusal comes before any statement: the new code's is
// checked by the existence lookup, the first statement of an update.
TEST(BadCodeCodePageRefusal, NewCodeIsRefusedBeforeTheToolEvenConnects) {
    TestDatabase database(reliability_test::kCodeShop);
    auto tool = database.open();
    RecordingForm form;
    form.oldCode = "A";
    form.newCode = "😀";
    EXPECT_THROW(vendor_code::VendorCodeMaintenance(*tool, form).updateClick(), db::DbError);
    EXPECT_FALSE(tool->SQLConnection1->connected());
}

// An old code that code page 950 cannot hold must be refused up front: in
// merge mode the rename pass's guard would swallow the refusal table by
// table, and the account attribution pass (which binds only the new code)
// would still change B's rows with no error shown.
TEST(BadCodeCodePageRefusal, OldCodeIsRefusedBeforeAnyStatementInMergeMode) {
    TestDatabase database({
        "CREATE TABLE GOODS (K VARCHAR(5), PROVIDER_ID VARCHAR(12), PROVIDER_IDAC VARCHAR(12))",
        "INSERT INTO GOODS VALUES ('g1', 'A', 'A')",
        "INSERT INTO GOODS VALUES ('g2', 'B', 'A')",
        "CREATE TABLE PROVIDER (K VARCHAR(5), PROVIDER_ID VARCHAR(12), PROVIDER_NAME "
        "VARCHAR(20))",
        "INSERT INTO PROVIDER VALUES ('p1', 'A', '甲廠商')",
        "INSERT INTO PROVIDER VALUES ('p2', 'B', '乙廠商')",
    });
    TempDir home;
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    vendor_code::merge_password::store("4821");
    auto tool = database.open();
    const Snapshot before = test_support::snapshot(database.admin());
    RecordingForm form;
    form.oldCode = "A😀";
    form.newCode = "B";
    form.merge = true;
    form.password = "4821";
    form.accountAttribution = true;
    ++figures().badInputsTried;

    std::string error;
    try {
        vendor_code::VendorCodeMaintenance(*tool, form).updateClick();
    } catch (const db::DbError& e) {
        error = e.what();
    }
    EXPECT_THAT(error, MatchesRegex(kEmoji));
    test_support::expectRows(before, test_support::snapshot(database.admin()), "after the refusal");
}

}  // namespace
