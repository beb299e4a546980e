#pragma once

#include <ibase.h>

#include <string>

#include "db/driver/FbClient.h"

namespace db {

// One blob value, open for reading from its opening to its close, which
// happens on every way out.
class BlobReader {
public:
    // Opens the blob `id` names in the transaction that read the id.
    BlobReader(const FbClient& client, isc_db_handle* db, isc_tr_handle* tr, ISC_QUAD id);
    ~BlobReader();
    BlobReader(const BlobReader&) = delete;
    BlobReader& operator=(const BlobReader&) = delete;

    // The whole value, segment by segment; the blob is closed afterwards,
    // whether the reading went through or failed.
    std::string readAll();

private:
    void close() noexcept;

    const FbClient& m_client;
    isc_blob_handle m_handle = 0;
};

}  // namespace db
