#include "programs/preview/PreviewAccess.h"

#include "db/CodePage.h"
#include "db/DbError.h"
#include "db/Termination.h"

namespace preview {

const char* passName(vendor_code::Pass pass) { return vendor_code::passKey(pass); }

PreviewAccess::PreviewAccess(db::DataAccess& data, const vendor_code::Gauge& gauge,
                             const std::vector<vendor_code::SkippedTable>& skipped)
    : m_data(data), m_gauge(gauge), m_skipped(skipped) {}

void PreviewAccess::startPass(vendor_code::Pass pass) {
    settle();
    m_pass = pass;
}

void PreviewAccess::settle() {
    // The center pass takes tables off the list when it moves what the
    // rename pass passed over: nothing new was caught then.
    const bool caught = m_skipped.size() > m_skippedSeen;
    m_skippedSeen = m_skipped.size();
    if (!caught) return;
    // The guard catches the failure of the statement it ran last, before
    // the next statement is sent: that is the last record that failed.
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
        if (it->error && !it->locked) {
            it->passedOver = true;
            return;
        }
    }
}

template <typename Call>
decltype(auto) PreviewAccess::guarded(Call call) {
    // After a lost connection a new one would start a new transaction without
    // the earlier statements' changes, and its counts would be wrong. The
    // merge guard lets this through, so the passes end here.
    if (m_lost) throw db::TerminationRequested();
    settle();
    try {
        return call();
    } catch (const db::DbError& e) {
        if (e.connectionLost()) m_lost = e.what();
        throw;
    }
}

db::ClientDataSet& PreviewAccess::OpenResultSet(const std::string& statement,
                                                const db::Params& params) {
    return guarded([&]() -> db::ClientDataSet& { return m_data.OpenResultSet(statement, params); });
}

void PreviewAccess::ExecuteCommand(const std::string& statement, const db::Params& params) {
    guarded([&] { m_data.ExecuteCommand(statement, params); });
}

void PreviewAccess::executeUpdate(const db::Update& update) {
    guarded([&] {
        StatementRecord record{vendor_code::passFromKey(update.pass).value_or(m_pass),
                               db::catalogueName(update.table),
                               update.column,
                               {},
                               {},
                               false,
                               false,
                               m_gauge.Value(),
                               m_gauge.MaxValue()};
        try {
            record.rows = m_data.executeCounted(update.text, update.params());
        } catch (const db::DbError& e) {
            record.rowsHeld = e.lockConflict();
            if (record.rowsHeld && m_data.waitsOnLocks()) {
                // The real run would wait for the other transaction, not fail:
                // the passes go on as they would after that wait, without
                // this statement's rows.
                record.error = kRowsLocked;
                record.locked = true;
                m_records.push_back(std::move(record));
                return;
            }
            // Without waiting the real run fails there at once, with these
            // words: in the error box, or past the merge guard.
            record.error = e.what();
            m_records.push_back(std::move(record));
            throw;
        } catch (const db::TerminationRequested&) {
            throw;  // never sent: nothing to record
        } catch (const std::exception& e) {
            record.error = e.what();
            m_records.push_back(std::move(record));
            throw;
        }
        m_records.push_back(std::move(record));
    });
}

}  // namespace preview
