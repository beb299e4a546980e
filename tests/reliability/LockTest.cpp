// A row the update needs is held by another transaction. WaitOnLocks says
// whether the tool's statement waits for it or fails at once; either way
// the operator hears what happened and no row changes that should not.
// Two attachments in one process on the embedded engine: the lock manager
// is the server's own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "db/DbError.h"
#include "db/ForwardingAccess.h"
#include "tests/support/Figures.h"
#include "tests/support/OtherTransaction.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/MergePassword.h"
#include "vendor_code/Messages.h"
#include "vendor_code/VendorCodeMaintenance.h"
#include "vendor_code/stand_in/RecordingForm.h"

using stand_in::RecordingForm;
using test_support::figures;
using test_support::OtherTransaction;
using test_support::Snapshot;
using test_support::TestDatabase;
using test_support::with;
using testing::ElementsAre;
using testing::MatchesRegex;

namespace {

const std::vector<std::string> kShop = {
    "CREATE TABLE GOODS (K VARCHAR(5), PROVIDER_ID VARCHAR(10), N VARCHAR(10))",
    "INSERT INTO GOODS VALUES ('g1', 'A', 'n')",
    "INSERT INTO GOODS VALUES ('g2', 'B', 'n')",
    "CREATE TABLE PROVIDER (K VARCHAR(5), PROVIDER_ID VARCHAR(10), PROVIDER_NAME CHAR(10))",
    "INSERT INTO PROVIDER VALUES ('p1', 'A', '甲廠商')",
    "INSERT INTO PROVIDER VALUES ('p2', 'B', '乙廠商')",
};

class Lock : public testing::Test {
protected:
    // Presses OK to rename A to Z, with WaitOnLocks as given.
    void press(const char* waitOnLocks) {
        auto tool = m_database.open(std::string("WaitOnLocks=") + waitOnLocks + "\n");
        RecordingForm form;
        form.oldCode = "A";
        form.newCode = "Z";
        vendor_code::VendorCodeMaintenance(*tool, form).updateClick();
        EXPECT_TRUE(form.notices.empty());
    }

