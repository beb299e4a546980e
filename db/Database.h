#pragma once

#include <memory>

#include "db/ClientDataSet.h"
#include "db/CodePage.h"
#include "db/DataAccess.h"
#include "db/SqlConnection.h"
#include "db/SqlDataSet.h"
#include "db/SqlQuery.h"

namespace db {

// The five database components, wired together, and the two operations on
// them. The names are those the rest of the tool knows them by.
class Database final : public DataAccess {
public:
    // From the current user's settings.
    Database();
    Database(std::unique_ptr<SqlConnection> connection, CodePage codePage);

    ClientDataSet& OpenResultSet(const std::string& statement, const Params& params = {}) override;
    void ExecuteCommand(const std::string& statement, const Params& params = {}) override;
    std::optional<std::int64_t> executeCounted(const std::string& statement,
                                               const Params& params = {}) override;
    // On the one connection: the values of each run converted to the code
    // page as every parameter is. Kept past this Database, it only fails.
    std::unique_ptr<PreparedCommand> prepareCommand(const std::string& text) override;
    ClientDataSet& resultSet() override { return ClientDataSet1; }
    void checkParams(const Params& params) const override { encode(params); }
    std::string tableIdentifier(std::string_view catalogueName) const override;
    DatabaseIdentity databaseIdentity() override;
    int sqlDialect() override { return SQLConnection1->openedDialect(); }
    bool waitsOnLocks() const override { return SQLConnection1->waitsOnLocks(); }
    void beginProcedure() override { SQLConnection1->beginProcedure(); }
    void endProcedure() noexcept override { SQLConnection1->endProcedure(); }
    void endSharedTransaction() noexcept override { SQLConnection1->endSharedTransaction(); }

    const CodePage& codePage() const { return m_codePage; }

    const std::unique_ptr<SqlConnection> SQLConnection1;

private:
    // Members are built in the order declared. The reader keeps a reference to this code page and
    // the components below are built on the connection, so both must stay above them; destruction
    // runs in reverse and lets the connection go last.
    CodePage m_codePage;

public:
    SqlDataSet SQLDataSet1;
    DataSetProvider DataSetProvider1;
    ClientDataSet ClientDataSet1;
    SqlQuery SQLQuery1;

private:
    std::vector<std::string> encode(const Params& params) const;
};

}  // namespace db
