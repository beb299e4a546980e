#pragma once

#include <string>
#include <vector>

#include "db/SqlConnection.h"

namespace db {

// The command executor: each call prepares its statement afresh, runs it
// and commits; nothing of an earlier call is kept.
class SqlQuery {
public:
    explicit SqlQuery(SqlConnection& connection) : m_connection(connection) {}
    void execute(const std::string& statement, const std::vector<std::string>& params) {
        m_connection.execute(statement, params);
    }

private:
    SqlConnection& m_connection;
};

}  // namespace db
