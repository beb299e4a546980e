// The server going away under the tool: killed in the middle of an update,
// not there at all when the operator starts. Each test has a server of its
// own (PrivateServer), so killing it disturbs nobody.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "db/Database.h"
#include "db/DbError.h"
#include "tests/reliability/ServerShop.h"
#include "tests/support/Figures.h"
#include "tests/support/PrivateServer.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/VendorCodeMaintenance.h"
#include "vendor_code/stand_in/RecordingForm.h"

using reliability_test::renamedToZ;
using stand_in::RecordingForm;
using test_support::figures;
using test_support::PrivateServer;
using test_support::Snapshot;
using test_support::with;
using testing::ElementsAre;
using testing::MatchesRegex;

namespace {

// Hands the procedure a gauge that runs `trip` when it reaches `at`. The gauge empties its
// callback before calling it, so a second run on the same form passes that value without tripping
// again.
class TrippingForm : public RecordingForm {
public:
    TrippingForm(int at, std::function<void()> trip) : tripping(at, std::move(trip)) {}
    vendor_code::Gauge& progressGauge() override { return tripping; }
    reliability_test::TrippingGauge tripping;
};

class ServerFault : public testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp before a shop is made, so m_shop stays null and the test
        // body does not run.
        if (auto why = PrivateServer::unavailable()) GTEST_SKIP() << *why;
        m_shop = std::make_unique<reliability_test::ServerShop>();
    }
    Snapshot rows() { return m_shop->rows(); }
    std::unique_ptr<db::Database> tool() { return m_shop->tool(); }
    PrivateServer& server() { return m_shop->server(); }

    std::unique_ptr<reliability_test::ServerShop> m_shop;
};

TEST_F(ServerFault, KilledInTheMiddleOfARenamePassKeepsTheTablesDoneAndTouchesNoLaterOne) {
    const Snapshot before = rows();
    auto database = tool();
    // The gauge moves on before a table's statements, so at 3 A_ONE and B_TWO are committed and
    // C_THREE has not been touched.
    TrippingForm form(3, [this] { server().kill(); });  // before the third table
    form.oldCode = "A";
    form.newCode = "Z";
    vendor_code::VendorCodeMaintenance maintenance(*database, form);

    std::string shown;
    bool lost = false;
    try {
        maintenance.updateClick();
        // Reached only if updateClick returns normally; without it a missing error would show up
        // only in the later checks.
        ADD_FAILURE() << "the update ran to its end with the server killed";
    } catch (const db::DbError& e) {
        shown = e.what();
        lost = e.connectionLost();
    }
    EXPECT_THAT(shown, MatchesRegex(reliability_test::kLostServerText));
    RecordProperty("shown", shown);
    EXPECT_TRUE(lost);
    // The history ends at 3/6: once C_THREE's statement fails, the pass must not go on to the
    // fourth table.
    EXPECT_THAT(form.tripping.history, ElementsAre("6/6", "0/6", "1/6", "2/6", "3/6"));
    EXPECT_TRUE(form.notices.empty());
    // The dead attachment is dropped, so the next operation connects afresh.
    EXPECT_FALSE(database->SQLConnection1->connected());

    // rows() opens an attachment of its own, so the server has to be back before the tables can be
    // compared.
    server().resume();
    test_support::expectRows(with(before, renamedToZ({"A_ONE", "B_TWO"})), rows(),
                             "after the kill at the third table");

    // The operator presses OK again: the tool reconnects and finishes the job.
    maintenance.updateClick();
    EXPECT_TRUE(database->SQLConnection1->connected());
    // The two tables already done hold no A any more, so the second press finds work only in the
    // other four. PROVIDER comes last, so the old code was still there to be looked up.
    test_support::expectRows(
        with(before, renamedToZ({"A_ONE", "B_TWO", "C_THREE", "D_FOUR", "E_FIVE", "PROVIDER"})),
        rows(), "after the second press");
    if (!HasFailure()) ++figures().faultsSurvived;
}

TEST_F(ServerFault, UnreachableAtTheFirstLookupClearsNothingAndTheNextLookupWorks) {
    // Killed before the tool exists: there is no attachment to lose, so the error expected is the
    // one for a failed connect.
    server().kill();
    auto database = tool();
    RecordingForm form;
    form.oldCode = "A";
    // A leftover name, so that a lookup clearing the form before it fails would be noticed.
    form.vendorName = "earlier";
    vendor_code::VendorCodeMaintenance maintenance(*database, form);

    try {
        maintenance.oldCodeExit();
        ADD_FAILURE() << "the lookup found a vendor without a server";
    } catch (const db::DbError& e) {
        EXPECT_EQ(std::string(e.what()), reliability_test::kServerUnreachableText);
    }
    EXPECT_EQ(form.oldCode, "A");
    EXPECT_EQ(form.vendorName, "earlier");
    EXPECT_TRUE(form.notices.empty());
    EXPECT_EQ(form.focusMoves, 0);
    EXPECT_FALSE(database->SQLConnection1->connected());

    server().resume();
    maintenance.oldCodeExit();
    // PROVIDER_NAME is CHAR(10): three characters of two bytes each in CP950 make 6, and four
    // blanks fill it to 10.
    EXPECT_EQ(form.vendorName, "甲廠商    ");
    EXPECT_TRUE(form.notices.empty());
    EXPECT_TRUE(database->SQLConnection1->connected());
    if (!HasFailure()) ++figures().faultsSurvived;
}

// The server restarts while the tool sits idle with its attachment open:
// the operator's next operations must get it back, and whatever fails on
// the way must say so and change nothing.
TEST_F(ServerFault, RestartWhileIdleIsRecoveredWithinTwoOperations) {
    const Snapshot before = rows();
    auto database = tool();
    RecordingForm form;
    form.oldCode = "A";
    vendor_code::VendorCodeMaintenance maintenance(*database, form);
    maintenance.oldCodeExit();
    // Without an open attachment here the restart would have nothing to break and the test would
    // prove nothing.
    ASSERT_TRUE(database->SQLConnection1->connected());

    server().kill();
    server().resume();

    form.newCode = "Z";
    int failures = 0;
    // The first press may fail on the dead attachment, which must then be dropped so that the
    // second connects afresh. A press that succeeds ends the loop.
    for (int press = 1; press <= 2; ++press) {
        try {
            maintenance.updateClick();
            break;
        } catch (const db::DbError& e) {
            ++failures;
            EXPECT_THAT(std::string(e.what()), MatchesRegex(reliability_test::kLostServerText))
                << "press " << press;
            // Compared with the untouched snapshot: the failed press must not have renamed even
            // the first table.
            test_support::expectRows(before, rows(), "after a failed press");
        }
    }
    // Zero is allowed too, if the first press already gets through; 2 would mean that the tool
    // never recovered.
    EXPECT_LE(failures, 1);
    RecordProperty("failed_presses", failures);
    test_support::expectRows(
        with(before, renamedToZ({"A_ONE", "B_TWO", "C_THREE", "D_FOUR", "E_FIVE", "PROVIDER"})),
        rows(), "after the restart");
    if (!HasFailure()) ++figures().faultsSurvived;
}

}  // namespace
