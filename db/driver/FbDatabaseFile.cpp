/*
 * Both functions work on a raw database handle: creating gets one from the server and gives it to
 * an attachment, and dropping takes it back out of the attachment to end it.
 */
#include "db/driver/FbDatabaseFile.h"

#include "db/SqlText.h"
#include "db/driver/FbStatus.h"

namespace db {

std::unique_ptr<FbAttachment> createDatabase(const FbClient& client, const std::string& path,
                                             const std::string& user, const std::string& password,
                                             int pageSize, int dialect) {
    const std::string sql = "CREATE DATABASE " + stringLiteral(path) + " USER " +
                            stringLiteral(user) + " PASSWORD " + stringLiteral(password) +
                            " PAGE_SIZE " + std::to_string(pageSize) +
                            " DEFAULT CHARACTER SET NONE";
    Status status{};
    isc_db_handle db = 0;
    isc_tr_handle none = 0;
    // CREATE DATABASE runs before there is an attachment or a transaction, so both handles go in
    // as zero and success fills `db`. The length 0 means the text ends at its null.
    client.dsqlExecuteImmediate(status, &db, &none, 0, sql.c_str(),
                                static_cast<unsigned short>(dialect), nullptr);
    if (failed(status)) throw client.error("Unable to create the database", status);
    AttachOptions options;
    options.database = path;
    options.user = user;
    return FbAttachment::adopt(client, options, db);
}

void dropDatabase(const FbClient& client, std::unique_ptr<FbAttachment> attachment) {
    isc_db_handle db = attachment->release();
    Status status{};
    client.dropDatabase(status, &db);
    if (failed(status)) {
        // Built before the detach, which has a status of its own, so the caller gets the drop's
        // failure.
        const DbError error = client.error("Unable to drop the database", status);
        Status ignored{};
        // A nonzero handle is still attached after the failed drop, and nothing else would close
        // it.
        if (db != 0) client.detachDatabase(ignored, &db);
        throw error;
    }
}

}  // namespace db
