#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "DbError.h"
#include "TestDatabase.h"

using testing::HasSubstr;
using testing::Not;
using testing_support::lines;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// These need the real server on loopback that the test script starts; it
// passes the way in through the environment.
class Server : public testing::Test {
protected:
    void SetUp() override {
        const char* host = std::getenv("QUORLAN_TEST_SERVER_HOST");
        const char* password = std::getenv("QUORLAN_TEST_SERVER_PASSWORD");
        const char* dir = std::getenv("QUORLAN_TEST_SERVER_DIR");
        if (host == nullptr || password == nullptr || dir == nullptr) {
            GTEST_SKIP() << "no test server (run the suite through ./test.sh)";
        }
        m_host = host;
        if (const char* port = std::getenv("QUORLAN_TEST_SERVER_PORT")) m_port = port;
        m_password = password;
        m_path = std::string(dir) + "/" +
                 testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                 std::to_string(::getpid()) + ".fdb";
        auto created = db::FbAttachment::create(db::FbClient::load(), server() + ":" + m_path,
                                                "SYSDBA", m_password, 4096);
        created->executeImmediate(
            "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10), PROVIDER_NAME CHAR(20))");
        created->executeImmediate("INSERT INTO PROVIDER VALUES ('A01', 'x')");
        m_admin = std::move(created);
    }
    void TearDown() override {
        if (m_admin) m_admin->drop();
    }

    // The server as a connection string names it: with its port unless that
    // is the default one.
    std::string server() const { return m_port == kDefaultPort ? m_host : m_host + "/" + m_port; }

    std::unique_ptr<db::Database> tool(const std::string& database, const std::string& password) {
        writeFile(m_dir.file("c.ini"),
                  lines({"[Marvosa]", "DriverName=Interbase", "Database=" + database,
                         "User_Name=sysdba", "Password=" + password}));
        writeFile(m_dir.file("d.ini"),
                  lines({"[Interbase]", "LibraryName=libdbxfb.so",
                         "GetDriverFunc=getSQLDriverINTERBASE", "VendorLib=libfbclient.so.2"}));
        std::string drivers = m_dir.file("d.ini");
        return std::make_unique<db::Database>(
            std::make_unique<db::SqlConnection>(m_dir.file("c.ini"), [drivers] { return drivers; }),
            db::CodePage("CP950"));
    }

    static constexpr const char* kDefaultPort = "3050";
    std::string m_host, m_port = kDefaultPort, m_password, m_path;
    TempDir m_dir;
    std::unique_ptr<db::FbAttachment> m_admin;
};

TEST_F(Server, ConnectsByHostAndPathAndByHostPortAndPath) {
    std::vector<std::string> databases = {m_host + "/" + m_port + ":" + m_path};
    // A name without a port reaches the default port only.
    if (m_port == kDefaultPort) databases.insert(databases.begin(), m_host + ":" + m_path);
    for (const std::string& database : databases) {
        auto t = tool(database, m_password);
        db::ClientDataSet& rows =
            t->OpenResultSet("SELECT PROVIDER_NAME FROM PROVIDER WHERE PROVIDER_ID = ?", {"A01"});
        ASSERT_EQ(rows.recordCount(), 1) << database;
        EXPECT_EQ(rows.fieldAsText(0), "x" + std::string(19, ' '));
    }
}

TEST_F(Server, RefusedLoginCarriesTheServersMessageAndNotThePassword) {
    const std::string wrong = "Wr0ngPassw0rd";
    auto t = tool(server() + ":" + m_path, wrong);
    try {
        t->OpenResultSet("SELECT 1 FROM RDB$DATABASE");
        FAIL() << "the login was accepted";
    } catch (const db::DbError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to connect to the database\nSQL Server Error: Your user name and "
                  "password are not "
                  "defined. Ask your database administrator to set up a Firebird login.");
        EXPECT_THAT(e.what(), Not(HasSubstr(wrong)));
        EXPECT_EQ(e.sqlState(), "28000");
    }
    EXPECT_FALSE(t->SQLConnection1->connected());
}

}  // namespace
