#include "FbStatement.h"

#include "DriverMessages.h"
#include "FbStatus.h"

namespace db {

FbStatement::FbStatement(const FbClient& client, isc_db_handle* db) : m_client(client) {
    Status status{};
    m_client.dsqlAllocateStatement(status, db, &m_handle);
    if (failed(status)) throw m_client.error(kPrepareFailed, status);
}

FbStatement::~FbStatement() {
    if (m_handle != 0) {
        Status status{};
        m_client.dsqlFreeStatement(status, &m_handle, DSQL_drop);
    }
}

}  // namespace db
