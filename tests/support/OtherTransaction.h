#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "db/driver/FbAttachment.h"
#include "tests/support/TestDatabase.h"

namespace test_support {

// Another user's transaction that has changed a row and not ended yet. It
// ends from a thread of its own, after a delay or when told, and tells
// whether it has ended, so a test can see which came first.
class OtherTransaction {
public:
    OtherTransaction(const std::string& path, const std::string& update,
                     std::string password = "masterkey")
        : m_password(std::move(password)),
          m_options(sysdbaOptions(path, m_password)),
          m_attachment(db::FbAttachment::attach(m_client, m_options)) {
        // The transaction is held open across calls, which FbAttachment never
        // does: it is started and ended by hand on the attachment.
        ISC_STATUS_ARRAY status{};
        const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                            isc_tpb_rec_version, isc_tpb_wait};
        m_client.startTransaction(status, &m_tr, 1, m_attachment->handle(),
                                  static_cast<short>(sizeof tpb), tpb);
        check(status, "start");
        m_client.dsqlExecuteImmediate(status, m_attachment->handle(), &m_tr, 0, update.c_str(), 3,
                                      nullptr);
        check(status, "update");
    }
    ~OtherTransaction() {
        endNow();
        ISC_STATUS_ARRAY status{};
        if (m_tr != 0) m_client.rollbackTransaction(status, &m_tr);
    }
    OtherTransaction(const OtherTransaction&) = delete;
    OtherTransaction& operator=(const OtherTransaction&) = delete;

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
    // Commits (or rolls back) once another attachment's UPDATE of `table`
    // waits for this transaction (waitedFor()); gives up after ten seconds.
    void endOnceWaitedFor(const std::string& table, bool commit) {
        m_thread = std::thread([this, table, commit] {
            waitUntilWaitedFor(table);
            end(commit);
        });
    }
    // Returns once the server shows another attachment's UPDATE of `table`
    // running, which can only be waiting for this transaction, or after ten
    // seconds; tells which.
    bool waitUntilWaitedFor(const std::string& table) {
        try {
            auto monitor = db::FbAttachment::attach(m_client, m_options);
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
        return m_waitedFor;
    }
    void endNow() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_now = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }
    // Rolls back at once, from the caller's thread.
    void rollBack() { end(false); }
    bool ended() const { return m_ended; }
    bool waitedFor() const { return m_waitedFor; }

private:
    void end(bool commit) {
        m_ended = true;  // before the commit: whoever waits on us runs after it
        ISC_STATUS_ARRAY status{};
        if (commit) {
            m_client.commitTransaction(status, &m_tr);
        } else {
            m_client.rollbackTransaction(status, &m_tr);
        }
    }
    void check(const ISC_STATUS* status, const char* step) {
        if (status[0] == 1 && status[1] != 0) throw m_client.error(step, status);
    }

    const db::FbClient& m_client = db::FbClient::load();
    const std::string m_password;
    const db::AttachOptions m_options;
    // Detached after the destructor has ended the transaction.
    const std::unique_ptr<db::FbAttachment> m_attachment;
    isc_tr_handle m_tr = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_now = false;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_waitedFor{false};
};

// Returns once `update` (of rows someone else is to change) meets those rows
// held by another transaction, or after ten seconds; tells which. Each try
// runs without waiting and is rolled back, so it never holds them itself
// for longer than the try.
inline bool waitUntilHeldElsewhere(const std::string& path, const std::string& password,
                                   const std::string& update) {
    db::AttachOptions options = sysdbaOptions(path, password);
    options.waitOnLocks = false;
    auto probe = db::FbAttachment::attach(db::FbClient::load(), options);
    for (int i = 0; i < 200; ++i) {
        try {
            auto tr = probe->beginTransaction();
            probe->executeIn(*tr, update, {});
        } catch (const db::DbError& e) {
            if (e.lockConflict()) return true;
            throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace test_support
