#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace db {

// The one error type of the database layer. what() is exactly the text the
// operator sees in the error box, so it is built once, where the failure is
// understood, and never decorated further up.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& text, std::intptr_t iscCode = 0, std::string sqlState = {},
                     bool connectionLost = false)
        : std::runtime_error(text),
          m_iscCode(iscCode),
          m_sqlState(std::move(sqlState)),
          m_connectionLost(connectionLost) {}

    // First error code of the server's status vector; 0 for failures the
    // tool itself detected.
    std::intptr_t iscCode() const { return m_iscCode; }
    const std::string& sqlState() const { return m_sqlState; }
    // True when the attachment is no use any more (server gone, network cut),
    // so the connection must be dropped and made again on the next use.
    bool connectionLost() const { return m_connectionLost; }

private:
    std::intptr_t m_iscCode;
    std::string m_sqlState;
    bool m_connectionLost;
};

}  // namespace db
