/*
 * Creates real database files in a temporary folder and drops them again, checking both the
 * server's answers and the file on disk. The drop takes over an attachment to the database rather
 * than a path alone. The second test reuses one path throughout, so each of its steps depends on
 * what the step before left there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/DbError.h"
#include "db/driver/FbDatabaseFile.h"
#include "tests/support/TestDatabase.h"

using test_support::attachAsSysdba;
using test_support::TempDir;
using testing::StartsWith;

namespace {

// The new database has the dialect and page size asked for, is usable on the
// attachment its creation leaves, and is gone, file and all, once dropped.
TEST(FbDatabaseFile, CreatesAsAskedAndDropsTheFile) {
    TempDir dir;
    const db::FbClient& client = db::FbClient::load();
    for (const int dialect : {1, 3}) {
        // The dialect is part of the name, d1.fdb and then d3.fdb, so the second round doesn't
        // depend on the first one's drop.
        const std::string path = dir.file("d" + std::to_string(dialect) + ".fdb");
        auto created = db::createDatabase(client, path, "SYSDBA", "masterkey", 4096, dialect);
        created->executeImmediate("CREATE TABLE T (ID INTEGER)");
        created->execute("INSERT INTO T VALUES (?)", {"7"});
        EXPECT_EQ(created->query("SELECT MON$SQL_DIALECT, MON$PAGE_SIZE FROM MON$DATABASE").data,
                  (std::vector<std::vector<std::optional<std::string>>>{
                      {std::to_string(dialect), "4096"}}));
        EXPECT_EQ(created->query("SELECT ID FROM T").data.at(0).at(0), "7");
        db::dropDatabase(client, std::move(created));
        EXPECT_FALSE(std::filesystem::exists(path)) << dialect;
    }
}

// Neither replaces nor removes what it must not: a file already there stays,
// and a database another attachment uses stays until that one has gone.
TEST(FbDatabaseFile, RefusesAnExistingFileAndADatabaseInUse) {
    TempDir dir;
    const db::FbClient& client = db::FbClient::load();
    const std::string path = dir.file("d.fdb");
    // A create and drop that succeed here show the path itself is usable, so the refusal below
    // comes from the file written next.
    db::dropDatabase(client, db::createDatabase(client, path, "SYSDBA", "masterkey"));
    test_support::writeFile(path, "not a database");
    EXPECT_THROW(
        {
            try {
                db::createDatabase(client, path, "SYSDBA", "masterkey");
            } catch (const db::DbError& e) {
                EXPECT_THAT(e.what(), StartsWith("Unable to create the database\n"));
                // Rethrown so that EXPECT_THROW still sees the DbError after its text has been
                // checked.
                throw;
            }
        },
        db::DbError);
    std::filesystem::remove(path);

    // The returned attachment is a temporary that ends with this statement, which leaves user as
    // the one holding the database below.
    db::createDatabase(client, path, "SYSDBA", "masterkey")
        ->executeImmediate("CREATE TABLE T (ID INTEGER)");
    {
        auto user = attachAsSysdba(path);
        EXPECT_THROW(
            {
                try {
                    db::dropDatabase(client, attachAsSysdba(path));
                } catch (const db::DbError& e) {
                    EXPECT_THAT(e.what(), StartsWith("Unable to drop the database\n"));
                    throw;
                }
            },
            db::DbError);
        EXPECT_TRUE(std::filesystem::exists(path));
        // The refused drop must leave the other attachment working, not just the file in place.
        EXPECT_EQ(user->query("SELECT COUNT(*) FROM T").data.at(0).at(0), "0");
    }
    db::dropDatabase(client, attachAsSysdba(path));
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
