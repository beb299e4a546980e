#pragma once

#include <ibase.h>

#include <string>

#include "db/driver/FbClient.h"

namespace db {

// One transaction on an attachment. Rolled back when it goes without having
// been committed, so that a failure on the way undoes the statement whole.
class FbTransaction {
public:
    // `parameters`: the transaction parameter buffer, as the client library
    // takes it.
    FbTransaction(const FbClient& client, isc_db_handle* db, const std::string& parameters);
    ~FbTransaction();
    FbTransaction(const FbTransaction&) = delete;
    FbTransaction& operator=(const FbTransaction&) = delete;

    isc_tr_handle* handle() { return &m_handle; }

    // Retaining keeps the transaction open for the next statement.
    void commit(bool retaining);

private:
    const FbClient& m_client;
    isc_tr_handle m_handle = 0;
};

}  // namespace db
