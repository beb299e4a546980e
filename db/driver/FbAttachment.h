#pragma once

#include <ibase.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AttachOptions.h"
#include "FbClient.h"
#include "Rows.h"

namespace db {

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
    // Drops the database; the attachment is gone afterwards.
    void drop();

    // For tests that drive the client library by hand on this attachment,
    // such as a transaction held open across calls.
    isc_db_handle* handle() { return &m_db; }

private:
    class Transaction;
    FbAttachment(const FbClient& client, AttachOptions options);
    Rows run(const std::string& statement, const std::vector<std::string>& params, bool wantRows);
    Rows runOnce(const std::string& statement, const std::vector<std::string>& params,
                 bool wantRows, bool mayRunAgain);
    std::string transactionParameters() const;

    const FbClient& m_client;
    AttachOptions m_options;
    isc_db_handle m_db = 0;
    std::unique_ptr<Transaction> m_retained;
};

}  // namespace db
