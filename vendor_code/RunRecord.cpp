#include "vendor_code/RunRecord.h"

#include "db/CodePage.h"
#include "db/DbError.h"
#include "db/Termination.h"

namespace vendor_code {

void RunJournal::openInBackground() {
    if (m_tried || m_opening.valid()) return;
    m_opening = std::async(std::launch::async,
                           [file = m_file] { return std::make_unique<journal::Journal>(file); });
}

journal::Journal* RunJournal::get() {
    if (!m_tried) {
        m_tried = true;
        try {
            m_journal =
                m_opening.valid() ? m_opening.get() : std::make_unique<journal::Journal>(m_file);
        } catch (const journal::Unusable& e) {
            m_reason = e.what();
        }
    }
    return m_journal.get();
}

void RunJournal::markUnusable(const std::string& reason) {
    m_tried = true;
    m_journal.reset();
    m_reason = reason;
}

bool RunJournal::unusableNoticeDue() {
    if (get() != nullptr || m_noticeShown) return false;
    m_noticeShown = true;
    return true;
}

journal::Database journalDatabase(const db::DatabaseIdentity& identity) {
    return {identity.server, identity.fileId, identity.created, identity.name};
}

journal::Request journalRequest(const TVendorCodeRequest& request) {
    return {request.OldCode, request.NewCode, request.Mode == TVendorCodeMode::Merge,
            request.ChangeAccountAttribution, request.ChangeCenterVendor};
}

TVendorCodeRequest recordedRequest(const journal::Request& request) {
    return {request.oldCode, request.newCode,
            request.merge ? TVendorCodeMode::Merge : TVendorCodeMode::Normal,
            request.accountAttribution, request.centerVendor};
}

namespace {

journal::Place placeOf(const db::Update& update) {
    return {update.pass, db::catalogueName(update.table), update.column};
}

}  // namespace

db::ClientDataSet& RecordedAccess::OpenResultSet(const std::string& statement,
                                                 const db::Params& params) {
    m_failedAt.reset();
    return m_data.OpenResultSet(statement, params);
}

void RecordedAccess::executeUpdate(const db::Update& update) {
    m_failedAt.reset();
    try {
        m_data.executeUpdate(update);
    } catch (const db::TerminationRequested&) {
        // Refused before it was sent, or not tried again after a lock: it changed nothing, so
        // the run stopped after the last statement done, not "at or after" this one.
        throw;
    } catch (const db::DbError& e) {
        m_failedAt = placeOf(update);
        if (e.connectionLost() && !m_lostAt) m_lostAt = m_failedAt;
        throw;
    } catch (...) {
        m_failedAt = placeOf(update);
        throw;
    }
    m_lostAt.reset();
    m_lastDone = placeOf(update);
    if (m_journal != nullptr) m_journal->reached(m_runId, m_lastDone);
}

void RecordedAccess::finished(const std::vector<SkippedTable>& skipped) noexcept {
    if (m_journal == nullptr) return;
    try {
        std::vector<std::string> names;
        for (const SkippedTable& table : skipped) names.push_back(table.name);
        m_journal->finished(m_runId, names);
    } catch (...) {
        // The record stays Running; the next start offers to finish a run
        // that has nothing left to do, which changes nothing.
    }
}

void RecordedAccess::stopped(std::exception_ptr failure) noexcept {
    if (m_journal == nullptr) return;
    try {
        journal::State state = journal::State::Failed;
        std::string text;
        try {
            std::rethrow_exception(failure);
        } catch (const db::TerminationRequested&) {
            state = journal::State::Terminated;
        } catch (const db::DbError& e) {
            // The server's own words: what the driver puts before them is the
            // same for every failure and says nothing of this one.
            text = e.serverReason();
            if (db::terminationRequested()) {
                state = journal::State::Terminated;
            } else if (e.connectionLost()) {
                state = journal::State::ConnectionLost;
            }
        } catch (const std::exception& e) {
            text = e.what();
            if (db::terminationRequested()) state = journal::State::Terminated;
        } catch (...) {
            text = "unknown failure";
        }
        // A statement that failed is where the run stopped; otherwise (ended
        // between statements, or a catalogue read failed) the last one done.
        const journal::Place& place = m_lostAt ? *m_lostAt : m_failedAt.value_or(m_lastDone);
        m_journal->stopped(m_runId, state, place, text);
    } catch (...) {
    }
}

}  // namespace vendor_code
