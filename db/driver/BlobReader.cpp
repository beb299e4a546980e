#include "db/driver/BlobReader.h"

#include <iberror.h>

#include "db/driver/DriverMessages.h"
#include "db/driver/FbStatus.h"

namespace db {

namespace {

// What one read may hand over; a longer segment comes in pieces
// (isc_segment), which are joined.
constexpr unsigned short kSegmentSize = 8192;

}  // namespace

BlobReader::BlobReader(const FbClient& client, isc_db_handle* db, isc_tr_handle* tr, ISC_QUAD id)
    : m_client(client) {
    Status status{};
    m_client.openBlob2(status, db, tr, &m_handle, &id, 0, nullptr);
    if (failed(status)) throw m_client.error(kBlobFailed, status);
}

BlobReader::~BlobReader() { close(); }

void BlobReader::close() noexcept {
    if (m_handle == 0) return;
    Status status{};
    m_client.closeBlob(status, &m_handle);
    m_handle = 0;
}

std::string BlobReader::readAll() {
    Status status{};
    std::string text;
    char segment[kSegmentSize];
    for (;;) {
        unsigned short got = 0;
        ISC_STATUS rc = m_client.getSegment(status, &m_handle, &got, kSegmentSize, segment);
        if (rc != 0 && rc != isc_segment) break;
        text.append(segment, got);
    }
    // The read ends at the blob's end; anything else that ended it is a failure.
    const bool readFailed =
        status[1] != 0 && status[1] != isc_segstr_eof && status[1] != isc_segment;
    close();
    if (readFailed) throw m_client.error(kBlobFailed, status);
    return text;
}

}  // namespace db
