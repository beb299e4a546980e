// Definition files as they turn up at sites: missing, broken, half-edited,
// saved by the wrong editor, naming libraries that are not there. Each
// either gives the set-up failure text the operator knows, or works as the
// Windows profile reader would read it (blanks around names and values
// dropped, the first occurrence of a key winning). Never a crash, never a
// hang.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "db/DbError.h"
#include "db/SqlConnection.h"
#include "tests/support/Figures.h"
#include "tests/support/TestDatabase.h"

using test_support::figures;
using test_support::TempDir;
using test_support::TestDatabase;
using test_support::writeFile;

namespace {

const std::string kWorks = "(no failure)";

std::string failureOf(db::SqlConnection& connection) {
    try {
        connection.query("SELECT 1 FROM RDB$DATABASE", {});
    } catch (const db::DbError& e) {
        return e.what();
    }
    return kWorks;
}

// Reproducible bytes of every value, line breaks and NULs among them.
std::string garbage(std::size_t size, std::uint32_t seed) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes += static_cast<char>(seed >> 24);
    }
    return bytes;
}

const std::string kGoodConnection = "[Marvosa]\nDriverName=Interbase\nDatabase=%DB%\n";
const std::string kGoodDriver =
    "[Interbase]\nLibraryName=libdbxfb.so\nGetDriverFunc=getSQLDriverINTERBASE\n"
    "VendorLib=libfbclient.so.2\n";
const std::string kLong(5000, 'x');

