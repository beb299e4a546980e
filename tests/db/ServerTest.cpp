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
#include "db/driver/FbStatement.h"
#include "tests/db/ServerFixture.h"
#include "tests/support/TestDatabase.h"

using testing::HasSubstr;
using testing::Not;

namespace {

using db_test::Proxy;
using db_test::repliesThroughProxy;
using db_test::Server;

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

// A prepared statement pays its prepare once (with the start and the
// rollback of a transaction of its own outside a procedure); each run is then
// the statement's exchange alone in a procedure, where the server commits it,
// and the start, the run and the commit outside one. The rows it changed are
// one exchange more: the server tells them only when asked.
TEST_F(Server, APreparedRunIsOneRoundTripInAProcedureAndItsCountOneMore) {
    constexpr int kRuns = 10;
    auto runs = [](bool inProcedure, bool counted) {
        return [=](db::FbAttachment& a) {
            if (inProcedure) a.beginProcedure();
            {
                auto st = a.prepare("UPDATE PROVIDER SET PROVIDER_NAME = ? WHERE PROVIDER_ID = ?");
                for (int i = 0; i < kRuns; ++i) {
                    const std::optional<std::int64_t> changed =
                        a.executePrepared(*st, {"n" + std::to_string(i), "A01"}, counted);
                    EXPECT_EQ(changed, counted ? std::optional<std::int64_t>(1) : std::nullopt);
                }
            }
            if (inProcedure) a.endProcedure();
        };
    };
    struct Case {
        const char* name;
        bool inProcedure, counted;
        long long perRun, once;
    };
    const Case cases[] = {
        {"in a procedure", true, false, 1, 3},
        {"in a procedure, counted", true, true, 2, 3},
        {"a transaction of its own", false, false, 3, 3},
        {"a transaction of its own, counted", false, true, 4, 3},
    };
    const long long attachOnly =
        repliesThroughProxy(server(), m_path, m_password, m_dir, false, [](db::FbAttachment&) {});
    for (const Case& c : cases) {
        const long long replies = repliesThroughProxy(server(), m_path, m_password, m_dir, false,
                                                      runs(c.inProcedure, c.counted));
        EXPECT_EQ(replies - attachOnly, c.perRun * kRuns + c.once) << c.name;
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
    for (const bool prepared : {false, true}) {
        for (const bool inProcedure : {true, false}) {
            SCOPED_TRACE(std::string(prepared ? "prepared, " : "") +
                         (inProcedure ? "in a procedure" : "a transaction of its own"));
            const std::string name = std::string(prepared ? "r" : "") + (inProcedure ? "p" : "o");
            const std::string text = "UPDATE PROVIDER SET PROVIDER_NAME = ? WHERE PROVIDER_ID = ?";
            // The reply is held this long: time to see the commit from outside.
            Proxy proxy(server(), m_dir, 300);
            auto a =
                db::FbAttachment::attach(db::FbClient::load(), proxy.options(m_path, m_password));
            if (inProcedure) {
                a->beginProcedure();
                // Starts the procedure's transaction, so that the next exchange is the statement's.
                a->execute(text, {"s", "A01"});
            }
            std::unique_ptr<db::FbStatement> st;
            if (prepared) st = a->prepare(text);
            std::exception_ptr failure;
            std::thread statement([&] {
                try {
                    if (prepared) {
                        a->executePrepared(*st, {name, "A01"});
                    } else {
                        a->execute(text, {name, "A01"});
                    }
                } catch (...) {
                    failure = std::current_exception();
                }
            });
            auto committed = [&] {
                return m_admin->query("SELECT PROVIDER_NAME FROM PROVIDER").data.at(0).at(0) ==
                       name + std::string(20 - name.size(), ' ');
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
}

}  // namespace
