#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/AttachOptions.h"
#include "db/Rows.h"

namespace db {

// The database file an attachment reaches, as its server reports it: the
// file's id (lowercase hex) and the database's creation date
// ("YYYY-MM-DD HH:MM:SS"). Both empty from a driver that cannot tell.
struct FileIdentity {
    std::string fileId;
    std::string created;
};

// A statement prepared once on a connection and run as often as its owner
// likes with new values. It belongs to the connection that prepared it and
// must go before that connection does (SqlConnection sees to it).
class DriverStatement {
public:
    virtual ~DriverStatement() = default;
    // Runs it with `params` as DriverConnection::execute runs a text, and
    // commits it the same way. With `countRows`, the rows the server says it
    // changed; none when not asked for (the count can cost an exchange with
    // the server of its own) or not to be had.
    virtual std::optional<std::int64_t> execute(const std::vector<std::string>& params,
                                                bool countRows) = 0;
};

// What a driver library offers the connection: attachments made with the
// options of the connection definition. The driver library is loaded at
// run time by the name in the driver definition file, and hands out its
// driver through a C entry function of the GetDriverFunction type.
class DriverConnection {
public:
    virtual ~DriverConnection() = default;
    virtual Rows query(const std::string& statement, const std::vector<std::string>& params) = 0;
    virtual void execute(const std::string& statement, const std::vector<std::string>& params) = 0;
    // execute(), and the rows the server says the statement changed; none
    // from a driver that cannot tell.
    virtual std::optional<std::int64_t> executeCounted(const std::string& statement,
                                                       const std::vector<std::string>& params) {
        execute(statement, params);
        return std::nullopt;
    }
    // Prepares `statement` for running again and again. A text that cannot
    // be prepared fails here, as its first run would have, and nothing runs.
    // A driver that prepares nothing hands back a statement that runs the
    // text afresh each time (executeCounted).
    virtual std::unique_ptr<DriverStatement> prepare(const std::string& statement);
    // The statements of one operator action run between these, and may
    // share a transaction in which the server commits each of them as it
    // ends (see FbAttachment::beginProcedure); a driver may ignore them.
    // endProcedure throws a DbError when it could not end that transaction;
    // everything in it is committed all the same.
    virtual void beginProcedure() {}
    virtual void endProcedure() {}
    // Asked of the server once per attachment.
    virtual FileIdentity fileIdentity() { return {}; }
};

inline std::unique_ptr<DriverStatement> DriverConnection::prepare(const std::string& statement) {
    class Unprepared final : public DriverStatement {
    public:
        Unprepared(DriverConnection& connection, std::string text)
            : m_connection(connection), m_text(std::move(text)) {}
        std::optional<std::int64_t> execute(const std::vector<std::string>& params,
                                            bool countRows) override {
            if (countRows) return m_connection.executeCounted(m_text, params);
            m_connection.execute(m_text, params);
            return std::nullopt;
        }

    private:
        DriverConnection& m_connection;
        std::string m_text;
    };
    return std::make_unique<Unprepared>(*this, statement);
}

// Told, on a thread of the client library's, that the process has been
// asked to end. The driver lives in a library of its own with its own copy
// of everything static, so the tool's side of the news is handed over this
// way, as a function of the tool's.
using TerminationListener = void (*)() noexcept;

class Driver {
public:
    virtual ~Driver() = default;
    virtual std::unique_ptr<DriverConnection> connect(const AttachOptions& options) = 0;
    // Called before connect. From then on a SIGTERM or SIGINT that the client
    // library catches is passed on to `listener`, and the library leaves its
    // attachments alone for the tool to end in its own time.
    virtual void watchTermination(TerminationListener listener) = 0;
};

// Returns a new driver working through the client library `vendorLib`, or
// nullptr with the reason written into `error`.
using GetDriverFunction = Driver* (*)(const char* vendorLib, char* error, std::size_t errorSize);

}  // namespace db