struct FileCase {
    std::string name;
    // %DB% stands for the path of a real database; no text: no file there. A
    // file text of "%NULL%" names the null device instead of a file.
    std::optional<std::string> connections;
    std::optional<std::string> drivers;
    // kWorks: connects and runs a query; "~" in front: a pattern. %FILE%
    // stands for the path of the connection file.
    std::string expected;
    // Where the two files are looked for, below the test's folder. "loop" is a
    // link to itself: a path through it cannot even be checked.
    std::string connectionFile = "c.ini";
    std::string driverFile = "d.ini";
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

std::vector<FileCase> cases() {
    const std::string noDriverName = "Missing DriverName property";
    const std::string noLibrary = "DLL/Shared Library Name not Set";
    const std::string utf16 = [] {
        std::string text = "\xFF\xFE";
        for (char c : kGoodConnection) text += std::string{c, '\0'};
        return text;
    }();
    return {
        // Files, sections, keys and libraries that are not there.
        {"ConnectionFileMissing", std::nullopt, kGoodDriver,
         "Driver/Connection Registry File '%FILE%' not found"},
        {"ConnectionFileCannotBeChecked", std::nullopt, kGoodDriver,
         "Driver/Connection Registry File '%FILE%' not found", "loop/c.ini"},
        {"NoMarvosaSection", "[Other]\nDriverName=Interbase\nDatabase=%DB%\n", kGoodDriver,
         noDriverName},
        {"NoDriverName", "[Marvosa]\nDatabase=%DB%\n", kGoodDriver, noDriverName},
        {"EmptyDriverName", "[Marvosa]\nDriverName=\nDatabase=%DB%\n", kGoodDriver, noDriverName},
        {"DriverFileMissing", kGoodConnection, std::nullopt, noLibrary},
        {"DriverFileCannotBeChecked", kGoodConnection, std::nullopt, noLibrary, "c.ini",
         "loop/d.ini"},
        {"DriverSectionMissing", "[Marvosa]\nDriverName=Firebird\nDatabase=%DB%\n", kGoodDriver,
         noLibrary},
        {"NoLibraryName", kGoodConnection,
         "[Interbase]\nGetDriverFunc=getSQLDriverINTERBASE\nVendorLib=libfbclient.so.2\n",
         noLibrary},
        {"BlankVendorLib", kGoodConnection,
         "[Interbase]\nLibraryName=libdbxfb.so\nGetDriverFunc=getSQLDriverINTERBASE\nVendorLib=  "
         "\n",
         noLibrary},
        {"NoDatabase", "[Marvosa]\nDriverName=Interbase\n", kGoodDriver,
         "Missing Database property"},
        {"BlankDatabase", "[Marvosa]\nDriverName=Interbase\nDatabase=   \n", kGoodDriver,
         "Missing Database property"},
        {"DriverLibraryMissing", kGoodConnection,
         "[Interbase]\nLibraryName=libnosuchdriver.so\nGetDriverFunc=getSQLDriverINTERBASE\n"
         "VendorLib=libfbclient.so.2\n",
         "Unable to Load libnosuchdriver.so"},
        {"EntryFunctionMissing", kGoodConnection,
         "[Interbase]\nLibraryName=libdbxfb.so\nGetDriverFunc=getSQLDriverORACLE\n"
         "VendorLib=libfbclient.so.2\n",
         "Unable to Find Procedure getSQLDriverORACLE"},
        {"ClientLibraryMissing", kGoodConnection,
         "[Interbase]\nLibraryName=libdbxfb.so\nGetDriverFunc=getSQLDriverINTERBASE\n"
         "VendorLib=libnosuchclient.so.2\n",
         "Unable to Load libnosuchclient.so.2"},
        {"ClientLibraryOfAnotherKind", kGoodConnection,
         "[Interbase]\nLibraryName=libdbxfb.so\nGetDriverFunc=getSQLDriverINTERBASE\n"
         "VendorLib=libm.so.6\n",
         "Unable to Load libm.so.6"},
        // Files that hold nothing usable.
        {"EmptyConnectionFile", "", kGoodDriver, noDriverName},
        {"ConnectionFileIsTheNullDevice", "%NULL%", kGoodDriver, noDriverName},
        {"OnlyCommentsAndBlankLines", "\n; [Marvosa]\n;DriverName=Interbase\n  \t\n\n", kGoodDriver,
         noDriverName},
        {"EntriesBeforeTheSection", "DriverName=Interbase\nDatabase=%DB%\n[Marvosa]\n", kGoodDriver,
         noDriverName},
        {"ConnectionBinaryGarbage", garbage(65536, 1), kGoodDriver, noDriverName},
        // Notepad's "Unicode": the tool reads bytes, and says so at set-up.
        {"ConnectionInUtf16", utf16, kGoodDriver, noDriverName},
        {"EmptyDriverFile", kGoodConnection, "", noLibrary},
        {"DriverBinaryGarbage", kGoodConnection, garbage(65536, 2), noLibrary},
        // Empty keys and keys that only look right.
        {"EmptyKeys", "[Marvosa]\n=Interbase\n = \n\t=x\nDatabase=%DB%\n", kGoodDriver,
         noDriverName},
        {"KeyWithABlankInside", "[Marvosa]\nDriver Name=Interbase\nDatabase=%DB%\n", kGoodDriver,
         noDriverName},
        {"KeyWithoutEquals", "[Marvosa]\nDriverName Interbase\nDatabase=%DB%\n", kGoodDriver,
         noDriverName},
        {"InlineCommentIsPartOfTheValue",
         "[Marvosa]\nDriverName=Interbase ; the driver\nDatabase=%DB%\n", kGoodDriver, noLibrary},
        // Odd spacing around names, "=" and values.
        {"BlanksAndTabsAroundEquals",
         "[Marvosa]\n  DriverName \t=\t Interbase  \n\tDatabase   =   %DB%\t\n", kGoodDriver,
         kWorks},
        {"BlanksInsideTheSectionBrackets", "[  Marvosa\t]\nDriverName=Interbase\nDatabase=%DB%\n",
         kGoodDriver, kWorks},
        {"TextAfterTheSectionHeader",
         "[Marvosa] ; the shop's server\nDriverName=Interbase\nDatabase=%DB%\n", kGoodDriver,
         kWorks},
        {"DriverKeysWithOddSpacing", kGoodConnection,
         "[ Interbase ]\n LibraryName = libdbxfb.so \n\tGetDriverFunc\t=\tgetSQLDriverINTERBASE\n"
         "VendorLib =libfbclient.so.2   \n",
         kWorks},
        {"DriverNameWithBlanksAround", "[Marvosa]\nDriverName=   Interbase   \nDatabase=%DB%\n",
         kGoodDriver, kWorks},
        // A byte-order mark in front of either file.
        {"ConnectionWithByteOrderMark", "\xEF\xBB\xBF" + kGoodConnection, kGoodDriver, kWorks},
        {"DriverWithByteOrderMark", kGoodConnection, "\xEF\xBB\xBF" + kGoodDriver, kWorks},
        // Duplicates: the first occurrence wins, even when it is the wrong one.
        {"DuplicateDatabaseFirstWins",
         "[Marvosa]\nDriverName=Interbase\nDatabase=%DB%\nDatabase=/nonexistent/other.fdb\n",
         kGoodDriver, kWorks},
        {"DuplicateDatabaseFirstWinsWhenWrong",
         "[Marvosa]\nDriverName=Interbase\nDATABASE=/nonexistent/other.fdb\nDatabase=%DB%\n",
         kGoodDriver,
         "Unable to connect to the database\nSQL Server Error: I/O error during \"open\" "
         "operation for file \"/nonexistent/other.fdb\"\nError while trying to open file\nNo "
         "such file or directory"},
        {"FirstDriverNameEmpty", "[Marvosa]\nDriverName=\nDriverName=Interbase\nDatabase=%DB%\n",
         kGoodDriver, noDriverName},
        {"RepeatedSectionKeepsTheFirstValue",
         "[Marvosa]\nDriverName=Interbase\n[Other]\nDatabase=/nonexistent/o.fdb\n[MARVOSA]\n"
         "DriverName=Oracle\nDatabase=%DB%\n",
         kGoodDriver, kWorks},
        {"DuplicateLibraryNameFirstWins", kGoodConnection,
         "[Interbase]\nLibraryName=libnosuchdriver.so\nLibraryName=libdbxfb.so\n"
         "GetDriverFunc=getSQLDriverINTERBASE\nVendorLib=libfbclient.so.2\n",
         "Unable to Load libnosuchdriver.so"},
        // Garbage around a good section.
        {"GarbageBeforeTheSection", garbage(4096, 3) + "\n" + kGoodConnection, kGoodDriver, kWorks},
        {"GarbageAfterTheEntries", kGoodConnection + garbage(4096, 4), kGoodDriver, kWorks},
        // Very long lines and values.
        {"MegabyteCommentLine",
         "[Marvosa]\n;" + std::string(1 << 20, 'c') + "\n" +
             "DriverName=Interbase\nDatabase=%DB%\n",
         kGoodDriver, kWorks},
        {"MegabyteUnusedValue",
         "[Marvosa]\nBlobSize=" + std::string(1 << 20, '9') + "\n" +
             "DriverName=Interbase\nDatabase=%DB%\n",
         kGoodDriver, kWorks},
        {"VeryLongDriverName", "[Marvosa]\nDriverName=" + kLong + "\nDatabase=%DB%\n", kGoodDriver,
         noLibrary},
        {"VeryLongDatabase", "[Marvosa]\nDriverName=Interbase\nDatabase=/" + kLong + "\n",
         kGoodDriver,
         // The client library cuts a message line at the driver's buffer, marking the cut.
         "~Unable to connect to the database\nSQL Server Error: I/O error during \"open\" "
         "operation for file \"/x+\\.\\.\\.\nError while trying to open file\nFile name too "
         "long"},
        {"VeryLongUserName",
         "[Marvosa]\nDriverName=Interbase\nDatabase=%DB%\nUser_Name=" + kLong + "\n", kGoodDriver,
         "The User_Name of the connection definition is too long"},
        {"VeryLongPassword",
         "[Marvosa]\nDriverName=Interbase\nDatabase=%DB%\nPassword=" + kLong + "\n", kGoodDriver,
         "The Password of the connection definition is too long"},
        {"VeryLongRoleName",
         "[Marvosa]\nDriverName=Interbase\nDatabase=%DB%\nRoleName=" + kLong + "\n", kGoodDriver,
         "The RoleName of the connection definition is too long"},
        {"VeryLongServerCharSet",
         "[Marvosa]\nDriverName=Interbase\nDatabase=%DB%\nServerCharSet=" + kLong + "\n",
         kGoodDriver, "The ServerCharSet of the connection definition is too long"},
        {"VeryLongSqlDialect",
         "[Marvosa]\nDriverName=Interbase\nDatabase=%DB%\nSQLDialect=" + std::string(300, '3') +
             "\n",
         kGoodDriver, kWorks},
        {"VeryLongLibraryName", kGoodConnection,
         "[Interbase]\nLibraryName=" + kLong +
             ".so\nGetDriverFunc=getSQLDriverINTERBASE\nVendorLib=libfbclient.so.2\n",
         "Unable to Load " + kLong + ".so"},
        {"VeryLongGetDriverFunc", kGoodConnection,
         "[Interbase]\nLibraryName=libdbxfb.so\nGetDriverFunc=" + kLong +
             "\nVendorLib=libfbclient.so.2\n",
         "Unable to Find Procedure " + kLong},
        {"LongVendorLib", kGoodConnection,
         "[Interbase]\nLibraryName=libdbxfb.so\nGetDriverFunc=getSQLDriverINTERBASE\n"
         "VendorLib=" +
             std::string(300, 'v') + ".so\n",
         "Unable to Load " + std::string(300, 'v') + ".so"},
    };
}

class Configuration : public testing::TestWithParam<FileCase> {};

TEST_P(Configuration, GivesTheSetUpTextOrWorks) {
    const FileCase& c = GetParam();
    TestDatabase database;
    const TempDir& dir = database.dir();
    std::filesystem::create_symlink("loop", dir.file("loop"));
    auto place = [&](const std::optional<std::string>& text, const std::string& name) {
        if (text == "%NULL%") return std::string("/dev/null");
        if (text) {
            std::string filled = *text;
            for (std::size_t at; (at = filled.find("%DB%")) != std::string::npos;) {
                filled.replace(at, 4, database.path());
            }
            writeFile(dir.file(name), filled);
        }
        return dir.file(name);
    };
    const std::string connections = place(c.connections, c.connectionFile);
    const std::string drivers = place(c.drivers, c.driverFile);
    db::SqlConnection connection(connections, [drivers] { return drivers; });
    ++figures().badInputsTried;

    std::string expected = c.expected;
    if (const std::size_t at = expected.find("%FILE%"); at != std::string::npos) {
        expected.replace(at, 6, connections);
    }
    if (expected.front() == '~') {
        EXPECT_THAT(failureOf(connection), testing::MatchesRegex(expected.substr(1)));
    } else {
        EXPECT_EQ(failureOf(connection), expected);
    }
    EXPECT_EQ(connection.connected(), c.expected == kWorks);
}

INSTANTIATE_TEST_SUITE_P(Cases, Configuration, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<FileCase>& p) { return p.param.name; });

