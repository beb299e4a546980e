#include "db/driver/FbStatement.h"

#include "db/driver/FbStatus.h"

namespace db {

FbStatement::FbStatement(const FbClient& client, isc_db_handle* db) : m_client(client) {
    Status status{};
    m_client.dsql_allocate_statement(status, db, &m_handle);
    if (failed(status)) throw m_client.error("Unable to prepare the statement", status);
}

FbStatement::~FbStatement() {
    if (m_handle != 0) {
        Status status{};
        m_client.dsql_free_statement(status, &m_handle, DSQL_drop);
    }
}

}  // namespace db
