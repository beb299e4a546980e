#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/CodePage.h"
#include "db/Database.h"
#include "db/driver/FbDatabaseFile.h"
#include "tests/support/PrivateServer.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"

namespace reliability_test {

// Every pass has work in every table it visits: each table holds rows of
// vendor A (renamed to Z, or merged onto B) besides rows of B. A merge
// cannot move A_KEYED's row under its key: that statement fails in the
// middle of the run.
inline const std::vector<std::string> kShop = {
    "CREATE TABLE A_KEYED (K VARCHAR(5), PROVIDER_ID VARCHAR(10) NOT NULL UNIQUE)",
    "CREATE TABLE B_GOODS (K VARCHAR(5), PROVIDER_ID VARCHAR(10), PROVIDER_IDAC VARCHAR(10))",
    "CREATE TABLE C_ORDERS (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID "
    "VARCHAR(10))",
    "CREATE TABLE PROVIDER (K VARCHAR(5), PROVIDER_ID VARCHAR(10), PROVIDER_NAME CHAR(10), "
    "PROVIDER_IDAC VARCHAR(10), CENTER_PROVIDERID VARCHAR(10))",
    "CREATE TABLE UPAY_SUB (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID "
    "VARCHAR(10))",
    "CREATE TABLE UPAY_SUB_TEMP (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID "
    "VARCHAR(10))",
    "CREATE TABLE UPAY_TOTAL (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID "
    "VARCHAR(10))",
    "INSERT INTO A_KEYED VALUES ('a', 'A')",
    "INSERT INTO A_KEYED VALUES ('b', 'B')",
    "INSERT INTO B_GOODS VALUES ('a', 'A', 'A')",
    "INSERT INTO B_GOODS VALUES ('b', 'B', 'B')",
    "INSERT INTO B_GOODS VALUES ('c', 'A', 'X')",
    "INSERT INTO C_ORDERS VALUES ('a', 'A', 'A')",
    "INSERT INTO C_ORDERS VALUES ('b', 'B', 'A')",
    "INSERT INTO PROVIDER VALUES ('a', 'A', '甲廠商', 'A', 'A')",
    "INSERT INTO PROVIDER VALUES ('b', 'B', '乙廠商', 'B', 'B')",
    "INSERT INTO UPAY_SUB VALUES ('a', 'A', 'A')",
    "INSERT INTO UPAY_SUB VALUES ('b', 'B', 'B')",
    "INSERT INTO UPAY_SUB_TEMP VALUES ('a', 'A', 'A')",
    "INSERT INTO UPAY_TOTAL VALUES ('a', 'A', 'A')",
    "INSERT INTO UPAY_TOTAL VALUES ('b', 'B', 'A')",
};

// Where a test's databases live: a folder of its own through the embedded
// engine, the test server's folder, or a private server's (which a test may
// kill). Each database is made with kShop and left unattached, so that
// another process may open it; the test server's are dropped at the end.
class Place {
public:
    explicit Place(test_support::PrivateServer& server)
        : m_server(true),
          m_prefix(server.database("")),
          m_password(server.password()),
          m_private(true) {}
    explicit Place(bool server) : m_server(server) {
        if (!server) return;
        const char* host = std::getenv("QUORLAN_TEST_SERVER_HOST");
        const char* password = std::getenv("QUORLAN_TEST_SERVER_PASSWORD");
        const char* dir = std::getenv("QUORLAN_TEST_SERVER_DIR");
        if (host == nullptr || password == nullptr || dir == nullptr) return;
        const char* port = std::getenv("QUORLAN_TEST_SERVER_PORT");
        m_prefix =
            std::string(host) + (port != nullptr ? std::string("/") + port : "") + ":" + dir + "/";
        m_password = password;
    }
    ~Place() {
        for (const std::string& path : m_made) {
            try {
                db::dropDatabase(db::FbClient::load(), attach(path));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "could not drop %s: %s\n", path.c_str(), e.what());
            }
        }
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    bool available() const { return !m_server || !m_prefix.empty(); }
    const std::string& password() const { return m_password; }

    // A new database holding kShop, as a client names it.
    std::string make() { return make(kShop); }
    // One holding `fixture` instead.
    std::string make(const std::vector<std::string>& fixture) {
        std::string file = testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : file)
            if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
        file += "-" + std::to_string(::getpid()) + "-" + std::to_string(++m_count) + ".fdb";
        std::string path = m_server ? m_prefix + file : m_dir.file(file);
        // Here a copy of the first one made with the fixture is the same
        // database to every test (its file, and so its identity, its own),
        // and costs a fraction of making it.
        const auto made = m_first.find(fixture);
        if (!m_server && made != m_first.end()) {
            std::filesystem::copy_file(made->second, path);
            return path;
        }
        db::createDatabase(db::FbClient::load(), path, "SYSDBA", m_password, 4096).reset();
        // Scratch data: without forced writes the many databases take a
        // fraction of the time, and nothing here outlives a crash of the
        // machine.
        db::AttachOptions options = test_support::sysdbaOptions(path, m_password);
        options.forcedWrites = false;
        auto attachment = db::FbAttachment::attach(db::FbClient::load(), options);
        const db::CodePage cp950("CP950");
        for (const std::string& statement : fixture)
            attachment->executeImmediate(cp950.encode(statement));
        attachment.reset();
        if (m_server && !m_private) m_made.push_back(path);
        if (!m_server) {
            m_first[fixture] = m_dir.file("first-" + std::to_string(m_first.size()) + ".fdb");
            std::filesystem::copy_file(path, m_first[fixture]);
        }
        return path;
    }
    std::unique_ptr<db::FbAttachment> attach(const std::string& path,
                                             bool waitOnLocks = true) const {
        db::AttachOptions options = test_support::sysdbaOptions(path, m_password);
        options.waitOnLocks = waitOnLocks;
        return db::FbAttachment::attach(db::FbClient::load(), options);
    }
    test_support::Snapshot rows(const std::string& path) const {
        return test_support::snapshot(*attach(path));
    }
    // The definition files of the tool's connection to `path`.
    std::string definitions(const std::string& path) const {
        test_support::writeFile(
            m_dir.file("dbxconnections.ini"),
            test_support::lines({"[Marvosa]", "DriverName=Interbase", "Database=" + path,
                                 "User_Name=SYSDBA", "Password=" + m_password, "WaitOnLocks=True",
                                 "Interbase TransIsolation=ReadCommited"}));
        test_support::writeFile(drivers(),
                                test_support::lines({"[Interbase]", "LibraryName=libdbxfb.so",
                                                     "GetDriverFunc=getSQLDriverINTERBASE",
                                                     "VendorLib=libfbclient.so.2"}));
        return m_dir.file("dbxconnections.ini");
    }
    std::string drivers() const { return m_dir.file("dbxdrivers.ini"); }
    std::unique_ptr<db::Database> tool(const std::string& path) const {
        const std::string connections = definitions(path), driverFile = drivers();
        return std::make_unique<db::Database>(
            std::make_unique<db::SqlConnection>(connections, [driverFile] { return driverFile; }),
            db::CodePage("CP950"));
    }
    const test_support::TempDir& dir() const { return m_dir; }

private:
    bool m_server;
    std::string m_prefix;
    std::string m_password = "masterkey";  // the embedded engine takes any
    test_support::TempDir m_dir;
    int m_count = 0;
    bool m_private = false;
    std::vector<std::string> m_made;
    std::map<std::vector<std::string>, std::string> m_first;  // fixture -> a copy of its first
};

}  // namespace reliability_test
