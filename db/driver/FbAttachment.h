#pragma once

#include <ibase.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/AttachOptions.h"
#include "db/CodePage.h"
#include "db/Rows.h"
#include "db/driver/FbClient.h"
#include "db/driver/FbTransaction.h"

namespace db {

class FbStatement;

// One attachment to a database. Every statement runs in a transaction of
// its own that is committed as soon as the statement has run, so a change
// is permanent when execute() returns and a later failure undoes nothing.
// What a statement does between its start and its commit is FbStatement's.
class FbAttachment {
public:
    static std::unique_ptr<FbAttachment> attach(const FbClient& client,
                                                const AttachOptions& options);
    // Takes over `db`, a handle the client library attached with `options`
    // (a database just made, see FbDatabaseFile.h); detached when it goes.
    static std::unique_ptr<FbAttachment> adopt(const FbClient& client, const AttachOptions& options,
                                               isc_db_handle db);

    ~FbAttachment();
    FbAttachment(const FbAttachment&) = delete;
    FbAttachment& operator=(const FbAttachment&) = delete;

    // Parameters are bytes, bound as text to the statement's markers in
    // order; they never become part of the statement's text.
    Rows query(const std::string& statement, const std::vector<std::string>& params = {});
    void execute(const std::string& statement, const std::vector<std::string>& params = {});
    // Statements without parameters that DSQL cannot prepare (DDL among
    // them), each in its own committed transaction.
    void executeImmediate(const std::string& statement);
    // For a connection that runs everything in one transaction of its own
    // (AttachOptions::rollBackAtEnd): the transaction, and the statements run
    // in it without committing. A failed statement leaves the transaction as
    // it was before that statement, with the earlier ones' changes.
    std::unique_ptr<FbTransaction> beginTransaction();
    Rows queryIn(FbTransaction& tr, const std::string& statement,
                 const std::vector<std::string>& params);
    // The rows the statement changed, as the server counts them.
    std::int64_t executeIn(FbTransaction& tr, const std::string& statement,
                           const std::vector<std::string>& params);

    // Hands the handle over (to drop the database, say), rolling back the
    // retained transaction first; the attachment holds nothing afterwards.
    isc_db_handle release();

    // For tests that drive the client library by hand on this attachment,
    // such as a transaction held open across calls.
    isc_db_handle* handle() { return &m_db; }

private:
    FbAttachment(const FbClient& client, AttachOptions options);
    Rows run(const std::string& statement, const std::vector<std::string>& params, bool wantRows);
    // One try of the statement in the transaction it runs in, committed: its
    // rows, or nullopt when its wait for another transaction's row ended in
    // an update conflict and it is to run again (only when `mayRunAgain`).
    std::optional<Rows> runOnce(const std::string& statement,
                                const std::vector<std::string>& params, bool wantRows,
                                bool mayRunAgain);
    // Prepares, binds, executes and fetches a statement with a result set in
    // `tr`, without committing; nullopt when it met an update conflict and
    // `conflictMeansAgain`.
    std::optional<Rows> select(FbStatement& st, FbTransaction& tr,
                               const std::vector<std::string>& params, bool conflictMeansAgain);
    FbStatement statement(const std::string& text);
    // Commits the transaction `statement` ran in; a failure names the statement.
    void commit(FbTransaction& tr, bool retaining, const std::string& statement);
    // The transaction a statement runs in: the retained one, or a new one
    // kept in `own`.
    FbTransaction& transactionFor(std::unique_ptr<FbTransaction>& own);
    std::string transactionParameters() const;

    const FbClient& m_client;
    AttachOptions m_options;
    // For the data the server's messages quote.
    CodePage m_dataCodePage;
    isc_db_handle m_db = 0;
    std::unique_ptr<FbTransaction> m_retained;
};

}  // namespace db
