/*
 * Gives each test a Firebird database in a temporary folder, either made from fixture statements
 * or copied from a closed one, with two ways into it. The test's own attachment sets up and checks
 * rows, converting between UTF-8 and code page 950 on the way. The tool's components reach the
 * same file through definition files written beside it.
 */
#include "tests/support/TestDatabase.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "db/CodePage.h"
#include "db/driver/FbDatabaseFile.h"

namespace test_support {

namespace {

// Built at the first use and then shared by run() and rows() of every test database.
const db::CodePage& cp950() {
    static const db::CodePage codePage("CP950");
    return codePage;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorlan-test-XXXXXX").string();
    // mkdtemp replaces the six X's in the string's own buffer, so afterwards the pattern holds the
    // folder's real name.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir() {
    // With an error_code a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// The last part gets its line break too, so text appended afterwards starts on a line of its own.
// No parts give an empty string.
std::string lines(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& p : parts) text += p + "\n";
    return text;
}

db::AttachOptions sysdbaOptions(const std::string& database, const std::string& password,
                                const std::optional<std::string>& charset) {
    db::AttachOptions options;
    options.database = database;
    options.user = "SYSDBA";
    options.password = password;
    options.charset = charset;
    return options;
}

std::unique_ptr<db::FbAttachment> attachAsSysdba(const std::string& database,
                                                 const std::string& password,
                                                 const std::optional<std::string>& charset) {
    return db::FbAttachment::attach(db::FbClient::load(),
                                    sysdbaOptions(database, password, charset));
}

TestDatabase::TestDatabase(const std::vector<std::string>& fixture, int dialect)
    : m_path(m_dir.file("POS.FDB")) {
    m_admin =
        db::createDatabase(db::FbClient::load(), m_path, "SYSDBA", "masterkey", 4096, dialect);
    for (const std::string& statement : fixture) run(statement);
}

TestDatabase::TestDatabase(CopyOf copy) : m_path(m_dir.file("POS.FDB")) {
    // This sees only the source's own attachment; the caller must also have let go of anything
    // open() returned.
    if (copy.source.m_admin) throw std::logic_error("a test database is copied once closed");
    std::filesystem::copy_file(copy.source.m_path, m_path);
    m_admin = attachAsSysdba(m_path);
}

// Members are destroyed in reverse order, so m_admin goes before m_dir deletes the folder under
// it. Construction relies on the same order: m_path is made from m_dir.
TestDatabase::~TestDatabase() = default;

void TestDatabase::run(const std::string& statement) const {
    m_admin->executeImmediate(cp950().encode(statement));
}

std::vector<std::vector<std::string>> TestDatabase::rows(const std::string& select) const {
    db::Rows result = m_admin->query(cp950().encode(select));
    std::vector<std::vector<std::string>> out;
    for (const auto& row : result.data) {
        std::vector<std::string> texts;
        for (const auto& value : row) texts.push_back(value ? cp950().decode(*value) : "<null>");
        out.push_back(std::move(texts));
    }
    return out;
}

Snapshot TestDatabase::vendorSnapshot() const { return test_support::vendorSnapshot(*m_admin); }

std::string TestDatabase::writeDefinitions(const std::string& extra) const {
    std::string connections = m_dir.file("dbxconnections.ini");
    // The first occurrence of a key wins, so the test's own lines go first.
    writeFile(connections,
              "[Marvosa]\n" + extra +
                  lines({"DriverName=Interbase", "Database=" + m_path, "RoleName=RoleName",
                         "User_Name=sysdba", "Password=masterkey", "ServerCharSet=", "SQLDialect=3",
                         "WaitOnLocks=True", "Interbase TransIsolation=ReadCommited"}));
    writeFile(m_dir.file("dbxdrivers.ini"),
              lines({"[Interbase]", "LibraryName=libdbxfb.so",
                     "GetDriverFunc=getSQLDriverINTERBASE", "VendorLib=libfbclient.so.2"}));
    return connections;
}

std::unique_ptr<db::Database> TestDatabase::open(const std::string& extra) const {
    std::string connections = writeDefinitions(extra);
    std::string drivers = m_dir.file("dbxdrivers.ini");
    // The lambda keeps its own copy of the path, as it may be called after this function's locals
    // are gone.
    return std::make_unique<db::Database>(
        std::make_unique<db::SqlConnection>(connections, [drivers] { return drivers; }),
        db::CodePage("CP950"));
}

}  // namespace test_support
