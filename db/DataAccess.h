#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/ClientDataSet.h"
#include "db/SqlText.h"

namespace db {

// Codes as the operator typed them (UTF-8), one for each "?" marker.
using Params = std::vector<std::string>;

// One UPDATE of the update passes: what it does, for whoever records or shows
// it without reading the SQL back, and the text that is sent for it.
struct Update {
    std::string pass;        // "rename", "account-attribution" or "center-vendor"
    std::string table;       // as the catalogue names it, padding removed (the database's bytes)
    std::string column;      // the column it sets
    std::string condition;   // the column its WHERE compares
    std::string setValue;    // the code it sets, as typed (UTF-8)
    std::string whereValue;  // the code it looks for, as typed (UTF-8)
    // "UPDATE <table> SET <column> = ? WHERE <condition> = ?", exactly as
    // sent, the table written as tableIdentifier() writes it.
    std::string text;
    // The table as the text names it (tableIdentifier's form, or a fixed
    // table's bare name), for statements that must name the very same table.
    std::string identifier;
    Params params() const { return {setValue, whereValue}; }
};

// Which database a connection reaches, as its server tells it: the same
// file on the same server, however the definition names it. A file put back
// in place from a copy keeps its id and its creation date.
struct DatabaseIdentity {
    std::string server;   // the host of a "host:path" definition; empty for this machine's engine
    std::string fileId;   // the database file's id as the server reports it (hex)
    std::string created;  // its creation date as the server reports it ("YYYY-MM-DD HH:MM:SS")
    std::string name;     // the definition's Database, as written, for the operator
};

// One statement text prepared once and run again and again with new values
// (DataAccess::prepareCommand): each run binds its values and is committed
// exactly as ExecuteCommand commits its statement.
class PreparedCommand {
public:
    virtual ~PreparedCommand() = default;
    // Runs the statement with `params`, committed when this returns (in a
    // procedure, in its shared transaction); the rows the server says it
    // changed, none where that count is not to be had.
    virtual std::optional<std::int64_t> execute(const Params& params) = 0;
    // The same run without asking for the count: over a link to a server the
    // count is an exchange of its own after the statement's.
    virtual void executeUncounted(const Params& params) { execute(params); }
};

// The two operations through which all database work goes.
//
// Statement texts are sent as bytes: the fixed texts are ASCII, and a
// table name taken from the catalogue goes in as the bytes the server
// delivered (ClientDataSet::fieldBytes), so a statement names exactly the
// table that was listed. Parameters are converted to the database's code
// page and bound, never spliced into the text.
class DataAccess {
public:
    virtual ~DataAccess() = default;
    // Runs a SELECT and holds all its rows in the one shared reader,
    // positioned on the first row. A failure leaves the reader empty.
    virtual ClientDataSet& OpenResultSet(const std::string& statement,
                                         const Params& params = {}) = 0;
    // The one shared reader, as the last OpenResultSet left it.
    virtual ClientDataSet& resultSet() = 0;
    // Runs an UPDATE; it is committed when this returns.
    virtual void ExecuteCommand(const std::string& statement, const Params& params = {}) = 0;
    // ExecuteCommand, and the rows the server says the statement changed;
    // none where that count is not to be had.
    virtual std::optional<std::int64_t> executeCounted(const std::string& statement,
                                                       const Params& params = {}) {
        ExecuteCommand(statement, params);
        return std::nullopt;
    }
    // Prepares `text` now, for running again and again: a text that cannot
    // be prepared fails here with the error its ExecuteCommand would have
    // met, and nothing runs. Here, for a DataAccess that prepares nothing:
    // each run is executeCounted with the text.
    virtual std::unique_ptr<PreparedCommand> prepareCommand(const std::string& text);
    // One UPDATE of the passes: ExecuteCommand with its text and its two
    // codes, unless whoever stands between the passes and the database
    // wants to know what the statement is.
    virtual void executeUpdate(const Update& update) {
        ExecuteCommand(update.text, update.params());
    }
    // Which database this is, opening the connection if need be.
    virtual DatabaseIdentity databaseIdentity() { return {}; }
    // Throws the DbError that binding these values would throw, before any
    // statement runs; nothing when the database's code page holds them all.
    virtual void checkParams(const Params& params) const { (void)params; }
    // A table name as the catalogue delivered it (padded, as bytes), written
    // so that a statement names exactly that table. Valid once a statement
    // has run: it depends on the dialect the connection speaks.
    virtual std::string tableIdentifier(std::string_view catalogueName) const {
        return delimitedIdentifier(catalogueName);
    }
    // The SQL dialect the statements are read in (opening the connection if
    // need be). Under 1 and 2 table names go in bare (tableIdentifier), and
    // a name that needs double quotes cannot be written at all.
    virtual int sqlDialect() { return 3; }
    // Whether a statement that meets rows another transaction holds waits
    // for them (the connection definition's WaitOnLocks) instead of failing
    // at once. Valid once a statement has run.
    virtual bool waitsOnLocks() const { return true; }

    // One operator action (a lookup, one press of OK) runs from
    // beginProcedure() to endProcedure() (ProcedureScope). Its statements may
    // share one transaction in which the server commits each statement as it
    // ends: every statement is as committed as on its own when it returns,
    // for a fraction of the round trips. Elsewhere each statement is a
    // transaction of its own.
    virtual void beginProcedure() {}
    virtual void endProcedure() noexcept {}
    // Within a procedure, before the operator is asked anything: the shared
    // transaction ends, so that it is never open while the window waits;
    // the next statement starts another.
    virtual void endSharedTransaction() noexcept {}
};

// The catalogue read: every table and view that has `column`, by name,
// leaving out those whose name begins with VIEW.
ClientDataSet& TablesWithColumn(DataAccess& access, std::string_view column);
std::string tablesWithColumnStatement(std::string_view column);

}  // namespace db
