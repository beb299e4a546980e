// The driver library for servers of the InterBase family. It is a library
// of its own, loaded by the name in the driver definition file, so that a
// site can swap it without rebuilding the tool.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

#include "db/Driver.h"
#include "db/driver/DriverMessages.h"
#include "db/driver/FbAttachment.h"
#include "db/driver/FbClient.h"
#include "db/driver/FbStatement.h"
#include "db/driver/FbStatus.h"

namespace {

// A statement prepared on an attachment, its handle kept until it goes.
// `held`: the transaction it runs in without committing, for a connection
// that keeps everything in one; null for the attachment's own commits.
class FbDriverStatement final : public db::DriverStatement {
public:
    FbDriverStatement(db::FbAttachment& attachment, db::FbTransaction* held,
                      std::unique_ptr<db::FbStatement> statement)
        : m_attachment(attachment), m_held(held), m_statement(std::move(statement)) {}

    std::optional<std::int64_t> execute(const std::vector<std::string>& params,
                                        bool countRows) override {
        if (m_held) return m_attachment.executePreparedIn(*m_held, *m_statement, params, countRows);
        return m_attachment.executePrepared(*m_statement, params, countRows);
    }

private:
    db::FbAttachment& m_attachment;
    db::FbTransaction* m_held;
    std::unique_ptr<db::FbStatement> m_statement;
};

class FbDriverConnection final : public db::DriverConnection {
public:
    explicit FbDriverConnection(std::unique_ptr<db::FbAttachment> attachment)
        : m_attachment(std::move(attachment)) {}

    db::Rows query(const std::string& statement, const std::vector<std::string>& params) override {
        return m_attachment->query(statement, params);
    }
    void execute(const std::string& statement, const std::vector<std::string>& params) override {
        m_attachment->execute(statement, params);
    }
    std::unique_ptr<db::DriverStatement> prepare(const std::string& statement) override {
        return std::make_unique<FbDriverStatement>(*m_attachment, nullptr,
                                                   m_attachment->prepare(statement));
    }
    void beginProcedure() override { m_attachment->beginProcedure(); }
    void endProcedure() override { m_attachment->endProcedure(); }
    db::FileIdentity fileIdentity() override { return m_attachment->fileIdentity(); }

private:
    std::unique_ptr<db::FbAttachment> m_attachment;
};

// Everything in one transaction, never committed: it is rolled back when the
// connection goes, and by the server if the process dies before that. Its
// statements never share a transaction the server commits: the procedures'
// beginnings and ends pass it by.
class FbHeldTransactionConnection final : public db::DriverConnection {
public:
    explicit FbHeldTransactionConnection(std::unique_ptr<db::FbAttachment> attachment)
        : m_attachment(std::move(attachment)), m_transaction(m_attachment->beginTransaction()) {}

    db::Rows query(const std::string& statement, const std::vector<std::string>& params) override {
        return m_attachment->queryIn(*m_transaction, statement, params);
    }
    void execute(const std::string& statement, const std::vector<std::string>& params) override {
        m_attachment->executeIn(*m_transaction, statement, params);
    }
    std::optional<std::int64_t> executeCounted(const std::string& statement,
                                               const std::vector<std::string>& params) override {
        return m_attachment->executeIn(*m_transaction, statement, params);
    }
    std::unique_ptr<db::DriverStatement> prepare(const std::string& statement) override {
        return std::make_unique<FbDriverStatement>(
            *m_attachment, m_transaction.get(), m_attachment->prepareIn(*m_transaction, statement));
    }
    db::FileIdentity fileIdentity() override { return m_attachment->fileIdentity(); }

private:
    // Declared in this order so that the transaction goes before its attachment.
    std::unique_ptr<db::FbAttachment> m_attachment;
    std::unique_ptr<db::FbTransaction> m_transaction;
};

// The client library catches SIGTERM and SIGINT from its first attachment
// on, and calls on from its own handler any handler installed before it (the
// tool's). Its handler wakes a shutdown thread of the library's, which shuts
// every attachment down, a statement in flight with it, and leaves the
// process running. That thread races its own setup and, when it loses, is
// gone before any signal comes (seen with Firebird 3.0.11 in some runs): the
// signal then comes to nothing. So the tool relies on its own handlers for
// the news, and here refuses the library's shutdown for a signal; the
// listener hears of it as well, for a client library that would not call
// earlier handlers on.
std::atomic<db::TerminationListener> terminationListener{nullptr};

int onClientShutdown(const int reason, const int, void*) {
    if (reason != fb_shutrsn_signal) return 0;  // at exit: let it go ahead
    if (db::TerminationListener listener = terminationListener.load()) listener();
    return 1;  // refused: the attachments stay until the tool lets them go
}

class FbDriver final : public db::Driver {
public:
    explicit FbDriver(const std::string& vendorLib) : m_client(db::FbClient::load(vendorLib)) {}

    std::unique_ptr<db::DriverConnection> connect(const db::AttachOptions& options) override {
        std::unique_ptr<db::FbAttachment> attachment = db::FbAttachment::attach(m_client, options);
        if (options.rollBackAtEnd)
            return std::make_unique<FbHeldTransactionConnection>(std::move(attachment));
        return std::make_unique<FbDriverConnection>(std::move(attachment));
    }

    void watchTermination(db::TerminationListener listener) override {
        terminationListener.store(listener);
        // The library keeps its callbacks to the end of the process, and a
        // reconnect makes a new driver on the same library: one is enough.
        static std::mutex mutex;
        static std::vector<decltype(m_client.shutdownCallbackEntry())> watched;
        std::lock_guard<std::mutex> lock(mutex);
        if (std::find(watched.begin(), watched.end(), m_client.shutdownCallbackEntry()) !=
            watched.end()) {
            return;
        }
        ISC_STATUS_ARRAY status{};
        m_client.shutdownCallback(status, &onClientShutdown, fb_shut_confirmation, nullptr);
        if (db::failed(status)) throw m_client.error(db::kConnectFailed, status);
        watched.push_back(m_client.shutdownCallbackEntry());
    }

private:
    const db::FbClient& m_client;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) db::Driver* getSQLDriverINTERBASE(
    const char* vendorLib, char* error, std::size_t errorSize) {
    try {
        return new FbDriver(vendorLib != nullptr ? vendorLib : "");
    } catch (const std::exception& e) {
        if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, "%s", e.what());
        return nullptr;
    }
}
