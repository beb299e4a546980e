#pragma once

#include <ibase.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/CodePage.h"
#include "db/Rows.h"
#include "db/driver/FbClient.h"
#include "db/driver/FbTransaction.h"
#include "db/driver/ResultBuffers.h"
#include "db/driver/Sqlda.h"

namespace db {

// What a statement takes from the attachment it runs on.
struct FbStatementSettings {
    int dialect = 3;
    // For the data the server's messages quote.
    const CodePage* dataCodePage = nullptr;
    bool trimChar = false;
};

// One statement of the tool's, from its text to its rows: prepared with the
// description of its columns, its markers described and bound, executed in
// the transaction it is given, its changed rows counted and its rows
// fetched. Every error it throws carries its text (DbError::statementText).
// The handle is allocated at the prepare and dropped when the statement goes.
class FbStatement {
public:
    FbStatement(const FbClient& client, isc_db_handle* db, std::string text,
                FbStatementSettings settings);
    ~FbStatement();
    FbStatement(const FbStatement&) = delete;
    FbStatement& operator=(const FbStatement&) = delete;

    const std::string& text() const { return m_text; }

    // Prepares the text in `tr` and describes its result columns.
    void prepare(FbTransaction& tr);
    // After the prepare: 0 for a statement without a result set.
    std::size_t columnCount() const { return m_out.columnCount(); }
    // After the prepare: describes the markers and binds `params` to them in
    // order, as text (bindAsText). The statement keeps its own copy.
    void bind(std::vector<std::string> params);
    // After the prepare, for a statement run again and again with new
    // values: describes its markers once, and binds each run's values to
    // them as bind() does, without asking the server again.
    void describeMarkers();
    void bindValues(std::vector<std::string> params);
    // Runs the prepared statement in `tr`. False when its wait for another
    // transaction's row ended in an update conflict and `conflictMeansAgain`:
    // the statement did nothing and may run again in a new transaction.
    bool execute(FbTransaction& tr, bool conflictMeansAgain);
    // After an execute: the rows it changed, as the server counts them.
    std::int64_t changedRows();
    // After an execute of a statement with a result set: every row, read in
    // `tr` (its blobs need the transaction that read their ids).
    Rows fetchAll(FbTransaction& tr);

    // Prepares and runs a statement without a result set in one exchange with
    // `params` bound as bind() binds them; the same contract as execute().
    // On a failure it tells the operator what the separate steps would have:
    // whether the text could not be prepared, the values did not fit the
    // markers, or the run failed.
    bool executeImmediate(FbTransaction& tr, std::vector<std::string> params,
                          bool conflictMeansAgain);

    // Runs a statement without parameters that is not to be prepared (DDL
    // among them) in one exchange; every failure is the run's.
    void executeUnprepared(FbTransaction& tr);

private:
    // The error for a failed call, with this statement's text.
    DbError error(const char* description, const ISC_STATUS* status) const;
    // Runs `work`, giving any DbError it throws this statement's text.
    template <typename Work>
    auto withText(Work&& work);
    void prepareIn(FbTransaction& tr);
    void bindParams(std::vector<std::string> params);
    std::optional<std::string> columnValue(std::size_t i, FbTransaction& tr);

    const FbClient& m_client;
    isc_db_handle* m_db;
    std::string m_text;
    FbStatementSettings m_settings;
    isc_stmt_handle m_handle = 0;
    ResultBuffers m_out;
    // The bound values; the markers' entries point into them.
    std::vector<std::string> m_params;
    Sqlda m_in{1};
};

}  // namespace db
