#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/AttachOptions.h"
#include "db/Driver.h"
#include "db/LockWaitBudget.h"
#include "db/SharedLibrary.h"

namespace db {

// Yes/no values of the connection definition: yes exactly when the value,
// trimmed and upper-cased, reads TRUE.
bool definitionFlag(const std::string& value);
// The isolation value, compared whole after lower-casing; anything but
// "repeatableread" and "dirtyread" (the shipped "ReadCommited" too) means
// read committed.
Isolation definitionIsolation(const std::string& value);

// The database server a connection definition's Database names: the host
// of "host:path" or "host/port:path", as written, port and all; empty for a
// path on this machine (the embedded engine), "C:\\..." among them.
std::string definitionServer(const std::string& database);

class SqlConnection;

// A statement the connection prepared, run again and again with new values.
// Its handle on the server lives as long as the connection it was prepared
// on: when that connection goes (closed, or lost and dropped), the handle is
// freed first, and the next run prepares the text again on the connection
// that run opens, as ExecuteCommand would connect afresh for its statement.
class SqlStatement {
public:
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    const std::string& text() const { return m_text; }
    // Runs it with `params` (bytes in the database's code page), committed
    // as SqlConnection::execute commits; see DriverStatement::execute.
    std::optional<std::int64_t> execute(const std::vector<std::string>& params,
                                        bool countRows = true);

private:
    friend class SqlConnection;
    SqlStatement(SqlConnection& connection, std::string text)
        : m_connection(&connection), m_text(std::move(text)) {}

    // Null once the connection object itself is gone.
    SqlConnection* m_connection;
    std::string m_text;
    // On the open connection; null when that is not prepared yet.
    std::unique_ptr<DriverStatement> m_prepared;
};

// The one connection of the tool. It holds no database setting of its own:
// when it opens it reads the section "Marvosa" of the connection definition
// file and the driver definition file, loads the driver library they name
// and logs in. It opens on first use, stays open, and after a failed
// connect or a lost server tries again from the start on the next use.
class SqlConnection {
public:
    static constexpr const char* kConnectionName = "Marvosa";

    // The connection definition file's location is settled here, once; the
    // driver definition file's is asked for at each connect. `section` is the
    // file's section to read: a file of many databases has one each.
    explicit SqlConnection(std::string connectionFile,
                           std::function<std::string()> driverFileLocator,
                           std::string section = kConnectionName);
    // Both locations from the current user's settings.
    SqlConnection();
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    bool connected() const { return m_connection != nullptr; }
    const std::string& connectionFile() const { return m_connectionFile; }
    // The SQL dialect of the open connection (3 before it first opens).
    int dialect() const { return m_dialect; }
    // The same, once the connection is open: opens it if need be.
    int openedDialect();

    Rows query(const std::string& statement, const std::vector<std::string>& params);
    void execute(const std::string& statement, const std::vector<std::string>& params);
    std::optional<std::int64_t> executeCounted(const std::string& statement,
                                               const std::vector<std::string>& params);
    // Prepares `statement` now (opening the connection if need be): a text
    // that cannot be prepared fails here and nothing runs.
    std::unique_ptr<SqlStatement> prepare(const std::string& statement);
    void close();
    // Which database file the connection reaches (opening it if need be),
    // and the definition's Database that led there, as the last connect read
    // it (trimmed).
    FileIdentity fileIdentity();
    const std::string& databaseName() const { return m_database; }

    // An operator action's statements run between these (see
    // DataAccess::beginProcedure); they share a transaction where the driver
    // offers one. The connection need not be open yet: it joins the
    // procedure when it opens.
    void beginProcedure() { m_inProcedure = true; }
    void endProcedure() noexcept;
    // Ends the shared transaction now; the procedure goes on. Its statements
    // are committed already, so a failure loses nothing: a lost connection
    // is dropped, to be made again on the next use.
    void endSharedTransaction() noexcept;

    // From the next connect on: every statement in one transaction that is
    // rolled back when the connection goes. Rows that transaction changes
    // stay locked until then, so it must not linger on other users' rows:
    // where the definition says to wait on locks, all its statements
    // together wait no longer than `lockWaitSeconds` for them (see
    // LockWaitBudget); a statement meeting held rows after that, or under
    // WaitOnLocks=False, fails at once. The definition file is read as
    // always; only the transaction differs.
    void holdOneTransaction(int lockWaitSeconds);
    // The definition's WaitOnLocks as the last connect read it: whether the
    // tool's statements wait for rows another transaction holds.
    bool waitsOnLocks() const { return m_waitsOnLocks; }
    // From the next connect on: the code page of the data, in which the
    // driver reads the values the server's messages quote.
    void setDataCodePage(std::string name) { m_dataCodePage = std::move(name); }

private:
    friend class SqlStatement;
    DriverConnection& open();
    template <typename Call>
    auto guarded(Call call);

    std::string m_connectionFile;
    std::string m_section;
    std::function<std::string()> m_driverFileLocator;
    // Destroyed in reverse: the attachment, then the driver, then its library.
    SharedLibrary m_driverLibrary;
    std::unique_ptr<Driver> m_driver;
    std::unique_ptr<DriverConnection> m_connection;
    // Every statement prepared and not yet gone: their handles are freed
    // before the attachment they belong to.
    std::vector<SqlStatement*> m_statements;
    int m_dialect = 3;
    std::string m_database;
    bool m_waitsOnLocks = true;
    bool m_holdOneTransaction = false;
    bool m_inProcedure = false;
    std::optional<LockWaitBudget> m_lockWait;
    std::string m_dataCodePage = "CP950";
};

// For the command-line companions, which cannot point at a window's settings: `error`, a
// connection's failure, followed when it is the missing DriverName by a line naming the
// connection definition file that was read and what its section lacks (a fresh install's file
// is all comments), or that the account may not read it and which group may. The window shows
// the failure's own text.
std::string withDefinitionFile(const std::string& error, const std::string& connectionFile);

}  // namespace db
