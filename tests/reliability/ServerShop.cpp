/*
 * Builds a small vendor database on a private server and gives two separate ways into it. The
 * constructor fills the tables; after that a test reads them through a short-lived attachment,
 * while the tool connects through definition files written for it. Both reach the same database,
 * so a snapshot shows what the tool has committed.
 */
#include "tests/reliability/ServerShop.h"

#include "db/CodePage.h"
#include "db/driver/FbDatabaseFile.h"

namespace reliability_test {

namespace {

// K stays fixed while PROVIDER_ID is renamed, so a row can be followed by its table and K. The B
// rows must come through every rename unchanged.
const std::vector<std::string> kShop = {
    "CREATE TABLE A_ONE (K VARCHAR(5), PROVIDER_ID VARCHAR(10))",
    "CREATE TABLE B_TWO (K VARCHAR(5), PROVIDER_ID VARCHAR(10))",
    "CREATE TABLE C_THREE (K VARCHAR(5), PROVIDER_ID VARCHAR(10))",
    "CREATE TABLE D_FOUR (K VARCHAR(5), PROVIDER_ID VARCHAR(10))",
    "CREATE TABLE E_FIVE (K VARCHAR(5), PROVIDER_ID VARCHAR(10))",
    "CREATE TABLE PROVIDER (K VARCHAR(5), PROVIDER_ID VARCHAR(10), PROVIDER_NAME CHAR(10))",
    "INSERT INTO A_ONE VALUES ('a', 'A')",
    "INSERT INTO A_ONE VALUES ('b', 'B')",
    "INSERT INTO B_TWO VALUES ('a', 'A')",
    "INSERT INTO B_TWO VALUES ('b', 'B')",
    "INSERT INTO C_THREE VALUES ('a', 'A')",
    "INSERT INTO C_THREE VALUES ('b', 'B')",
    "INSERT INTO D_FOUR VALUES ('a', 'A')",
    "INSERT INTO D_FOUR VALUES ('b', 'B')",
    "INSERT INTO E_FIVE VALUES ('a', 'A')",
    "INSERT INTO E_FIVE VALUES ('b', 'B')",
    "INSERT INTO PROVIDER VALUES ('a', 'A', '甲廠商')",
    "INSERT INTO PROVIDER VALUES ('b', 'B', '乙廠商')",
};

}  // namespace

// m_path is asked of m_server, so m_server must stay declared before it. `extra` runs last and can
// therefore alter the tables or rows of kShop.
ServerShop::ServerShop(const std::vector<std::string>& extra)
    : m_server(std::make_unique<test_support::PrivateServer>()),
      m_path(m_server->database("POS.FDB")) {
    auto created =
        db::createDatabase(db::FbClient::load(), m_path, "SYSDBA", m_server->password(), 4096);
    const db::CodePage cp950("CP950");
    for (const std::string& statement : kShop) created->executeImmediate(cp950.encode(statement));
    for (const std::string& statement : extra) created->executeImmediate(cp950.encode(statement));
}

// The attachment lasts only for this call, so none is left over to break when a test kills the
// server.
test_support::Snapshot ServerShop::rows() {
    return test_support::snapshot(*test_support::attachAsSysdba(m_path, m_server->password()));
}

std::string ServerShop::writeDefinitions() {
    using test_support::lines;
    using test_support::writeFile;
    writeFile(m_dir.file("dbxconnections.ini"),
              lines({"[Marvosa]", "DriverName=Interbase", "Database=" + m_path, "User_Name=SYSDBA",
                     "Password=" + m_server->password(), "WaitOnLocks=True"}));
    writeFile(driverFile(),
              lines({"[Interbase]", "LibraryName=libdbxfb.so",
                     "GetDriverFunc=getSQLDriverINTERBASE", "VendorLib=libfbclient.so.2"}));
    return m_dir.file("dbxconnections.ini");
}

std::unique_ptr<db::Database> ServerShop::tool() {
    const std::string connections = writeDefinitions();
    // The lambda keeps its own copy of this path; a reference would dangle once tool() has
    // returned.
    const std::string drivers = driverFile();
    return std::make_unique<db::Database>(
        std::make_unique<db::SqlConnection>(connections, [drivers] { return drivers; }),
        db::CodePage("CP950"));
}

// Holds only the changes, to be laid over a full snapshot: "A_ONE" gives the key "A_ONE a", vendor
// A's row there, with PROVIDER_ID set to Z.
test_support::Snapshot renamedToZ(std::initializer_list<const char*> tables) {
    test_support::Snapshot changes;
    for (const char* table : tables) changes[std::string(table) + " a"] = {{"PROVIDER_ID", "Z"}};
    return changes;
}

}  // namespace reliability_test
