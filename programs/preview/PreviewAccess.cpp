#include "programs/preview/PreviewAccess.h"

#include "db/AsciiText.h"
#include "db/CodePage.h"
#include "db/DbError.h"
#include "db/Termination.h"

namespace preview {

const char* passName(vendor_code::Pass pass) {
    switch (pass) {
        case vendor_code::Pass::Rename:
            return "rename";
        case vendor_code::Pass::AccountAttribution:
            return "account-attribution";
        case vendor_code::Pass::CenterVendor:
            return "center-vendor";
    }
    return "";
}

std::pair<std::string, std::string> updatedTableAndColumn(const std::string& statement) {
    static constexpr std::string_view kUpdate = "UPDATE ";
    static constexpr std::string_view kSet = " SET ";
    static constexpr std::string_view kWhere = " WHERE ";
    static constexpr std::string_view kMarker = " = ?";
    // A delimited table name may hold any of these words itself; what
    // follows it never does, so the statement is read from its end.
    const std::size_t where = statement.rfind(kWhere);
    const std::size_t set = where == std::string::npos ? where : statement.rfind(kSet, where);
    if (statement.rfind(kUpdate, 0) != 0 || set == std::string::npos || set < kUpdate.size()) {
        return {statement, ""};
    }
    std::string column = statement.substr(set + kSet.size(), where - set - kSet.size());
    if (column.ends_with(kMarker)) column.resize(column.size() - kMarker.size());
    return {statement.substr(kUpdate.size(), set - kUpdate.size()), column};
}

std::string identifierName(const std::string& identifier) {
    std::string name;
    if (identifier.size() >= 2 && identifier.front() == '"' && identifier.back() == '"') {
        for (std::size_t i = 1; i + 1 < identifier.size(); ++i) {
            name += identifier[i];
            if (identifier[i] == '"') ++i;  // a doubled quote stands for one
        }
    } else {
        name = identifier;
    }
    return std::string(db::withoutPadding(name));
}

PreviewAccess::PreviewAccess(db::DataAccess& data, const vendor_code::Gauge& gauge,
                             const std::vector<vendor_code::SkippedTable>& skipped)
    : m_data(data), m_gauge(gauge), m_skipped(skipped) {}

void PreviewAccess::startPass(vendor_code::Pass pass) {
    settle();
    m_pass = pass;
}

void PreviewAccess::settle() {
    if (m_skipped.size() == m_skippedSeen) return;
    m_skippedSeen = m_skipped.size();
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
    guarded([&] {
        auto [table, column] = updatedTableAndColumn(statement);
        StatementRecord record{m_pass,
                               db::catalogueName(identifierName(table)),
                               column,
                               {},
                               {},
                               false,
                               false,
                               m_gauge.Value(),
                               m_gauge.MaxValue()};
        try {
            record.rows = m_data.executeCounted(statement, params);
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
