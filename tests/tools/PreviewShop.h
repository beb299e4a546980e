#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/driver/FbAttachment.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"

namespace tools_test {

enum class Engine { Embedded, Server };

// A shop's database made from a fixture, through the embedded engine or
// through the test server the environment names, with the definition files
// and the user's settings that point the tool (and the preview command) at
// it. It keeps no attachment of its own open: the embedded engine lets only
// one process at a time have the file.
class PreviewShop {
public:
    // Why this engine cannot be used here, or nothing.
    static std::optional<std::string> unavailable(Engine engine);

    PreviewShop(Engine engine, const std::vector<std::string>& fixture);
    // On a server of the test's own: `database` as a client names it.
    PreviewShop(std::string database, std::string password,
                const std::vector<std::string>& fixture);
    ~PreviewShop();
    PreviewShop(const PreviewShop&) = delete;
    PreviewShop& operator=(const PreviewShop&) = delete;

    // The database as a client names it.
    const std::string& database() const { return m_database; }
    const std::string& password() const { return m_password; }
    std::unique_ptr<db::FbAttachment> attach() const;
    // Every row of every table, read afresh.
    test_support::Snapshot rows() const;
    // The tool's components on the definition files; `held`: as the preview
    // holds them, in one transaction rolled back at the end.
    std::unique_ptr<db::Database> tool(std::optional<int> heldLockTimeout = std::nullopt) const;
    // The folder the user's settings file is in ($XDG_CONFIG_HOME).
    const std::string& settingsHome() const { return m_home; }
    // The user's state folder ($XDG_STATE_HOME), where the run journal is:
    // not made until a test makes it.
    std::string stateHome() const { return m_dir.file("state"); }
    // Writes the user's settings: the definition files and `extra` lines of [Quorlan].
    void writeSettings(const std::string& quorlanSection = "") const;
    // Writes the connection definition, which says whether the tool's
    // statements wait for rows another transaction holds, and the SQL
    // dialect they are read in.
    void writeConnection(bool waitOnLocks, int dialect = 3) const;

private:
    void make(const std::vector<std::string>& fixture);

    test_support::TempDir m_dir;
    Engine m_engine;
    std::string m_database;
    std::string m_password;
    std::string m_home;
};

}  // namespace tools_test
