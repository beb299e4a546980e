#include "Database.h"

#include "UserSettings.h"

namespace db {

Database::Database()
    : Database(std::make_unique<SqlConnection>(), CodePage(UserSettings::codePage())) {}

Database::Database(std::unique_ptr<SqlConnection> connection, CodePage codePage)
    : SQLConnection1(std::move(connection)),
      m_codePage(std::move(codePage)),
      SQLDataSet1(*SQLConnection1),
      DataSetProvider1(SQLDataSet1),
      ClientDataSet1(DataSetProvider1, m_codePage),
      SQLQuery1(*SQLConnection1) {}

std::vector<std::string> Database::encode(const Params& params) const {
    std::vector<std::string> bytes;
    bytes.reserve(params.size());
    for (const std::string& p : params) bytes.push_back(m_codePage.encode(p));
    return bytes;
}

ClientDataSet& Database::OpenResultSet(const std::string& statement, const Params& params) {
    ClientDataSet1.close();
    ClientDataSet1.open(statement, encode(params));
    return ClientDataSet1;
}

void Database::ExecuteCommand(const std::string& statement, const Params& params) {
    SQLQuery1.execute(statement, encode(params));
}

}  // namespace db
