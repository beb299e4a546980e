#pragma once

#include <ibase.h>

#include "db/driver/FbClient.h"

namespace db {

// A statement handle, dropped when it goes. What is prepared on it and run
// is the attachment's business (FbAttachment).
class FbStatement {
public:
    FbStatement(const FbClient& client, isc_db_handle* db);
    ~FbStatement();
    FbStatement(const FbStatement&) = delete;
    FbStatement& operator=(const FbStatement&) = delete;

    isc_stmt_handle* handle() { return &m_handle; }

private:
    const FbClient& m_client;
    isc_stmt_handle m_handle = 0;
};

}  // namespace db
