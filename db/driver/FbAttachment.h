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
class ResultBuffers;
class Sqlda;

// One attachment to a database. Every statement runs in a transaction of
// its own that is committed as soon as the statement has run, so a change
// is permanent when execute() returns and a later failure undoes nothing.
class FbAttachment {
public:
    static std::unique_ptr<FbAttachment> attach(const FbClient& client,
                                                const AttachOptions& options);
    // For the tools and tests that build databases; the tool never creates one.
    static std::unique_ptr<FbAttachment> create(const FbClient& client, const std::string& path,
                                                const std::string& user,
                                                const std::string& password, int pageSize = 8192,
                                                int dialect = 3);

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

    // Drops the database; the attachment is gone afterwards.
    void drop();

    // For tests that drive the client library by hand on this attachment,
    // such as a transaction held open across calls.
    isc_db_handle* handle() { return &m_db; }

private:
    FbAttachment(const FbClient& client, AttachOptions options);
    Rows run(const std::string& statement, const std::vector<std::string>& params, bool wantRows);
    // One try of the statement: its rows, or nullopt when its wait for
    // another transaction's row ended in an update conflict and it is to run
    // again (only when `mayRunAgain`).
    std::optional<Rows> runOnce(const std::string& statement,
                                const std::vector<std::string>& params, bool wantRows,
                                bool mayRunAgain);
    // One try of a statement without a result set, prepared and executed in
    // one exchange; the same contract as runOnce.
    std::optional<Rows> executeOnce(const std::string& statement,
                                    const std::vector<std::string>& params, bool mayRunAgain);
    // Throws what the prepared path would have thrown for the failure in
    // `status`: the prepare's error, a marker count that does not match, or
    // the execution's error.
    [[noreturn]] void throwExecuteFailure(FbTransaction& tr, const std::string& statement,
                                          const std::vector<std::string>& params,
                                          const ISC_STATUS* status);
    // The transaction a statement runs in: the retained one, or a new one
    // kept in `own`.
    FbTransaction& transactionFor(std::unique_ptr<FbTransaction>& own);
    std::string transactionParameters() const;
    // Prepares, binds, executes and fetches a statement with a result set in
    // `tr`, without committing; nullopt when it met an update conflict and
    // `conflictMeansAgain`.
    std::optional<Rows> selectIn(FbTransaction& tr, const std::string& statement,
                                 const std::vector<std::string>& params, bool conflictMeansAgain);
    // Prepares the statement and describes its result columns into `out`.
    void prepare(FbStatement& st, FbTransaction& tr, const std::string& statement,
                 ResultBuffers& out);
    // Describes the statement's markers into `in` and binds `params` to them.
    void bindParameters(FbStatement& st, Sqlda& in, const std::vector<std::string>& params);
    std::int64_t changedRows(FbStatement& st);
    void fetchAll(FbStatement& st, FbTransaction& tr, ResultBuffers& out, Rows& rows);
    std::optional<std::string> columnValue(const ResultBuffers& out, std::size_t i,
                                           FbTransaction& tr);

    const FbClient& m_client;
    AttachOptions m_options;
    // For the data the server's messages quote.
    CodePage m_dataCodePage;
    isc_db_handle m_db = 0;
    std::unique_ptr<FbTransaction> m_retained;
};

}  // namespace db
