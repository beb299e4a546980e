#pragma once

#include <string>
#include <vector>

#include "db/Rows.h"
#include "db/SqlConnection.h"

namespace db {

// Runs the reader's SELECT on the connection and hands back every row.
class SqlDataSet {
public:
    explicit SqlDataSet(SqlConnection& connection) : m_connection(connection) {}
    Rows open(const std::string& statement, const std::vector<std::string>& params) {
        return m_connection.query(statement, params);
    }

private:
    SqlConnection& m_connection;
};

// Feeds the reader from the data set, taking the reader's own statement
// text (the only way the tool uses it).
class DataSetProvider {
public:
    explicit DataSetProvider(SqlDataSet& dataSet) : m_dataSet(dataSet) {}
    Rows provide(const std::string& statement, const std::vector<std::string>& params) {
        return m_dataSet.open(statement, params);
    }

private:
    SqlDataSet& m_dataSet;
};

}  // namespace db
