#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/Database.h"
#include "tests/support/PrivateServer.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/stand_in/RecordingForm.h"

namespace reliability_test {

// A shop on a server of the test's own: five tables before PROVIDER in the
// catalogue's order, each with a row of vendor A (renamed to Z by the
// tests) and one of vendor B; `extra` statements run after those.
class ServerShop {
public:
    explicit ServerShop(const std::vector<std::string>& extra = {});

    test_support::PrivateServer& server() { return *m_server; }
    // The database as a client names it ("localhost/<port>:<file>").
    const std::string& path() const { return m_path; }
    // A fresh attachment of the test's own for looking at every row.
    test_support::Snapshot rows();
    // Definition files naming the server's database, in the shop's folder;
    // returns the connection file's path (the driver file is beside it).
    std::string writeDefinitions();
    std::string driverFile() const { return m_dir.file("dbxdrivers.ini"); }
    // The tool's own components on those files.
    std::unique_ptr<db::Database> tool();

private:
    std::unique_ptr<test_support::PrivateServer> m_server;
    std::string m_path;
    test_support::TempDir m_dir;
};

// What the error box shows when the server is gone: the driver's own line
// for the step that failed, then the client library's network message.
inline constexpr const char* kLostServerText =
    "Unable to (start a transaction|prepare the statement|execute the statement)\n"
    "SQL Server Error: Error (reading data from|writing data to) the connection\\.(\n.*)?";
// And when there is no server to connect to.
inline constexpr const char* kServerUnreachableText =
    "Unable to connect to the database\nSQL Server Error: Unable to complete network request to "
    "host \"localhost\".\nFailed to establish a connection.";

// The vendor's rows once renamed to Z, table by table.
test_support::Snapshot renamedToZ(std::initializer_list<const char*> tables);

// A gauge that does something to the world when it reaches a value: the
// passes move it on before each table's statements.
class TrippingGauge : public stand_in::RecordingGauge {
public:
    TrippingGauge(int at, std::function<void()> trip) : m_at(at), m_trip(std::move(trip)) {}
    void SetValue(int value) override {
        RecordingGauge::SetValue(value);
        if (Value() == m_at && m_trip) std::exchange(m_trip, nullptr)();
    }

private:
    int m_at;
    std::function<void()> m_trip;
};

}  // namespace reliability_test
