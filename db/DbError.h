#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace db {

// The one error type of the database layer. what() is exactly the text the
// operator sees in the error box, so it is built once, where the failure is
// understood, and never decorated further up.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& text, std::intptr_t iscCode = 0, std::string sqlState = {},
                     bool connectionLost = false, std::string uniqueKey = {})
        : std::runtime_error(text),
          m_iscCode(iscCode),
          m_sqlState(std::move(sqlState)),
          m_connectionLost(connectionLost),
          m_uniqueKey(std::move(uniqueKey)) {}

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
    // The server's own words for the failure, first line only; the whole text
    // when the server said nothing.
    std::string serverReason() const {
        static constexpr std::string_view kServer = "SQL Server Error: ";
        std::string_view text = what();
        if (std::size_t at = text.find(kServer); at != std::string_view::npos)
            text.remove_prefix(at + kServer.size());
        return std::string(text.substr(0, text.find('\n')));
    }

private:
    // The server's codes, spelt out: the tool's side has no client headers.
    static constexpr std::intptr_t kDeadlock = 335544336;        // isc_deadlock
    static constexpr std::intptr_t kLockConflict = 335544345;    // isc_lock_conflict
    static constexpr std::intptr_t kUpdateConflict = 335544451;  // isc_update_conflict
    static constexpr std::intptr_t kLockTimeout = 335544510;     // isc_lock_timeout

    std::intptr_t m_iscCode;
    std::string m_sqlState;
    bool m_connectionLost;
    std::string m_uniqueKey;
};

}  // namespace db
