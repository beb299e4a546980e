#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/driver/FbAttachment.h"
#include "db/driver/FbClient.h"
#include "programs/support/FileText.h"
#include "tests/support/Snapshot.h"

namespace test_support {

// A folder under the system's temporary folder, removed with everything in
// it when the test ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

using tool_support::writeFile;

// A database of its own for one test, made through the embedded engine (or
// through the loopback server when given a server folder), with the
// statements of the fixture run in order. Fixture text is UTF-8; it is
// stored as code page 950 bytes, as the shops' databases hold it.
class TestDatabase {
public:
    // `dialect`: the SQL dialect the database is made in.
    explicit TestDatabase(const std::vector<std::string>& fixture = {}, int dialect = 3);
    // A copy of `source`'s file in a folder of its own, attached as the
    // original is: many tests of one shop cost one making of it. The source
    // must be closed (close()), so that its file is whole on disk.
    struct CopyOf {
        const TestDatabase& source;
    };
    explicit TestDatabase(CopyOf copy);
    ~TestDatabase();
    // Ends the test's own attachment (rows(), run() and the snapshot need it).
    void close() { m_admin.reset(); }

    const std::string& path() const { return m_path; }
    const TempDir& dir() const { return m_dir; }

    // The definition files of a connection to this database, beside each
    // other in the test's folder; `extra` lines (each ending in a line break)
    // go first into the Marvosa section, so they win over the defaults.
    std::string writeDefinitions(const std::string& extra = "") const;
    // The tool's own database components, on those definition files.
    std::unique_ptr<db::Database> open(const std::string& extra = "") const;

    // An attachment of the test's own, to set up and check rows behind the
    // tool's back. Values come back as UTF-8 text, NULL as "<null>".
    std::vector<std::vector<std::string>> rows(const std::string& select) const;
    void run(const std::string& statement) const;
    // The vendor columns of every table with a key column K (see Snapshot.h).
    Snapshot vendorSnapshot() const;
    db::FbAttachment& admin() const { return *m_admin; }

private:
    TempDir m_dir;
    std::string m_path;
    std::unique_ptr<db::FbAttachment> m_admin;
};

// An attachment of the test's own as SYSDBA. With a `charset` it speaks as a
// client that names things in that character set (a shop's Chinese table
// names come about that way), so the catalogue holds the names in it.
db::AttachOptions sysdbaOptions(const std::string& database,
                                const std::string& password = "masterkey",
                                const std::optional<std::string>& charset = std::nullopt);
std::unique_ptr<db::FbAttachment> attachAsSysdba(
    const std::string& database, const std::string& password = "masterkey",
    const std::optional<std::string>& charset = std::nullopt);

// "A", "B" -> the two lines joined by "\n", for the definition files.
std::string lines(const std::vector<std::string>& parts);

}  // namespace test_support
