// A row the update needs is held by another transaction. WaitOnLocks says
// whether the tool's statement waits for it or fails at once; either way
// the operator hears what happened and no row changes that should not.
// Two attachments in one process on the embedded engine: the lock manager
// is the server's own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "DbError.h"
#include "Figures.h"
#include "RecordingForm.h"
#include "Snapshot.h"
#include "TestDatabase.h"
#include "VendorCodeMaintenance.h"

using reliability::figures;
using reliability::Snapshot;
using reliability::with;
using stand_in::RecordingForm;
using testing::MatchesRegex;
using testing_support::TestDatabase;

namespace {

const std::vector<std::string> kShop = {
    "CREATE TABLE GOODS (K VARCHAR(5), PROVIDER_ID VARCHAR(10), N VARCHAR(10))",
    "INSERT INTO GOODS VALUES ('g1', 'A', 'n')",
    "INSERT INTO GOODS VALUES ('g2', 'B', 'n')",
    "CREATE TABLE PROVIDER (K VARCHAR(5), PROVIDER_ID VARCHAR(10), PROVIDER_NAME CHAR(10))",
    "INSERT INTO PROVIDER VALUES ('p1', 'A', '甲廠商')",
    "INSERT INTO PROVIDER VALUES ('p2', 'B', '乙廠商')",
};

// Another user's transaction that has changed a row and not ended yet. It
// ends from a thread of its own, after a delay or when told, and tells
// whether it has ended, so a test can see which came first.
class OtherTransaction {
public:
    OtherTransaction(const std::string& path, const std::string& update) {
        std::string dpb(1, static_cast<char>(isc_dpb_version1));
        for (auto [tag, value] :
             {std::pair{isc_dpb_user_name, "SYSDBA"}, std::pair{isc_dpb_password, "masterkey"}}) {
            dpb += static_cast<char>(tag);
            dpb += static_cast<char>(std::strlen(value));
            dpb += value;
        }
        ISC_STATUS_ARRAY status{};
        m_client.attach_database(status, 0, path.c_str(), &m_db, static_cast<short>(dpb.size()),
                                 dpb.data());
        check(status, "attach");
        const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                            isc_tpb_rec_version, isc_tpb_wait};
        m_client.start_transaction(status, &m_tr, 1, &m_db, static_cast<short>(sizeof tpb), tpb);
        check(status, "start");
        m_client.dsql_execute_immediate(status, &m_db, &m_tr, 0, update.c_str(), 3, nullptr);
        check(status, "update");
    }
    ~OtherTransaction() {
        endNow();
        ISC_STATUS_ARRAY status{};
        if (m_tr != 0) m_client.rollback_transaction(status, &m_tr);
        if (m_db != 0) m_client.detach_database(status, &m_db);
    }

    // Commits (or rolls back) after `delay`, or at endNow(), whichever is first.
    void endAfter(std::chrono::milliseconds delay, bool commit) {
        m_thread = std::thread([this, delay, commit] {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait_for(lock, delay, [this] { return m_now; });
            }
            end(commit);
        });
    }
    // Commits (or rolls back) once the server shows another attachment's
    // UPDATE of `table` running, which can only be waiting for this
    // transaction; gives up after ten seconds.
    void endOnceWaitedFor(const std::string& path, const std::string& table, bool commit) {
        m_thread = std::thread([this, path, table, commit] {
            try {
                db::AttachOptions options;
                options.database = path;
                options.user = "SYSDBA";
                options.password = "masterkey";
                auto monitor = db::FbAttachment::attach(m_client, options);
                const std::string waiting =
                    "SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 AND "
                    "MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SQL_TEXT STARTING WITH "
                    "'UPDATE \"" +
                    table + "\"'";
                for (int i = 0; i < 200 && !m_waitedFor; ++i) {
                    // Each query is a transaction of its own: a fresh look.
                    m_waitedFor = monitor->query(waiting).data.at(0).at(0) != "0";
                    if (!m_waitedFor) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "watching for the waiting statement failed: %s\n", e.what());
            }
            end(commit);
        });
    }
    void endNow() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_now = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    bool ended() const { return m_ended; }
    bool waitedFor() const { return m_waitedFor; }

private:
    void end(bool commit) {
        m_ended = true;  // before the commit: whoever waits on us runs after it
        ISC_STATUS_ARRAY status{};
        if (commit) {
            m_client.commit_transaction(status, &m_tr);
        } else {
            m_client.rollback_transaction(status, &m_tr);
        }
    }
    void check(const ISC_STATUS* status, const char* step) {
        if (status[0] == 1 && status[1] != 0) throw m_client.error(step, status);
    }

    const db::FbClient& m_client = testing_support::client();
    isc_db_handle m_db = 0;
    isc_tr_handle m_tr = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_now = false;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_waitedFor{false};
};

class RowLocked : public testing::Test {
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
    const Snapshot m_before = reliability::snapshot(m_database.admin());
    const Snapshot m_renamed = {{"GOODS g1", {{"PROVIDER_ID", "Z"}}},
                                {"PROVIDER p1", {{"PROVIDER_ID", "Z"}}}};
    const Snapshot m_held = {{"GOODS g1", {{"N", "held"}}}};
};

TEST_F(RowLocked, WithoutWaitingFailsAtOnceWithTheServersLockConflictText) {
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
    reliability::expectRows(with(m_before, m_held), reliability::snapshot(m_database.admin()),
                            "after the lock conflict");
    if (!HasFailure()) ++figures().faultsSurvived;
}

TEST_F(RowLocked, WaitingCompletesOnceTheOtherTransactionRollsBack) {
    OtherTransaction other(m_database.path(), "UPDATE GOODS SET N = 'held' WHERE K = 'g1'");
    other.endOnceWaitedFor(m_database.path(), "GOODS", false);
    press("True");
    EXPECT_TRUE(other.waitedFor()) << "the statement was never seen waiting";
    EXPECT_TRUE(other.ended());
    other.endNow();
    reliability::expectRows(with(m_before, m_renamed), reliability::snapshot(m_database.admin()),
                            "after waiting");
    if (!HasFailure()) ++figures().faultsSurvived;
}

// On Firebird 3 the wait ends, when the other transaction commits, in
// "update conflicts with concurrent update" rather than in the statement
// completing; the tool runs the statement again in a fresh transaction of
// its own, so the run goes on past GOODS.
TEST_F(RowLocked, WaitingCompletesOnceTheOtherTransactionCommits) {
    OtherTransaction other(m_database.path(), "UPDATE GOODS SET N = 'held' WHERE K = 'g1'");
    other.endOnceWaitedFor(m_database.path(), "GOODS", true);
    press("True");
    EXPECT_TRUE(other.waitedFor()) << "the statement was never seen waiting";
    EXPECT_TRUE(other.ended());
    other.endNow();
    reliability::expectRows(with(with(m_before, m_renamed), m_held),
                            reliability::snapshot(m_database.admin()), "after waiting");
    if (!HasFailure()) ++figures().faultsSurvived;
}

}  // namespace
