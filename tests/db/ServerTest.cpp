#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "db/DbError.h"
#include "db/driver/FbDatabaseFile.h"
#include "tests/support/TestDatabase.h"

using test_support::lines;
using test_support::TempDir;
using test_support::writeFile;
using testing::HasSubstr;
using testing::Not;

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

// The delay proxy in front of the test server, for as long as it lives.
class Proxy {
public:
    Proxy(const std::string& server, const TempDir& dir, int delayMs = 0)
        : m_count(dir.file("proxy.count")) {
        const std::string out = dir.file("proxy.out");
        std::remove(m_count.c_str());
        // A server named without a port listens on Firebird's own, 3050.
        const std::size_t slash = server.find('/');
        const std::string port = slash == std::string::npos ? "3050" : server.substr(slash + 1);
        std::vector<std::string> argv = {QUORLAN_DELAY_PROXY,    "--target", port,
                                         "--count-file",         m_count,    "--delay",
                                         std::to_string(delayMs)};
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start the delay proxy");
        for (int i = 0; i < 500 && m_port == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream in(out);
            std::string word;
            if (in >> word >> m_port && word != "listening") m_port = 0;
        }
        if (m_port == 0) {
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
        if (m_pid <= 0) return;
        ::kill(m_pid, signal);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    long long replies() {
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
long long repliesThroughProxy(const std::string& server, const std::string& path,
                              const std::string& password, const TempDir& dir, bool commitRetain,
                              const std::function<void(db::FbAttachment&)>& work) {
    Proxy proxy(server, dir);
    db::AttachOptions options = proxy.options(path, password);
    options.commitRetain = commitRetain;
    work(*db::FbAttachment::attach(db::FbClient::load(), options));
    return proxy.replies();
}

// Over a slow link a statement costs its round trips: an UPDATE the start,
// one exchange that prepares and executes it with its values, and the
// commit; with the retained transaction, the exchange and the commit; a
// SELECT needs its cursor and one more. In a procedure the server commits
// inside the statement's exchange: an UPDATE is that exchange alone, a
// SELECT its prepare and its execution (the rows riding along), and the
// procedure's transaction costs its start and its end once.
TEST_F(Server, RoundTripsPerStatementAreAtTheFloor) {
    constexpr int kStatements = 10;
    auto updates = [](db::FbAttachment& a) {
        for (int i = 0; i < kStatements; ++i)
            a.execute("UPDATE PROVIDER SET PROVIDER_NAME = ? WHERE PROVIDER_ID = ?",
                      {"n" + std::to_string(i), "A01"});
    };
    auto selects = [](db::FbAttachment& a) {
        for (int i = 0; i < kStatements; ++i)
            a.query("SELECT PROVIDER_NAME FROM PROVIDER WHERE PROVIDER_ID = ?", {"A01"});
    };
    auto inProcedure = [](std::function<void(db::FbAttachment&)> work) {
        return [work](db::FbAttachment& a) {
            a.beginProcedure();
            work(a);
            a.endProcedure();
        };
    };
    auto nothing = [](db::FbAttachment&) {};
    auto identity = [](db::FbAttachment& a) {
        for (int i = 0; i < kStatements; ++i) a.fileIdentity();
    };
    auto identityAround = [&](std::function<void(db::FbAttachment&)> work) {
        return [work](db::FbAttachment& a) {
            a.fileIdentity();
            work(a);
            a.fileIdentity();
        };
    };
    struct Case {
        const char* name;
        bool commitRetain;
        std::function<void(db::FbAttachment&)> work;
        // Beyond attaching and detaching: per statement, and once.
        long long perStatement, once;
    };
    const Case cases[] = {
        {"UPDATE", false, updates, 3, 0},
        // The retained transaction is started once and rolled back at the end.
        {"UPDATE, retained transaction", true, updates, 2, 2},
        {"SELECT", false, selects, 4, 0},
        {"UPDATE in a procedure", false, inProcedure(updates), 1, 2},
        {"UPDATE in a procedure, CommitRetain", true, inProcedure(updates), 1, 2},
        {"SELECT in a procedure", false, inProcedure(selects), 2, 2},
        // Asked of the server once for the attachment, never again.
        {"which database, asked again and again", false, identity, 0, 1},
        {"which database, before and after UPDATEs", false, identityAround(updates), 3, 1},
    };
    const long long attachOnly =
        repliesThroughProxy(server(), m_path, m_password, m_dir, false, nothing);
    ASSERT_GT(attachOnly, 0);
    for (const Case& c : cases) {
        const long long replies =
            repliesThroughProxy(server(), m_path, m_password, m_dir, c.commitRetain, c.work);
        EXPECT_EQ(replies - attachOnly, c.perStatement * kStatements + c.once) << c.name;
    }
    EXPECT_EQ(m_admin->query("SELECT PROVIDER_NAME FROM PROVIDER").data.at(0).at(0),
              "n9" + std::string(18, ' '));
}

// Through the server the file answers the same whatever path names it, and
// as it does through this machine's engine: only the server differs.
TEST_F(Server, IdentityIsTheFilesThroughTheServerAndTheEngineAlike) {
    const std::size_t slash = m_path.rfind('/');
    const std::string dotted = m_path.substr(0, slash) + "/." + m_path.substr(slash);
    const std::string byPath = server() + ":" + m_path;
    const db::DatabaseIdentity first = tool(byPath, m_password)->databaseIdentity();
    EXPECT_EQ(first.server, server());
    EXPECT_EQ(first.name, byPath);
    EXPECT_THAT(first.fileId, testing::MatchesRegex("[0-9a-f]{32}"));
    EXPECT_FALSE(first.created.empty());

    const db::DatabaseIdentity viaDot =
        tool(server() + ":" + dotted, m_password)->databaseIdentity();
    EXPECT_EQ(viaDot.fileId, first.fileId);
    EXPECT_EQ(viaDot.created, first.created);

    // The engine may not open a file the server has open.
    m_admin.reset();
    const db::DatabaseIdentity engine = tool(m_path, m_password)->databaseIdentity();
    m_admin = test_support::attachAsSysdba(byPath, m_password);
    EXPECT_EQ(engine.server, "");
    EXPECT_EQ(engine.fileId, first.fileId);
    EXPECT_EQ(engine.created, first.created);
}

// A link that dies once the server has committed, with its reply still on
// the way: the tool cannot tell whether the statement was committed, and
// must not say either. On both paths the commit rides in an exchange of its
// own kind (the statement's own in a procedure, the commit otherwise).
TEST_F(Server, ALinkCutWhileTheCommitsReplyIsOnItsWayLeavesTheOutcomeUnknown) {
    for (const bool inProcedure : {true, false}) {
        SCOPED_TRACE(inProcedure ? "in a procedure" : "a transaction of its own");
        const std::string name = inProcedure ? "p" : "o";
        // The reply is held this long: time to see the commit from outside.
        Proxy proxy(server(), m_dir, 300);
        auto a = db::FbAttachment::attach(db::FbClient::load(), proxy.options(m_path, m_password));
        if (inProcedure) {
            a->beginProcedure();
            // Starts the procedure's transaction, so that the next exchange is the statement's.
            a->execute("UPDATE PROVIDER SET PROVIDER_NAME = ? WHERE PROVIDER_ID = ?", {"s", "A01"});
        }
        std::exception_ptr failure;
        std::thread statement([&] {
            try {
                a->execute("UPDATE PROVIDER SET PROVIDER_NAME = ? WHERE PROVIDER_ID = ?",
                           {name, "A01"});
            } catch (...) {
                failure = std::current_exception();
            }
        });
        auto committed = [&] {
            return m_admin->query("SELECT PROVIDER_NAME FROM PROVIDER").data.at(0).at(0) ==
                   name + std::string(19, ' ');
        };
        for (int i = 0; i < 500 && !committed(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        proxy.stop(SIGKILL);
        statement.join();
        ASSERT_TRUE(committed());
        ASSERT_TRUE(failure) << "the statement was reported as done";
        try {
            std::rethrow_exception(failure);
        } catch (const db::DbError& e) {
            EXPECT_TRUE(e.connectionLost()) << e.what();
            EXPECT_TRUE(e.outcomeUnknown()) << e.what();
        }
    }
}

}  // namespace
