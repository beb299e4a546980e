#pragma once

#include <ibase.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/AttachOptions.h"
#include "db/CodePage.h"
#include "db/Driver.h"
#include "db/Rows.h"
#include "db/driver/FbClient.h"
#include "db/driver/FbTransaction.h"

namespace db {

class FbStatement;

// One attachment to a database. Every statement is committed as soon as it
// has run, so a change is permanent when execute() returns and a later
// failure undoes nothing. Outside a procedure (below) each statement runs in
// a transaction of its own, or in the retained one under CommitRetain.
// What a statement does between its start and its commit is FbStatement's.
class FbAttachment {
public:
    // How long one procedure's transaction may live before the next
    // statement ends it and starts another. However often the server commits
    // in it, the transaction keeps the oldest snapshot at its start, and no
    // record version the procedure made old can be collected before it ends:
    // long updates would leave every reader after them to clean up.
    static constexpr std::chrono::seconds kLongestProcedureTransaction{2};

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

    // One operator action (a lookup, one press of OK) runs between these.
    // Under read committed its statements share a transaction started with
    // the autocommit option: the server commits each statement at its end,
    // inside the statement's own exchange, so an UPDATE costs one round trip
    // instead of three and stays exactly as committed as on its own. A
    // statement that fails leaves nothing of itself: the transaction is
    // rolled back, in case the server's commit was what failed. The transaction starts with the
    // first statement, is ended and started anew once it is older than
    // kLongestProcedureTransaction, and ends at endProcedure() (or earlier, when the caller says).
    // CommitRetain changes nothing here: the server's commit after each statement is the retaining
    // kind. Under RepeatableRead a kept snapshot would hide other users' commits from the later
    // statements and defeat the conflict retry: every statement keeps its transaction as outside a
    // procedure.
    void beginProcedure();
    // Ends the procedure's transaction, when one was started; everything in
    // it is committed already. A failure (the connection lost) is thrown,
    // and the procedure is over all the same.
    void endProcedure();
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

    // A statement prepared now, to be run again and again by
    // executePrepared(): a text that cannot be prepared fails here with the
    // words its execute() would have met, and nothing runs. It must go
    // before this attachment; a statement with a result set is refused.
    std::unique_ptr<FbStatement> prepare(const std::string& statement);
    // Runs a statement prepare() made with `params`, committed exactly as
    // execute() commits a text (a procedure's transaction included); with
    // `countRows`, the rows it changed, as the server counts them (one more
    // exchange with a server). In a procedure the statement is committed
    // with its run, and a count that can no longer be had is none.
    std::optional<std::int64_t> executePrepared(FbStatement& st,
                                                const std::vector<std::string>& params,
                                                bool countRows = true);
    // The same for a connection that runs everything in one transaction
    // (see beginTransaction): prepared in `tr`, run there without
    // committing.
    std::unique_ptr<FbStatement> prepareIn(FbTransaction& tr, const std::string& statement);
    std::optional<std::int64_t> executePreparedIn(FbTransaction& tr, FbStatement& st,
                                                  const std::vector<std::string>& params,
                                                  bool countRows = true);

    // Which database file this attachment reaches, as the server reports it.
    // Asked on the first call and kept: the attachment cannot move to
    // another file, and each ask would cost a round trip. The file id is
    // empty from a server that does not know it.
    const FileIdentity& fileIdentity();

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
    // The procedure's transaction, started, or ended and started anew when
    // it has lived long enough; `statement` names the one about to run in it.
    FbTransaction& procedureTransaction(const std::string& statement);
    void endProcedureTransaction();
    // After a statement in the procedure's transaction failed: rolls the
    // transaction back, unless `failure` took the connection with it.
    void abandonProcedureTransaction(const DbError& failure);
    bool inSharedTransaction() const;
    std::string transactionParameters(bool autocommit = false) const;

    const FbClient& m_client;
    AttachOptions m_options;
    // For the data the server's messages quote.
    CodePage m_dataCodePage;
    isc_db_handle m_db = 0;
    std::unique_ptr<FbTransaction> m_retained;
    bool m_inProcedure = false;
    std::unique_ptr<FbTransaction> m_procedure;
    std::chrono::steady_clock::time_point m_procedureStarted;
    std::optional<FileIdentity> m_fileIdentity;
};

}  // namespace db
