/*
 * Checks what leaving the old-code box does, by running `oldCodeExit` on a recording form against
 * a throwaway database. The table-driven cases share one vendor fixture and compare the name box,
 * the code box, the notices and the focus moves afterwards. A code that is found fills in the
 * name. An unknown one empties both boxes, gives one notice and moves the focus once. Two separate
 * tests cover an empty box and a failing query.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/DbError.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/Messages.h"
#include "vendor_code/VendorCodeMaintenance.h"
#include "vendor_code/stand_in/RecordingForm.h"

using stand_in::RecordingForm;
using test_support::TestDatabase;

namespace {

// PROVIDER has no key here, so that code D can stand in two rows. The doubled quote in the third
// insert is SQL escaping: the stored code is a'b, three characters.
const std::vector<std::string> kVendors = {
    "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10), PROVIDER_NAME CHAR(10))",
    "INSERT INTO PROVIDER VALUES ('A01', '台灣廠商')",
    "INSERT INTO PROVIDER VALUES ('a''b', 'quote')",
    "INSERT INTO PROVIDER VALUES ('N', NULL)",
    "INSERT INTO PROVIDER VALUES ('D', 'first')",
    "INSERT INTO PROVIDER VALUES ('D', 'second')",
};

struct LookupCase {
    const char* name;
    const char* typed;
    const char* nameAfter;  // the name box showed "earlier" before
    const char* oldCodeAfter;
    bool refused;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class Lookup : public testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, ShowsTheNameOrRefusesTheCode) {
    const LookupCase& c = GetParam();
    TestDatabase database(kVendors);
    auto tool = database.open();
    RecordingForm form;
    form.oldCode = c.typed;
    form.vendorName = "earlier";
    vendor_code::VendorCodeMaintenance(*tool, form).oldCodeExit();

    EXPECT_EQ(form.vendorName, c.nameAfter);
    EXPECT_EQ(form.oldCode, c.oldCodeAfter);
    EXPECT_EQ(form.notices, c.refused ? std::vector<std::string>{vendor_code::kOldCodeUnknown}
                                      : std::vector<std::string>{});
    EXPECT_EQ(form.focusMoves, c.refused ? 1 : 0);
}

// NullName and Unknown both end with an empty name box, so the code box and the notice are what
// tell a vendor without a name from no vendor.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lookup,
    testing::Values(LookupCase{"Found", "A01", "台灣廠商  ", "A01",
                               false},  // padded: CHAR(10) holds 8 bytes
                    LookupCase{"Quote", "a'b", "quote     ", "a'b", false},
                    LookupCase{"NullName", "N", "", "N", false},
                    LookupCase{"FirstOfSeveral", "D", "first     ", "D", false},
                    LookupCase{"Unknown", "ZZZ", "", "", true},
                    LookupCase{"BlanksOnlyAreACode", "   ", "", "", true},
                    LookupCase{"CaseMatters", "a01", "", "", true}),
    [](const testing::TestParamInfo<LookupCase>& p) { return std::string(p.param.name); });

TEST(Lookup, EmptyBoxRunsNoQuery) {
    TestDatabase database(kVendors);
    auto tool = database.open();
    RecordingForm form;
    form.vendorName = "earlier";
    vendor_code::VendorCodeMaintenance(*tool, form).oldCodeExit();
    EXPECT_EQ(form.vendorName, "earlier");
    EXPECT_TRUE(form.notices.empty());
    // Opening the tool does not connect by itself, so a connection still closed here shows that
    // the exit handler sent nothing to the server.
    EXPECT_FALSE(tool->SQLConnection1->connected());
}

TEST(Lookup, DatabaseFailureClearsNothing) {
    TestDatabase database({"CREATE TABLE GOODS (GOODS_ID VARCHAR(10))"});  // no PROVIDER
    auto tool = database.open();
    RecordingForm form;
    form.oldCode = "A01";
    form.vendorName = "earlier";
    EXPECT_THROW(vendor_code::VendorCodeMaintenance(*tool, form).oldCodeExit(), db::DbError);
    // Contrast with an unknown code, which empties both boxes: an error leaves what was typed in
    // place and reaches the caller.
    EXPECT_EQ(form.oldCode, "A01");
    EXPECT_EQ(form.vendorName, "earlier");
    EXPECT_TRUE(form.notices.empty());
    EXPECT_EQ(form.focusMoves, 0);
}

}  // namespace
