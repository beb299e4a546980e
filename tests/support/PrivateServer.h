#pragma once

#include <optional>
#include <string>

#include "tests/support/TestDatabase.h"

namespace test_support {

// A Firebird server of the test's own on a free loopback port, run by
// tools/fbserver.sh as a private instance (own configuration, security
// database and lock folder), so that a test may kill and restart it while
// other tests go on using the shared server. It is stopped when this object
// goes, and by the script's watcher if the test process dies first.
class PrivateServer {
public:
    // Why no server can be started here (not root, no server installed), or
    // nothing when one can.
    static std::optional<std::string> unavailable();

    // Starts it; throws std::runtime_error with the script's output.
    PrivateServer();
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // As a crash would end it: SIGKILL, and back when the process is gone.
    void kill();
    // Started again, same port and password.
    void resume();

    int port() const { return m_port; }
    const std::string& password() const { return m_password; }
    // "localhost/<port>:<folder>/<name>", for a database in the server's folder.
    std::string database(const std::string& name) const;

private:
    std::string script(const std::string& command) const;

    test_support::TempDir m_state;
    int m_port = 0;
    std::string m_password;
    std::string m_folder;
    bool m_running = false;
};

}  // namespace test_support
