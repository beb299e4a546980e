#include "db/SqlConnection.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>

#include "db/AsciiText.h"
#include "db/DbError.h"
#include "db/EmbeddedEngine.h"
#include "db/IniFile.h"
#include "db/Termination.h"
#include "db/UserSettings.h"

namespace db {

namespace {

// Room for the driver's reason it could not start: "Unable to Load " and a
// library's path, with space to spare; a longer reason is cut.
constexpr std::size_t kDriverReasonSize = 512;

std::string trimmed(const std::optional<std::string>& value) {
    return value ? std::string(trimControlAndBlank(*value)) : std::string();
}

}  // namespace

bool definitionFlag(const std::string& value) {
    return toUpperAscii(trimControlAndBlank(value)) == "TRUE";
}

Isolation definitionIsolation(const std::string& value) {
    std::string name = toLowerAscii(value);
    if (name == "repeatableread") return Isolation::RepeatableRead;
    if (name == "dirtyread") return Isolation::DirtyRead;
    return Isolation::ReadCommitted;
}

std::string definitionServer(const std::string& database) {
    std::size_t colon = database.find(':');
    // An IPv6 address is bracketed, colons and all.
    if (database.rfind('[', 0) == 0) {
        const std::size_t bracket = database.find(']');
        colon = bracket == std::string::npos ? bracket : database.find(':', bracket);
    }
    if (colon == std::string::npos || colon == 0) return {};
    const std::string server = database.substr(0, colon);
    // A drive letter, or a colon inside a path's own name.
    const char first = server[0];
    const bool driveLetter =
        server.size() == 1 && ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'));
    if (driveLetter || first == '/' || server.find('\\') != std::string::npos) return {};
    return server;
}

SqlConnection::SqlConnection(std::string connectionFile,
                             std::function<std::string()> driverFileLocator, std::string section)
    : m_connectionFile(std::move(connectionFile)),
      m_section(std::move(section)),
      m_driverFileLocator(std::move(driverFileLocator)) {}

SqlConnection::SqlConnection()
    : SqlConnection(user_settings::connectionDefinitionFile(),
                    &user_settings::driverDefinitionFile) {}

SqlConnection::~SqlConnection() {
    close();
    for (SqlStatement* statement : m_statements) statement->m_connection = nullptr;
}

void SqlConnection::close() {
    for (SqlStatement* statement : m_statements) statement->m_prepared.reset();
    m_connection.reset();
    m_driver.reset();
    m_driverLibrary = SharedLibrary();
}

DriverConnection& SqlConnection::open() {
    if (m_connection) return *m_connection;
    close();

    // A file whose path cannot even be checked (a link loop, a name too
    // long, a folder that cannot be searched) is as good as missing.
    std::error_code checkFailed;
    if (!std::filesystem::exists(m_connectionFile, checkFailed)) {
        throw DbError("Driver/Connection Registry File '" + m_connectionFile + "' not found");
    }
    IniFile connections = IniFile::load(m_connectionFile);
    auto param = [&](const std::string& key) { return connections.value(m_section, key); };

    std::string driverName = param("DriverName").value_or("");
    if (driverName.empty()) throw DbError("Missing DriverName property");

    IniFile drivers = IniFile::load(m_driverFileLocator());
    std::string libraryName = drivers.value(driverName, "LibraryName").value_or("");
    std::string vendorLib = trimmed(drivers.value(driverName, "VendorLib"));
    std::string getDriverFunc = drivers.value(driverName, "GetDriverFunc").value_or("");
    if (libraryName.empty() || vendorLib.empty()) throw DbError("DLL/Shared Library Name not Set");

    AttachOptions options;
    options.database = trimmed(param("Database"));
    if (options.database.empty()) throw DbError("Missing Database property");

    // The driver library stays mapped once loaded: errors it raised may
    // still be on their way up when the connection is dropped.
    SharedLibrary library = SharedLibrary::open(libraryName, SharedLibrary::Unload::Never);
    if (!library.loaded()) throw DbError(unableToLoad(libraryName));
    auto getDriver = library.function<GetDriverFunction>(getDriverFunc);
    if (getDriver == nullptr) throw DbError("Unable to Find Procedure " + getDriverFunc);
    char reason[kDriverReasonSize] = {};
    std::unique_ptr<Driver> driver(getDriver(vendorLib.c_str(), reason, sizeof reason));
    if (!driver) throw DbError(reason[0] != '\0' ? reason : unableToLoad(vendorLib));

    options.role = trimmed(param("RoleName"));
    options.user = trimmed(param("User_Name"));
    options.password = trimmed(param("Password"));
    if (auto charset = param("ServerCharSet"); charset && !trimmed(charset).empty()) {
        options.charset = trimmed(charset);
    }
    if (auto dialect = param("SQLDialect")) {
        std::string text = trimmed(dialect);
        int value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 3) {
            options.dialect = value;
        }
    }
    if (auto wait = param("WaitOnLocks")) options.waitOnLocks = definitionFlag(*wait);
    if (auto retain = param("CommitRetain")) options.commitRetain = definitionFlag(*retain);
    if (auto trim = param("Trim Char")) options.trimChar = definitionFlag(*trim);
    if (auto isolation = param(driverName + " TransIsolation"))
        options.isolation = definitionIsolation(*isolation);

