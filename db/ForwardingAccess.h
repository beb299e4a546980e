#pragma once

#include "db/DataAccess.h"

namespace db {

// A DataAccess that passes every call on to another: whoever stands between
// the passes and the database (a recorder, a test's fault) overrides only the
// calls it watches, and a call added to DataAccess is passed on everywhere.
class ForwardingAccess : public DataAccess {
public:
    explicit ForwardingAccess(DataAccess& data) : m_data(data) {}

    ClientDataSet& OpenResultSet(const std::string& statement, const Params& params = {}) override {
        return m_data.OpenResultSet(statement, params);
    }
    ClientDataSet& resultSet() override { return m_data.resultSet(); }
    void ExecuteCommand(const std::string& statement, const Params& params = {}) override {
        m_data.ExecuteCommand(statement, params);
    }
    std::optional<std::int64_t> executeCounted(const std::string& statement,
                                               const Params& params = {}) override {
        return m_data.executeCounted(statement, params);
    }
    std::unique_ptr<PreparedCommand> prepareCommand(const std::string& text) override {
        return m_data.prepareCommand(text);
    }
    void executeUpdate(const Update& update) override { m_data.executeUpdate(update); }
    DatabaseIdentity databaseIdentity() override { return m_data.databaseIdentity(); }
    void checkParams(const Params& params) const override { m_data.checkParams(params); }
    std::string tableIdentifier(std::string_view catalogueName) const override {
        return m_data.tableIdentifier(catalogueName);
    }
    int sqlDialect() override { return m_data.sqlDialect(); }
    bool waitsOnLocks() const override { return m_data.waitsOnLocks(); }
    void beginProcedure() override { m_data.beginProcedure(); }
    void endProcedure() noexcept override { m_data.endProcedure(); }
    void endSharedTransaction() noexcept override { m_data.endSharedTransaction(); }

protected:
    DataAccess& m_data;
};

}  // namespace db