// A folder named as a definition file reads as empty, so the set-up texts
// come as for a missing file, not the library's read error.
TEST(ConfigurationNotAFile, FolderReadsAsEmpty) {
    TestDatabase database;
    const std::string folder = database.dir().path();
    const std::string connections = database.dir().file("c.ini");
    const std::string drivers = database.dir().file("d.ini");
    writeFile(connections, "[Marvosa]\nDriverName=Interbase\nDatabase=" + database.path() + "\n");
    writeFile(drivers, kGoodDriver);
    figures().badInputsTried += 2;

    db::SqlConnection folderForConnections(folder, [drivers] { return drivers; });
    EXPECT_EQ(failureOf(folderForConnections), "Missing DriverName property");
    db::SqlConnection folderForDrivers(connections, [folder] { return folder; });
    EXPECT_EQ(failureOf(folderForDrivers), "DLL/Shared Library Name not Set");
}

// A named pipe (or a device such as /dev/zero) as a definition file must
// not be read like a file: with nobody writing to the pipe the open would
// never return, and /dev/zero would be read until memory runs out.
TEST(ConfigurationNotAFile, NamedPipeReadsAsEmptyInsteadOfHanging) {
    TestDatabase database;
    const std::string pipe = database.dir().file("c.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string drivers = database.dir().file("d.ini");
    writeFile(drivers, kGoodDriver);
    ++figures().badInputsTried;

    struct Outcome {
        std::atomic<bool> done{false};
        std::string text;
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread([outcome, pipe, drivers] {
        db::SqlConnection connection(pipe, [drivers] { return drivers; });
        outcome->text = failureOf(connection);
        outcome->done = true;
    }).detach();
    for (int i = 0; i < 50 && !outcome->done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const bool hung = !outcome->done;
    if (hung) {
        // Let the reader go: a writer that comes and goes ends its wait.
        int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        for (int i = 0; i < 50 && !outcome->done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_FALSE(hung) << "reading the definition file waited for a writer";
    if (outcome->done) {
        EXPECT_EQ(outcome->text, "Missing DriverName property");
    }
}

}  // namespace
