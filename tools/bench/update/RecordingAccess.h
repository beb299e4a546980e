#pragma once

#include <string>
#include <vector>

#include "db/DataAccess.h"
#include "db/Database.h"

namespace bench {

// One statement as the tool sent it: text as bytes, parameters as the bytes bound to its markers.
struct RecordedStatement {
    bool select = false;
    std::string text;
    std::vector<std::string> params;
};

// The tool's database operations, passed through unchanged to the real components, with each
// statement kept so that the baseline can replay exactly what the tool ran. Keeping them costs a
// copy of a short text per statement; nothing is written while the procedure runs.
class RecordingAccess final : public db::DataAccess {
public:
    explicit RecordingAccess(db::Database& database) : m_database(database) {}

    db::ClientDataSet& OpenResultSet(const std::string& statement,
                                     const db::Params& params = {}) override;
    db::ClientDataSet& resultSet() override { return m_database.resultSet(); }
    void ExecuteCommand(const std::string& statement, const db::Params& params = {}) override;
    db::DatabaseIdentity databaseIdentity() override { return m_database.databaseIdentity(); }
    void beginProcedure() override { m_database.beginProcedure(); }
    void endProcedure() noexcept override { m_database.endProcedure(); }
    void endSharedTransaction() noexcept override { m_database.endSharedTransaction(); }

    const std::vector<RecordedStatement>& statements() const { return m_statements; }

private:
    void record(bool select, const std::string& statement, const db::Params& params);

    db::Database& m_database;
    std::vector<RecordedStatement> m_statements;
};

// The statement with each "?" marker outside quotes replaced by its parameter as a quoted
// literal.
std::string withLiterals(const RecordedStatement& statement);

// An isql script running the statements in order, each in a transaction of the kind the tool
// starts and committed on its own.
std::string isqlScript(const std::vector<RecordedStatement>& statements);

}  // namespace bench
