#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/DataAccess.h"
#include "programs/preview/StatementRecord.h"
#include "vendor_code/Passes.h"
#include "vendor_code/VendorCodeForm.h"

namespace preview {

// The database as the passes see it during a preview: every call goes on to
// the real one (which holds all of them in one transaction that is rolled
// back), and each UPDATE is recorded with the rows the server says it
// changed, or the failure it met.
class PreviewAccess final : public db::DataAccess {
public:
    // `skipped`: the list the rename pass's merge guard fills in, watched to
    // learn which failures it caught.
    PreviewAccess(db::DataAccess& data, const vendor_code::Gauge& gauge,
                  const std::vector<vendor_code::SkippedTable>& skipped);

    db::ClientDataSet& OpenResultSet(const std::string& statement,
                                     const db::Params& params = {}) override;
    db::ClientDataSet& resultSet() override { return m_data.resultSet(); }
    void ExecuteCommand(const std::string& statement, const db::Params& params = {}) override;
    // Each UPDATE of the passes runs here, recorded with what it is.
    void executeUpdate(const db::Update& update) override;
    void checkParams(const db::Params& params) const override { m_data.checkParams(params); }
    std::string tableIdentifier(std::string_view catalogueName) const override {
        return m_data.tableIdentifier(catalogueName);
    }
    db::DatabaseIdentity databaseIdentity() override { return m_data.databaseIdentity(); }
    int sqlDialect() override { return m_data.sqlDialect(); }
    bool waitsOnLocks() const override { return m_data.waitsOnLocks(); }
    // The procedures' beginnings and ends are not passed on: the preview's
    // one transaction is rolled back at the end, never committed statement
    // by statement.

    void startPass(vendor_code::Pass pass);
    // Marks the last failure as passed over if the guard has caught it since.
    void settle();

    const std::vector<StatementRecord>& records() const { return m_records; }
    // The connection was lost on the way: what was recorded after the last
    // good statement means nothing, and nothing more is sent.
    const std::optional<std::string>& lostConnection() const { return m_lost; }

private:
    template <typename Call>
    decltype(auto) guarded(Call call);

    db::DataAccess& m_data;
    const vendor_code::Gauge& m_gauge;
    const std::vector<vendor_code::SkippedTable>& m_skipped;
    vendor_code::Pass m_pass = vendor_code::Pass::Rename;
    std::size_t m_skippedSeen = 0;
    std::vector<StatementRecord> m_records;
    std::optional<std::string> m_lost;
};

}  // namespace preview