    options.dataCodePage = m_dataCodePage;
    const bool waitsOnLocks = options.waitOnLocks;
    if (m_holdOneTransaction) {
        options.rollBackAtEnd = true;
        // The waiting is the budget's, statement by statement (see guarded).
        options.waitOnLocks = false;
    }

    // Before the attachment: the client library takes over the signals with it.
    driver->watchTermination(&requestTermination);
    std::unique_ptr<DriverConnection> connection;
    try {
        connection = driver->connect(options);
    } catch (const DbError& e) {
        std::fill(options.password.begin(), options.password.end(), '\0');
        // The engine's refusal names no way out; the operator needs one.
        std::string text = embedded_engine::withConflictRemedy(e.what());
        if (text == e.what()) throw;
        throw DbError(text, e.iscCode(), e.sqlState(), e.connectionLost(), e.uniqueKey());
    }
    std::fill(options.password.begin(), options.password.end(), '\0');

    m_driverLibrary = std::move(library);
    m_driver = std::move(driver);
    m_connection = std::move(connection);
    m_dialect = options.dialect;
    m_database = options.database;
    m_waitsOnLocks = waitsOnLocks;
    return *m_connection;
}

void SqlConnection::holdOneTransaction(int lockWaitSeconds) {
    m_holdOneTransaction = true;
    m_lockWait.emplace(std::chrono::seconds(lockWaitSeconds));
}

template <typename Call>
auto SqlConnection::guarded(Call call) {
    // The tool is on its way out: the statement in flight, if any, was the last.
    if (terminationRequested()) throw TerminationRequested();
    DriverConnection& connection = open();
    try {
        if (m_inProcedure) connection.beginProcedure();
        // Rows another user holds for a moment (a sale) are waited for, as
        // the real run would wait, within the budget.
        if (m_lockWait && m_waitsOnLocks) return m_lockWait->run([&] { return call(connection); });
        return call(connection);
    } catch (const DbError& e) {
        // A dead attachment would fail every later statement too; drop it so
        // that the next operation connects afresh.
        if (e.connectionLost()) close();
        throw;
    }
}

void SqlConnection::endProcedure() noexcept {
    m_inProcedure = false;
    endSharedTransaction();
}

void SqlConnection::endSharedTransaction() noexcept {
    if (!m_connection) return;
    try {
        m_connection->endProcedure();
    } catch (const DbError& e) {
        if (e.connectionLost()) close();
    } catch (...) {
        // Nothing is lost with it, and nobody above can act on it.
    }
}

Rows SqlConnection::query(const std::string& statement, const std::vector<std::string>& params) {
    return guarded([&](DriverConnection& c) { return c.query(statement, params); });
}

FileIdentity SqlConnection::fileIdentity() {
    return guarded([&](DriverConnection& c) { return c.fileIdentity(); });
}

int SqlConnection::openedDialect() {
    return guarded([&](DriverConnection&) { return m_dialect; });
}

void SqlConnection::execute(const std::string& statement, const std::vector<std::string>& params) {
    guarded([&](DriverConnection& c) { c.execute(statement, params); });
}

std::optional<std::int64_t> SqlConnection::executeCounted(const std::string& statement,
                                                          const std::vector<std::string>& params) {
    return guarded([&](DriverConnection& c) { return c.executeCounted(statement, params); });
}

std::unique_ptr<SqlStatement> SqlConnection::prepare(const std::string& statement) {
    std::unique_ptr<SqlStatement> prepared(new SqlStatement(*this, statement));
    m_statements.push_back(prepared.get());
    prepared->m_prepared =
        guarded([&](DriverConnection& c) { return c.prepare(prepared->m_text); });
    return prepared;
}

SqlStatement::~SqlStatement() {
    if (m_connection == nullptr) return;
    m_prepared.reset();
    std::erase(m_connection->m_statements, this);
}

std::optional<std::int64_t> SqlStatement::execute(const std::vector<std::string>& params,
                                                  bool countRows) {
    if (m_connection == nullptr) throw DbError("The connection of the statement is gone");
    return m_connection->guarded([&](DriverConnection& c) {
        if (!m_prepared) m_prepared = c.prepare(m_text);
        return m_prepared->execute(params, countRows);
    });
}

std::string withDefinitionFile(const std::string& error, const std::string& connectionFile) {
    if (error.rfind("Missing DriverName property", 0) != 0) return error;
    const IniFile definitions = IniFile::load(connectionFile);
    const std::string section = std::string("[") + SqlConnection::kConnectionName + "]";
    std::string what;
    // The machine's file is root's and the operators' group's: to an account outside the group it
    // reads as empty, yet its section is there. What it needs is the group, not a section.
    if (::access(connectionFile.c_str(), R_OK) != 0 && errno == EACCES) {
        what = "this account cannot read it";
        struct stat info {};
        if (::stat(connectionFile.c_str(), &info) == 0 && (info.st_mode & S_IRGRP) != 0 &&
            info.st_gid != 0) {
            if (const ::group* readers = ::getgrgid(info.st_gid))
                what += "; the administrator adds the account to its group " +
                        std::string(readers->gr_name) + " (effective at its next log-in)";
        }
    } else if (!definitions.hasSection(SqlConnection::kConnectionName)) {
        what = "it has no " + section + " section";
    } else if (definitions.section(SqlConnection::kConnectionName).empty()) {
        what = "its " + section + " section is empty";
    } else {
        what = "its " + section + " section names no DriverName";
    }
    return error + "\nRead the connection definition file " + connectionFile + ": " + what + ".";
}

}  // namespace db
