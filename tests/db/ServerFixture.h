/*
 * Gives each test a fresh database on a running server, and measures work by the replies that pass
 * through a separate proxy process. The fixture creates the database, keeps the creating
 * attachment for checks from outside the tool, and drops the database through that attachment at
 * the end. A proxy is spawned in front of the same server and reports its port through a file. Its
 * reply count can be read only after it has been stopped, so the measured attachment must be
 * closed first.
 */
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/driver/FbDatabaseFile.h"
#include "tests/support/TestDatabase.h"

namespace db_test {

using test_support::lines;
using test_support::TempDir;
using test_support::writeFile;

// These need the real server on loopback that the test script starts; it
// passes the way in through the environment.
class Server : public testing::Test {
protected:
    void SetUp() override {
        const char* host = std::getenv("QUORLAN_TEST_SERVER_HOST");
        const char* password = std::getenv("QUORLAN_TEST_SERVER_PASSWORD");
        const char* dir = std::getenv("QUORLAN_TEST_SERVER_DIR");
        // The port is not required here, because it has a default. After a skip TearDown still
        // runs, and finds m_admin null.
        if (host == nullptr || password == nullptr || dir == nullptr) {
            GTEST_SKIP() << "no test server (run the suite through ./test.sh)";
        }
        m_host = host;
        if (const char* port = std::getenv("QUORLAN_TEST_SERVER_PORT")) m_port = port;
        m_password = password;
        // Test name and process id keep databases apart: in directory /t, test X of process 41
        // gets /t/X-41.fdb.
        m_path = std::string(dir) + "/" +
                 testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                 std::to_string(::getpid()) + ".fdb";
        auto created = db::createDatabase(db::FbClient::load(), server() + ":" + m_path, "SYSDBA",
                                          m_password, 4096);
        created->executeImmediate(
            "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10), PROVIDER_NAME CHAR(20))");
        created->executeImmediate("INSERT INTO PROVIDER VALUES ('A01', 'x')");
        m_admin = std::move(created);
    }
    void TearDown() override {
        if (m_admin) db::dropDatabase(db::FbClient::load(), std::move(m_admin));
    }

    // The server as a connection string names it: with its port unless that
    // is the default one.
    std::string server() const { return m_port == kDefaultPort ? m_host : m_host + "/" + m_port; }

    std::unique_ptr<db::Database> tool(const std::string& database, const std::string& password) {
        // Every call rewrites the same two files in m_dir, so a later call replaces the settings
        // of an earlier one.
        writeFile(m_dir.file("c.ini"),
                  lines({"[Marvosa]", "DriverName=Interbase", "Database=" + database,
                         "User_Name=sysdba", "Password=" + password}));
        writeFile(m_dir.file("d.ini"),
                  lines({"[Interbase]", "LibraryName=libdbxfb.so",
                         "GetDriverFunc=getSQLDriverINTERBASE", "VendorLib=libfbclient.so.2"}));
        // The lambda takes its own copy of the path, as the connection holds it beyond this call.
        std::string drivers = m_dir.file("d.ini");
        return std::make_unique<db::Database>(
            std::make_unique<db::SqlConnection>(m_dir.file("c.ini"), [drivers] { return drivers; }),
            db::CodePage("CP950"));
    }

    static constexpr const char* kDefaultPort = "3050";
    std::string m_host, m_port = kDefaultPort, m_password, m_path;
    TempDir m_dir;
    // Null means there is nothing to drop. A test that closes it must attach again before it ends,
    // or the database stays on the server.
    std::unique_ptr<db::FbAttachment> m_admin;
};

// The delay proxy in front of the test server, for as long as it lives.
class Proxy {
public:
    // The file names are fixed, so proxies sharing a directory must run one after another.
    Proxy(const std::string& server, const TempDir& dir, int delayMs = 0)
        : m_count(dir.file("proxy.count")) {
        const std::string out = dir.file("proxy.out");
        // A count left by an earlier proxy would otherwise pass for this one's.
        std::remove(m_count.c_str());
        // A server named without a port listens on Firebird's own, 3050.
        const std::size_t slash = server.find('/');
        const std::string port = slash == std::string::npos ? "3050" : server.substr(slash + 1);
        std::vector<std::string> argv = {QUORLAN_DELAY_PROXY,    "--target", port,
                                         "--count-file",         m_count,    "--delay",
                                         std::to_string(delayMs)};
        std::vector<char*> args;
        // The pointers lead into argv's strings, so argv must stay unchanged until the spawn.
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start the delay proxy");
        // Waits up to 500 times 10 ms, about five seconds. A line "listening 40123" sets the port
        // to 40123; a missing or incomplete one leaves it 0 and the loop goes on.
        for (int i = 0; i < 500 && m_port == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream in(out);
            std::string word;
            if (in >> word >> m_port && word != "listening") m_port = 0;
        }
        if (m_port == 0) {
            // The destructor does not run when the constructor throws, so the child is ended here.
            stop(SIGTERM);
            throw std::runtime_error("the delay proxy did not listen");
        }
    }
    ~Proxy() { stop(SIGTERM); }

    db::AttachOptions options(const std::string& path, const std::string& password) const {
        db::AttachOptions options;
        options.database = "127.0.0.1/" + std::to_string(m_port) + ":" + path;
        options.user = "SYSDBA";
        options.password = password;
        return options;
    }
    // SIGTERM leaves the count behind; SIGKILL cuts every link at once.
    void stop(int signal) {
        // Makes a second stop harmless: kill with -1 would signal every process this one may
        // signal.
        if (m_pid <= 0) return;
        ::kill(m_pid, signal);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    long long replies() {
        // Waiting for the exit ensures the count is complete before it is read. After a SIGKILL
        // there is none, and this throws.
        stop(SIGTERM);
        long long replies = -1;
        std::ifstream in(m_count);
        std::string text;
        in >> text;
        if (std::sscanf(text.c_str(), "replies=%lld", &replies) != 1)
            throw std::runtime_error("the delay proxy left no count");
        return replies;
    }

private:
    std::string m_count;
    pid_t m_pid = -1;
    int m_port = 0;
};

// The server's replies while `work` runs on an attachment of its own made
// through the delay proxy (no delay): each is one round trip over a link.
inline long long repliesThroughProxy(const std::string& server, const std::string& path,
                                     const std::string& password, const TempDir& dir,
                                     bool commitRetain,
                                     const std::function<void(db::FbAttachment&)>& work) {
    Proxy proxy(server, dir);
    db::AttachOptions options = proxy.options(path, password);
    options.commitRetain = commitRetain;
    // The temporary attachment is gone when this statement ends, so its detaching is counted too.
    // Callers subtract a run with empty work to get the cost of the work alone.
    work(*db::FbAttachment::attach(db::FbClient::load(), options));
    return proxy.replies();
}

}  // namespace db_test
