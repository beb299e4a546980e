#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>

#include "db/SqlConnection.h"
#include "db/driver/FbDatabaseFile.h"
#include "tests/support/TestDatabase.h"

using test_support::attachAsSysdba;
using test_support::TempDir;
using test_support::TestDatabase;
using testing::MatchesRegex;

namespace fs = std::filesystem;

namespace {

struct ServerCase {
    const char* database;
    const char* server;
};

TEST(DatabaseIdentity, ServerIsTheHostOfTheDefinitionsDatabase) {
    for (const ServerCase& c : {
             ServerCase{"localhost:/data/POS.FDB", "localhost"},
             ServerCase{"localhost/3051:/data/POS.FDB", "localhost/3051"},
             ServerCase{"shop-7/gds_db:D:\\pos\\POS.FDB", "shop-7/gds_db"},
             ServerCase{"10.0.0.5:C:\\pos\\POS.FDB", "10.0.0.5"},
             ServerCase{"[::1]/3050:/data/POS.FDB", "[::1]/3050"},
             ServerCase{"server:posalias", "server"},
             // This machine's engine: no host.
             ServerCase{"/data/POS.FDB", ""},
             ServerCase{"C:\\pos\\POS.FDB", ""},
             ServerCase{"c:/pos/POS.FDB", ""},
             ServerCase{"/data/old:new.fdb", ""},
             ServerCase{"posalias", ""},
         }) {
        EXPECT_EQ(db::definitionServer(c.database), c.server) << c.database;
    }
}

std::string localDate(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    std::ostringstream text;
    text << std::put_time(&tm, "%Y-%m-%d");
    return text.str();
}

// Made just now: the creation date is today's, to the second. The file id
// is the server's hex text as sent, not written out once more: from
// Firebird 3 on Linux, 32 digits (the file's device and inode).
void expectFreshlyMade(const db::FileIdentity& identity, std::time_t before) {
    EXPECT_THAT(identity.fileId, MatchesRegex("[0-9a-f]{32}"));
    EXPECT_THAT(identity.created,
                MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
    const std::string day = identity.created.substr(0, 10);
    EXPECT_TRUE(day == localDate(before) || day == localDate(std::time(nullptr))) << day;
}

struct NameCase {
    const char* name;
    // Given the first database's file, with nothing attached to it: the
    // database a second attachment reaches (made, linked, copied or put back
    // here).
    std::function<std::string(const std::string& original, const TempDir& dir)> second;
    bool sameFile;
};

// The same file answers the same however it is reached; another file, even
// a copy, answers otherwise. Through the embedded engine, on files of the test's own.
TEST(DatabaseIdentity, TheSameFileWhateverItsNameAndNeverAnother) {
    const db::FbClient& client = db::FbClient::load();
    const NameCase cases[] = {
        {"the same path", [](const std::string& original, const TempDir&) { return original; },
         true},
        {"a link to the file",
         [](const std::string& original, const TempDir& dir) {
             fs::create_symlink(original, dir.file("link.fdb"));
             return dir.file("link.fdb");
         },
         true},
        {"a link to its folder, and /./",
         [](const std::string& original, const TempDir& dir) {
             fs::create_directory_symlink(fs::path(original).parent_path(), dir.file("folder"));
             return dir.file("folder") + "/./" + fs::path(original).filename().string();
         },
         true},
        {"the file put back in place from an earlier copy",
         [](const std::string& original, const TempDir& dir) {
             const std::string copy = dir.file("copy.fdb");
             fs::copy_file(original, copy);
             attachAsSysdba(original)->executeImmediate("CREATE TABLE LATER (ID INTEGER)");
             // Written over, as cp does: the file stays, its content goes back.
             fs::copy_file(copy, original, fs::copy_options::overwrite_existing);
             EXPECT_TRUE(attachAsSysdba(original)
                             ->query("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = "
                                     "'LATER'")
                             .data.empty());
             return original;
         },
         true},
        {"a copy elsewhere",
         [](const std::string& original, const TempDir& dir) {
             fs::copy_file(original, dir.file("copy.fdb"));
             return dir.file("copy.fdb");
         },
         false},
        {"another database",
         [](const std::string&, const TempDir& dir) {
             db::createDatabase(db::FbClient::load(), dir.file("other.fdb"), "SYSDBA", "masterkey");
             return dir.file("other.fdb");
         },
         false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string original = dir.file("data/POS.FDB");
        fs::create_directory(dir.file("data"));
        const std::time_t before = std::time(nullptr);
        db::createDatabase(client, original, "SYSDBA", "masterkey");
        // Asked of an attachment that opened the file as made: the one that
        // made it answers a clock reading of its own, which now and then
        // falls in another second than the one the file's header keeps.
        const db::FileIdentity first = attachAsSysdba(original)->fileIdentity();
        expectFreshlyMade(first, before);

        const db::FileIdentity second = attachAsSysdba(c.second(original, dir))->fileIdentity();
        if (c.sameFile) {
            EXPECT_EQ(second.fileId, first.fileId);
            EXPECT_EQ(second.created, first.created);
        } else {
            EXPECT_NE(second.fileId, first.fileId);
        }
    }
}

// Through the tool's own components: the connection opens for it, and the
// definition's Database comes back as written, with no server for this
// machine's engine.
TEST(DatabaseIdentity, TheToolsConnectionOpensForItAndNamesTheDefinition) {
    TestDatabase database;
    auto tool = database.open();
    ASSERT_FALSE(tool->SQLConnection1->connected());
    const db::DatabaseIdentity identity = tool->databaseIdentity();
    EXPECT_TRUE(tool->SQLConnection1->connected());
    // Not the test's own attachment: that one made the file (see above).
    const db::FileIdentity file = attachAsSysdba(database.path())->fileIdentity();
    EXPECT_EQ(identity.fileId, file.fileId);
    EXPECT_EQ(identity.created, file.created);
    EXPECT_EQ(identity.server, "");
    EXPECT_EQ(identity.name, database.path());
}

}  // namespace
