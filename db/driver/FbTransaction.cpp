/*
 * Starts a transaction, commits it and, if its handle is still set at destruction, rolls it back.
 */
#include "db/driver/FbTransaction.h"

#include "db/driver/FbStatus.h"

namespace db {

FbTransaction::FbTransaction(const FbClient& client, isc_db_handle* db,
                             const std::string& parameters)
    : m_client(client) {
    Status status{};
    m_client.startTransaction(status, &m_handle, 1, db, static_cast<int>(parameters.size()),
                              parameters.data());
    // Throwing here means the destructor never runs, so there is nothing to roll back.
    if (failed(status)) throw m_client.error("Unable to start a transaction", status);
}

FbTransaction::~FbTransaction() {
    if (m_handle != 0) {
        Status status{};
        m_client.rollbackTransaction(status, &m_handle);
    }
}

void FbTransaction::commit(bool retaining) {
    Status status{};
    if (retaining) {
        m_client.commitRetaining(status, &m_handle);
    } else {
        // A successful commit zeroes the handle, which turns the destructor's rollback off; a
        // retaining one leaves it set.
        m_client.commitTransaction(status, &m_handle);
    }
    if (failed(status)) throw m_client.error("Unable to commit the transaction", status);
}

}  // namespace db
