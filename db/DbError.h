#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// The one error type of the database layer. what() is exactly the text the
// operator sees in the error box, so it is built once, where the failure is
// understood, and never decorated further up.
class DbError : public std::runtime_error {
public:
    // One line of the server's message, and the status code it says.
    struct ServerLine {
        std::intptr_t code = 0;  // 0: a line the server gave without a code
        std::string text;
        bool operator==(const ServerLine&) const = default;
    };

    explicit DbError(const std::string& text, std::intptr_t iscCode = 0, std::string sqlState = {},
                     bool connectionLost = false, std::string uniqueKey = {})
        : std::runtime_error(text),
          m_iscCode(iscCode),
          m_sqlState(std::move(sqlState)),
          m_connectionLost(connectionLost),
          m_uniqueKey(std::move(uniqueKey)) {}

    // A failure the server reported: what() is `description`, then, when the
    // server said something, a line break, "SQL Server Error: " and its lines.
    DbError(const std::string& description, std::vector<ServerLine> serverLines,
            std::intptr_t iscCode, std::string sqlState = {}, bool connectionLost = false,
            std::string uniqueKey = {})
        : DbError(withServerText(description, serverLines), iscCode, std::move(sqlState),
                  connectionLost, std::move(uniqueKey)) {
        m_serverLines = std::move(serverLines);
    }

    // First error code of the server's status vector; 0 for failures the
    // tool itself detected.
    std::intptr_t iscCode() const { return m_iscCode; }
    const std::string& sqlState() const { return m_sqlState; }
    // True when the attachment is no use any more (server gone, network cut),
    // so the connection must be dropped and made again on the next use.
    bool connectionLost() const { return m_connectionLost; }
    // The primary or unique key whose value the statement would have
    // duplicated; empty for any other failure. An operator finishing a merge
    // by hand needs to know which key the two vendors' rows share.
    const std::string& uniqueKey() const { return m_uniqueKey; }
    // True when the statement met rows another transaction had changed and
    // not committed: it gave up waiting for them (the server reports a lock
    // timeout as a deadlock with an update conflict), or they were committed
    // while it waited.
    bool lockConflict() const {
        return m_iscCode == kDeadlock || m_iscCode == kLockConflict ||
               m_iscCode == kUpdateConflict || m_iscCode == kLockTimeout;
    }
    const std::vector<ServerLine>& serverLines() const { return m_serverLines; }
    // The statement whose prepare, execution or fetch failed, for the
    // developer reading a log or a debugger; never part of what(), which the
    // operator reads. Empty for a failure of no statement of the tool's.
    const std::string& statementText() const { return m_statementText; }
    void setStatementText(std::string text) { m_statementText = std::move(text); }
    // The connection was lost in the very exchange that commits the
    // statement (its own, in a transaction the server commits after each
    // statement, or its transaction's commit): the server may have committed
    // it or not, and nothing on this side can tell which. Never to be
    // reported as done, nor as not done.
    bool outcomeUnknown() const { return m_outcomeUnknown; }
    void setOutcomeUnknown() { m_outcomeUnknown = true; }
    // The line of the server's message that says what went wrong, for a
    // report with one line a failure. The message often opens with a
    // generic line ("Dynamic SQL Error", "deadlock") that an operator can
    // do nothing with: the first line whose code is not one of those is
    // chosen, the first line when all are. The first line of what() when
    // the server said nothing.
    std::string serverReason() const {
        for (const ServerLine& line : m_serverLines) {
            if (!isGeneric(line.code)) return line.text;
        }
        if (!m_serverLines.empty()) return m_serverLines.front().text;
        const std::string_view text = what();
        return std::string(text.substr(0, text.find('\n')));
    }

private:
    // The server's codes, spelt out: the tool's side has no client headers.
    static constexpr std::intptr_t kDeadlock = 335544336;        // isc_deadlock
    static constexpr std::intptr_t kLockConflict = 335544345;    // isc_lock_conflict
    static constexpr std::intptr_t kSqlError = 335544436;        // isc_sqlerr
    static constexpr std::intptr_t kUpdateConflict = 335544451;  // isc_update_conflict
    static constexpr std::intptr_t kLockTimeout = 335544510;     // isc_lock_timeout
    static constexpr std::intptr_t kDsqlError = 335544569;       // isc_dsql_error

    static bool isGeneric(std::intptr_t code) {
        return code == kDsqlError || code == kSqlError || code == kDeadlock;
    }
    static std::string withServerText(const std::string& description,
                                      const std::vector<ServerLine>& lines) {
        std::string text = description;
        for (std::size_t i = 0; i < lines.size(); ++i)
            text += (i == 0 ? "\nSQL Server Error: " : "\n") + lines[i].text;
        return text;
    }

    std::vector<ServerLine> m_serverLines;

    std::intptr_t m_iscCode;
    std::string m_sqlState;
    bool m_connectionLost;
    std::string m_uniqueKey;
    std::string m_statementText;
    bool m_outcomeUnknown = false;
};

// The set-up failure for a library that cannot be loaded or lacks an entry
// point: the driver library and the client library alike.
inline std::string unableToLoad(const std::string& library) { return "Unable to Load " + library; }

}  // namespace db