    TestDatabase m_database{kShop};
    const Snapshot m_before = test_support::snapshot(m_database.admin());
    const Snapshot m_renamed = {{"GOODS g1", {{"PROVIDER_ID", "Z"}}},
                                {"PROVIDER p1", {{"PROVIDER_ID", "Z"}}}};
    const Snapshot m_held = {{"GOODS g1", {{"N", "held"}}}};
};

TEST_F(Lock, WithoutWaitingFailsAtOnceWithTheServersLockConflictText) {
    OtherTransaction other(m_database.path(), "UPDATE GOODS SET N = 'held' WHERE K = 'g1'");
    other.endAfter(std::chrono::seconds(20), true);  // unless the tool waits, ended at once below
    try {
        press("False");
        ADD_FAILURE() << "the update went through a locked row";
    } catch (const db::DbError& e) {
        EXPECT_FALSE(other.ended()) << "the statement waited for the other transaction";
        EXPECT_THAT(std::string(e.what()),
                    MatchesRegex("Unable to execute the statement\nSQL Server Error: deadlock\n"
                                 "update conflicts with concurrent update\n"
                                 "concurrent transaction number is [0-9]+"));
        EXPECT_FALSE(e.connectionLost());
    }
    other.endNow();
    // GOODS is the first table: the run ended there, PROVIDER was never reached.
    test_support::expectRows(with(m_before, m_held), test_support::snapshot(m_database.admin()),
                             "after the lock conflict");
    if (!HasFailure()) ++figures().faultsSurvived;
}

TEST_F(Lock, WaitingCompletesOnceTheOtherTransactionRollsBack) {
    OtherTransaction other(m_database.path(), "UPDATE GOODS SET N = 'held' WHERE K = 'g1'");
    other.endOnceWaitedFor("GOODS", false);
    press("True");
    EXPECT_TRUE(other.waitedFor()) << "the statement was never seen waiting";
    EXPECT_TRUE(other.ended());
    other.endNow();
    test_support::expectRows(with(m_before, m_renamed), test_support::snapshot(m_database.admin()),
                             "after waiting");
    if (!HasFailure()) ++figures().faultsSurvived;
}

// On Firebird 3 the wait ends, when the other transaction commits, in
// "update conflicts with concurrent update" rather than in the statement
// completing; the tool runs the statement again (under read committed in
// the same transaction, which the server commits after each statement), so
// the run goes on past GOODS.
TEST_F(Lock, WaitingCompletesOnceTheOtherTransactionCommits) {
    OtherTransaction other(m_database.path(), "UPDATE GOODS SET N = 'held' WHERE K = 'g1'");
    other.endOnceWaitedFor("GOODS", true);
    press("True");
    EXPECT_TRUE(other.waitedFor()) << "the statement was never seen waiting";
    EXPECT_TRUE(other.ended());
    other.endNow();
    test_support::expectRows(with(with(m_before, m_renamed), m_held),
                             test_support::snapshot(m_database.admin()), "after waiting");
    if (!HasFailure()) ++figures().faultsSurvived;
}

// A merge passes the held table over; the server's words for it ("deadlock")
// would not tell the operator why, so the report says it in its own.
TEST_F(Lock, MergeReportSaysAnotherUserHoldsThePassedOverTablesRows) {
    OtherTransaction other(m_database.path(), "UPDATE GOODS SET N = 'held' WHERE K = 'g1'");
    other.endAfter(std::chrono::seconds(20), true);  // ended at once below
    ::setenv("XDG_CONFIG_HOME", m_database.dir().path().c_str(), 1);
    vendor_code::merge_password::store("1234");
    auto tool = m_database.open("WaitOnLocks=False\n");
    RecordingForm form;
    form.oldCode = "A";
    form.newCode = "B";
    form.merge = true;
    form.password = "1234";
    vendor_code::VendorCodeMaintenance(*tool, form).updateClick();
    EXPECT_THAT(form.notices,
                ElementsAre(vendor_code::kNewCodeExists,
                            std::string("資料合併時下列資料表未能更新：\n廠商代號未移動：\n"
                                        "  GOODS（") +
                                vendor_code::kRowsHeldByAnotherUser + "）"));
    other.endNow();
    // GOODS kept its rows; PROVIDER keeps both vendors in a merge.
    test_support::expectRows(with(m_before, m_held), test_support::snapshot(m_database.admin()),
                             "after the merge");
}

// The rename pass passes UPAY_TOTAL's center statement over while another
// user holds a row it needs; by the time the center pass runs the same
// statement the row is free, and the center code moves after all. The
// report is read after both passes and must not say it stayed.
TEST(LockCleared, MergeReportLeavesOutTheCenterCodeTheCenterPassMovedAfterAll) {
    TestDatabase database({
        "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10) NOT NULL PRIMARY KEY, PROVIDER_NAME "
        "CHAR(10), CENTER_PROVIDERID "
        "VARCHAR(10))",
        "INSERT INTO PROVIDER VALUES ('A', NULL, 'A')",
        "INSERT INTO PROVIDER VALUES ('B', NULL, 'B')",
        // t1's vendor code is not A: only the center statement meets the held row.
        "CREATE TABLE UPAY_TOTAL (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID "
        "VARCHAR(10), N VARCHAR(10))",
        "INSERT INTO UPAY_TOTAL VALUES ('t1', 'Q', 'A', 'n')",
        "INSERT INTO UPAY_TOTAL VALUES ('t2', 'A', 'Q', 'n')",
        "CREATE TABLE UPAY_SUB_TEMP (CENTER_PROVIDERID VARCHAR(10))",
        "CREATE TABLE UPAY_SUB (CENTER_PROVIDERID VARCHAR(10))",
    });
    OtherTransaction other(database.path(), "UPDATE UPAY_TOTAL SET N = 'held' WHERE K = 't1'");
    // The other user lets go of the row as the center pass begins.
    struct ReleasedAtTheCenterPass final : db::ForwardingAccess {
        ReleasedAtTheCenterPass(db::DataAccess& data, OtherTransaction& other)
            : ForwardingAccess(data), m_other(other) {}
        void executeUpdate(const db::Update& update) override {
            if (update.pass == std::string("center-vendor") && !m_other.ended()) m_other.rollBack();
            ForwardingAccess::executeUpdate(update);
        }
        OtherTransaction& m_other;
    };
    ::setenv("XDG_CONFIG_HOME", database.dir().path().c_str(), 1);
    vendor_code::merge_password::store("1234");
    auto tool = database.open("WaitOnLocks=False\nTrim Char=True\n");
    ReleasedAtTheCenterPass access(*tool, other);
    RecordingForm form;
    form.oldCode = "A";
    form.newCode = "B";
    form.merge = true;
    form.password = "1234";
    form.centerVendor = true;
    vendor_code::VendorCodeMaintenance(access, form).updateClick();
    ASSERT_TRUE(other.ended()) << "the center pass never ran";
    other.endNow();

    EXPECT_EQ(database.rows("SELECT PROVIDER_ID || CENTER_PROVIDERID FROM UPAY_TOTAL ORDER BY K"),
              (std::vector<std::vector<std::string>>{{"QB"}, {"BQ"}}));
    // Nothing of UPAY_TOTAL was left behind: no report at all.
    EXPECT_THAT(form.notices, ElementsAre(vendor_code::kNewCodeExists));
}

}  // namespace
