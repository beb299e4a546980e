/*
 * Makes a throwaway Firebird database for a test and writes the driver, connection and settings
 * files that lead the tool to it. Both constructors settle the database name and password, then
 * hand over to make(), which creates the database before it writes the files. After that, attach()
 * and rows() look at the data directly, while tool() goes through the definition files, so a
 * rewritten connection file changes what the tool is told but not what they see.
 */
#include "tests/tools/PreviewShop.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "db/CodePage.h"
#include "db/driver/FbDatabaseFile.h"

namespace tools_test {

namespace {

// An empty variable counts as unset, so callers have only null to test for.
const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::optional<std::string> PreviewShop::unavailable(Engine engine) {
    if (engine == Engine::Embedded) return std::nullopt;
    // The port is left out because the constructor can do without it. The other three it uses
    // unchecked, so call this before making a Server shop.
    if (!environment("QUORLAN_TEST_SERVER_HOST") || !environment("QUORLAN_TEST_SERVER_PASSWORD") ||
        !environment("QUORLAN_TEST_SERVER_DIR")) {
        return "no test server (see tools/fbserver.sh env)";
    }
    return std::nullopt;
}

PreviewShop::PreviewShop(Engine engine, const std::vector<std::string>& fixture)
    : m_engine(engine), m_home(m_dir.file("config")) {
    // Shared by the shops of one process, as a test may have two alive at once.
    static std::atomic<int> made{0};
    if (engine == Engine::Embedded) {
        m_database = m_dir.file("POS.FDB");
        m_password = "masterkey";
    } else {
        std::string server = environment("QUORLAN_TEST_SERVER_HOST");
        if (const char* port = environment("QUORLAN_TEST_SERVER_PORT"))
            server += "/" + std::string(port);
        // With host h, port 3051 and folder /d, process 812 names its first shop
        // h/3051:/d/preview-812-0.fdb. The process number keeps parallel test runs apart.
        m_database = server + ":" + environment("QUORLAN_TEST_SERVER_DIR") + "/preview-" +
                     std::to_string(::getpid()) + "-" + std::to_string(made++) + ".fdb";
        m_password = environment("QUORLAN_TEST_SERVER_PASSWORD");
    }
    make(fixture);
}

PreviewShop::PreviewShop(std::string database, std::string password,
                         const std::vector<std::string>& fixture)
    : m_engine(Engine::Server),
      m_database(std::move(database)),
      m_password(std::move(password)),
      m_home(m_dir.file("config")) {
    make(fixture);
}

void PreviewShop::make(const std::vector<std::string>& fixture) {
    auto created = db::createDatabase(db::FbClient::load(), m_database, "SYSDBA", m_password, 4096);
    const db::CodePage cp950("CP950");
    // Run in the order given, so a table must come before the triggers and rows that need it.
    for (const std::string& statement : fixture) created->executeImmediate(cp950.encode(statement));

    writeConnection(true);
    test_support::writeFile(
        m_dir.file("dbxdrivers.ini"),
        test_support::lines({"[Interbase]", "LibraryName=libdbxfb.so",
                             "GetDriverFunc=getSQLDriverINTERBASE", "VendorLib=libfbclient.so.2"}));
    std::filesystem::create_directories(m_home + "/quorlan");
    writeSettings();
}

// Composes the whole file each time: writeConnection(false) also puts the dialect back to 3.
void PreviewShop::writeConnection(bool waitOnLocks, int dialect) const {
    test_support::writeFile(
        m_dir.file("dbxconnections.ini"),
        test_support::lines({"[Marvosa]", "DriverName=Interbase", "Database=" + m_database,
                             "User_Name=SYSDBA", "Password=" + m_password,
                             std::string("WaitOnLocks=") + (waitOnLocks ? "True" : "False"),
                             "SQLDialect=" + std::to_string(dialect),
                             "Interbase TransIsolation=ReadCommited"}));
}

PreviewShop::~PreviewShop() {
    // An embedded database lies in m_dir, not on a server, so there is nothing to drop.
    if (m_engine != Engine::Server) return;
    try {
        db::dropDatabase(db::FbClient::load(), attach());
    } catch (const std::exception&) {
        // A test that fails half-way may leave it attached; the folder is the server's.
    }
}

// The extra text comes last, so its lines fall under [Quorlan].
void PreviewShop::writeSettings(const std::string& quorlanSection) const {
    test_support::writeFile(
        m_home + "/quorlan/quorlan.ini",
        test_support::lines({"[DBExpress]",
                             "Connection Registry File=" + m_dir.file("dbxconnections.ini"),
                             "Driver Registry File=" + m_dir.file("dbxdrivers.ini"), "[Quorlan]",
                             "CodePage=CP950"}) +
            quorlanSection);
}

std::unique_ptr<db::FbAttachment> PreviewShop::attach() const {
    return test_support::attachAsSysdba(m_database, m_password);
}

// The attachment is a temporary, gone once the snapshot is taken.
test_support::Snapshot PreviewShop::rows() const { return test_support::snapshot(*attach()); }

std::unique_ptr<db::Database> PreviewShop::tool(std::optional<int> heldLockTimeout) const {
    const std::string drivers = m_dir.file("dbxdrivers.ini");
    // The lambda holds its own copy of the path, as it can outlive this call.
    auto connection = std::make_unique<db::SqlConnection>(m_dir.file("dbxconnections.ini"),
                                                          [drivers] { return drivers; });
    // Must come before the connection is moved away. Without a timeout the connection stays as
    // made, which is how the real run uses it.
    if (heldLockTimeout) connection->holdOneTransaction(*heldLockTimeout);
    return std::make_unique<db::Database>(std::move(connection), db::CodePage("CP950"));
}

}  // namespace tools_test
