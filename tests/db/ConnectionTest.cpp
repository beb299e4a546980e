#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "db/DbError.h"
#include "db/SharedLibrary.h"
#include "db/SqlConnection.h"
#include "db/UserSettings.h"
#include "programs/support/FileText.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestDatabase.h"

using test_support::TempDir;
using test_support::TestDatabase;
using test_support::writeFile;

namespace {

// The query is only a means to make the connection open. Just DbError is caught, so another kind
// of exception still fails the test, and the returned marker cannot be mistaken for an error text.
std::string failureOf(db::SqlConnection& connection) {
    try {
        connection.query("SELECT 1 FROM RDB$DATABASE", {});
    } catch (const db::DbError& e) {
        return e.what();
    }
    return "(no failure)";
}

// A failed attempt must leave the object usable: the same connection is asked again after the
// files are written, and this time it opens.
TEST(Connection, ConnectsOnceTheMissingFileIsInPlaceAndStaysOpen) {
    TestDatabase database;
    std::string connections = database.dir().file("dbxconnections.ini");
    std::string drivers = database.dir().file("dbxdrivers.ini");
    // The driver file is given as a function, not a path, so it can be asked for at connect time.
    // The lambda keeps its own copy of the string.
    db::SqlConnection connection(connections, [drivers] { return drivers; });

    EXPECT_NE(failureOf(connection).find("not found"), std::string::npos);
    EXPECT_FALSE(connection.connected());

    database.writeDefinitions();
    EXPECT_EQ(connection.query("SELECT 1 FROM RDB$DATABASE", {}).data.size(), 1u);
    EXPECT_TRUE(connection.connected());

    // Stay connected: taking the file away now changes nothing.
    std::remove(connections.c_str());
    EXPECT_EQ(connection.query("SELECT 2 FROM RDB$DATABASE", {}).data.size(), 1u);
}

struct FlagCase {
    const char* value;
    bool yes;
};

// The trimmed, upper-cased value must equal TRUE as a whole. Blanks and tabs at the ends are
// dropped, but "TR UE" keeps its inner blank and counts as no.
TEST(Connection, YesOnlyForTrueAfterTrimAndUpperCase) {
    for (FlagCase c : {FlagCase{"True", true}, FlagCase{"TRUE", true}, FlagCase{" true\t", true},
                       FlagCase{"False", false}, FlagCase{"Yes", false}, FlagCase{"1", false},
                       FlagCase{"T", false}, FlagCase{"", false}, FlagCase{"TRUE1", false},
                       FlagCase{"TR UE", false}}) {
        EXPECT_EQ(db::definitionFlag(c.value), c.yes) << '[' << c.value << ']';
    }
}

// A name that is not recognised falls back to ReadCommitted instead of raising an error.
// "Repeatable Read" shows this: its inner blank is kept, so it does not match "repeatableread".
TEST(Connection, IsolationNamesComparedWholeAfterLowerCasing) {
    struct Case {
        const char* value;
        db::Isolation isolation;
    };
    for (Case c :
         {Case{"ReadCommited", db::Isolation::ReadCommitted},
          Case{"RepeatableRead", db::Isolation::RepeatableRead},
          Case{"REPEATABLEREAD", db::Isolation::RepeatableRead},
          Case{"DirtyRead", db::Isolation::DirtyRead},
          Case{"Repeatable Read", db::Isolation::ReadCommitted},
          Case{"Snapshot", db::Isolation::ReadCommitted}, Case{"", db::Isolation::ReadCommitted}}) {
        EXPECT_EQ(db::definitionIsolation(c.value), c.isolation) << '[' << c.value << ']';
    }
}

// CHAR(6) stores "ab" with four blanks after it, and they come back unless the flag says yes. The
// flag follows the same rule as above, so " true " trims and "Yes" does not.
TEST(Connection, TrimCharDecidesWhetherFixedWidthTextKeepsItsPadding) {
    TestDatabase database({"CREATE TABLE T (C CHAR(6))", "INSERT INTO T VALUES ('ab')"});
    struct Case {
        const char* line;
        const char* expected;
    };
    for (Case c :
         {Case{"", "ab    "}, Case{"Trim Char=False\n", "ab    "}, Case{"Trim Char=True\n", "ab"},
          Case{"Trim Char= true \n", "ab"}, Case{"Trim Char=Yes\n", "ab    "}}) {
        // Opened anew for each case, since the line under test is part of the connection's
        // definition.
        auto tool = database.open(c.line);
        EXPECT_EQ(tool->OpenResultSet("SELECT C FROM T").fieldAsText(0), c.expected) << c.line;
    }
}

// The per-user settings stand in for the registry values naming the files.
class ConnectionDefinitionLocation : public testing::Test {
protected:
    // The last argument, 1, replaces a value already set, so the user's own settings are not read.
    // The quorlan folder is created too, because the tests write the settings file into it.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", m_home.path().c_str(), 1);
        std::filesystem::create_directories(m_home.path() + "/quorlan");
    }
    void settings(const std::string& text) { writeFile(db::user_settings::path(), text); }
    TempDir m_home;
};

TEST_F(ConnectionDefinitionLocation, TheSettingNamesTheFileAnEmptyOneCountsAsAbsent) {
    EXPECT_EQ(db::user_settings::path(), m_home.path() + "/quorlan/quorlan.ini");
    const db::user_settings::DefinitionFolders folders = db::user_settings::definitionFolders();
    EXPECT_EQ(folders.besideTool, db::executableFolder());
    // The expected paths come from the lookup itself with no setting. Whether the executable's
    // folder or the system folder holds such a file depends on the machine, so fixed paths could
    // fail elsewhere.
    const std::string unsetConnections =
        db::user_settings::locateDefinitionFile(std::nullopt, "dbxconnections.ini", folders);
    const std::string unsetDrivers =
        db::user_settings::locateDefinitionFile(std::nullopt, "dbxdrivers.ini", folders);
    EXPECT_EQ(db::user_settings::connectionDefinitionFile(), unsetConnections);
    EXPECT_EQ(db::user_settings::driverDefinitionFile(), unsetDrivers);

    // The keys are there but have no value, which must give the same paths as no settings file.
    settings("[DBExpress]\nConnection Registry File=\nDriver Registry File=\n");
    EXPECT_EQ(db::user_settings::connectionDefinitionFile(), unsetConnections);
    EXPECT_EQ(db::user_settings::driverDefinitionFile(), unsetDrivers);

    // Section and key names in another case are still found, and the paths come back as written,
    // though neither file need exist.
    settings(
        "[dbexpress]\nconnection registry file=/etc/pos/conn.ini\nDriver Registry "
        "File=/etc/pos/drv.ini\n");
    EXPECT_EQ(db::user_settings::connectionDefinitionFile(), "/etc/pos/conn.ini");
    EXPECT_EQ(db::user_settings::driverDefinitionFile(), "/etc/pos/drv.ini");
}

// The settings file is the account's wherever the session left HOME unset or empty (env -i, a
// service): never /.config at the top of the file system, where root would make it for everyone.
TEST(UserSettingsFile, LivesWhereTheConfigFolderSaysElseInTheAccountsHome) {
    const passwd* account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    const std::string accountHome = account->pw_dir;
    struct Case {
        const char* xdg;   // nullptr: unset
        const char* home;  // nullptr: unset
        std::string expected;
    };
    const Case cases[] = {
        {"/srv/config", "/home/op", "/srv/config/quorlan/quorlan.ini"},
        {"relative/config", "/home/op", "/home/op/.config/quorlan/quorlan.ini"},
        {nullptr, "/home/op", "/home/op/.config/quorlan/quorlan.ini"},
        {nullptr, nullptr, accountHome + "/.config/quorlan/quorlan.ini"},
        {"", "", accountHome + "/.config/quorlan/quorlan.ini"},
    };
    {
        test_support::ScopedEnvironment environment({"XDG_CONFIG_HOME", "HOME"});
        const auto set = &test_support::ScopedEnvironment::set;
        for (const Case& c : cases) {
            set("XDG_CONFIG_HOME", c.xdg);
            set("HOME", c.home);
            EXPECT_EQ(db::user_settings::path(), c.expected)
                << "XDG_CONFIG_HOME " << (c.xdg ? c.xdg : "unset") << ", HOME "
                << (c.home ? c.home : "unset");
        }
    }
}

// Where a definition file is found, and what the missing-file error names,
// for each combination of the setting and the two folders holding the file.
struct LookupCase {
    const char* name;
    // nullptr: no setting; "%NAMED%": a file of the test's own, elsewhere.
    const char* setting;
    // Says whether the named file is created; the setting can point to it either way.
    bool namedExists;
    bool besideTool;  // the folder beside the executable holds the file
    bool system;      // the system-wide folder holds it
    // "named", "besideTool" or "system"
    const char* found;
    // The besideTool folder is reached through a link to itself: it cannot
    // even be checked.
    bool besideToolUncheckable = false;
};

// GoogleTest finds this by argument lookup and prints the case's name in failures instead of the
// bytes of the struct.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class ConnectionDefinitionLookup : public testing::TestWithParam<LookupCase> {};

// Builds the places under a temporary folder, runs the lookup, then opens a connection on the
// result to see whether the file was found there.
TEST_P(ConnectionDefinitionLookup, FindsTheFirstPlaceHoldingTheFileAndNamesItWhenMissing) {
    const LookupCase& c = GetParam();
    TempDir dir;
    std::filesystem::create_directories(dir.file("named"));
    std::filesystem::create_directories(dir.file("beside"));
    std::filesystem::create_directories(dir.file("etc"));
    // A link whose target is its own name. Resolving a path through it gives an error rather than
    // a plain "not there", and the lookup must go on to the system folder instead of failing.
    std::filesystem::create_symlink("loop", dir.file("loop"));
    const std::string connections = "[Marvosa]\n";
    if (c.namedExists) writeFile(dir.file("named/c.ini"), connections);
    if (c.besideTool) writeFile(dir.file("beside/dbxconnections.ini"), connections);
    if (c.system) writeFile(dir.file("etc/dbxconnections.ini"), connections);
    db::user_settings::DefinitionFolders folders{
        dir.file(c.besideToolUncheckable ? "loop/beside" : "beside"), dir.file("etc")};
    std::optional<std::string> setting;
    if (c.setting != nullptr) {
        // An empty setting becomes an optional that holds an empty string, which is not the same
        // as no value, so both forms reach the lookup.
        setting = std::string(c.setting) == "%NAMED%" ? dir.file("named/c.ini") : c.setting;
    }

    const std::string place = c.found;
    // Starts from the system folder, which is also the answer when no place has the file. The two
    // branches below replace it for the other places.
    std::string expected = dir.file("etc/dbxconnections.ini");
    bool there = c.system;
    if (place == "named") {
        expected = dir.file("named/c.ini");
        there = c.namedExists;
    } else if (place == "besideTool") {
        expected = dir.file("beside/dbxconnections.ini");
        // The folder beside the executable is chosen only when it holds the file, so here the file
        // must exist.
        there = true;
    }
    const std::string found =
        db::user_settings::locateDefinitionFile(setting, "dbxconnections.ini", folders);
    EXPECT_EQ(found, expected);

    // A file that is there gets past the check to its section (empty here);
    // a missing one is reported by the path the lookup settled on.
    db::SqlConnection connection(found, [] { return std::string("/nonexistent/d.ini"); });
    // The driver path does not exist and would give an error of its own if it were read. Getting
    // "Missing DriverName property" shows that the connection file was opened and the attempt
    // stopped at its section.
    EXPECT_EQ(failureOf(connection),
              there ? "Missing DriverName property"
                    : "Driver/Connection Registry File '" + expected + "' not found");
}

// Each name also becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores. A setting that names a missing file is kept although both folders have
// one: the user then sees the path they set in the error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionDefinitionLookup,
    testing::Values(
        LookupCase{"SettingWinsOverBothFolders", "%NAMED%", true, true, true, "named"},
        LookupCase{"SettingNamingAMissingFileIsNotPassedOver", "%NAMED%", false, true, true,
                   "named"},
        LookupCase{"BesideTheToolBeforeTheSystemFolder", nullptr, false, true, true, "besideTool"},
        LookupCase{"EmptySettingAsNoSetting", "", false, true, true, "besideTool"},
        LookupCase{"SystemFolderWhenNothingBesideTheTool", nullptr, false, false, true, "system"},
        LookupCase{"SystemFolderWhenBesideTheToolCannotBeChecked", nullptr, false, false, true,
                   "system", true},
        LookupCase{"NowhereNamesTheSystemFolder", nullptr, false, false, false, "system"},
        LookupCase{"EmptySettingNowhereNamesTheSystemFolder", "", false, false, false, "system"}),
    [](const testing::TestParamInfo<LookupCase>& p) { return std::string(p.param.name); });

// The connection file's path is read from the settings once, when the object is made, while the
// driver file's path is read at each attempt to connect. Changing the driver setting can therefore
// mend a connection that already exists.
TEST_F(ConnectionDefinitionLocation, ConnectionFileSettledAtCreationDriverFileAtEachConnect) {
    TestDatabase database;
    std::string connections = database.writeDefinitions();
    std::string goodDrivers = database.dir().file("dbxdrivers.ini");
    std::string badDrivers = database.dir().file("bad-drivers.ini");
    // Has the driver's section but no library name, so its own error shows that this file was the
    // one read.
    writeFile(badDrivers, "[Interbase]\nGetDriverFunc=getSQLDriverINTERBASE\n");

    settings("[DBExpress]\nConnection Registry File=" + connections +
             "\nDriver Registry File=" + badDrivers + "\n");
    db::SqlConnection connection;
    EXPECT_EQ(connection.connectionFile(), connections);

    // Moving the connection setting now changes nothing for this connection.
    settings("[DBExpress]\nConnection Registry File=/nowhere/c.ini\nDriver Registry File=" +
             badDrivers + "\n");
    // Had the new connection setting been used, the error would be about /nowhere/c.ini not being
    // found. This one comes from the driver file, a step later.
    EXPECT_EQ(failureOf(connection), "DLL/Shared Library Name not Set");

    settings("[DBExpress]\nConnection Registry File=/nowhere/c.ini\nDriver Registry File=" +
             goodDrivers + "\n");
    // The same object now connects, with the connection path from its creation and the driver path
    // just stored.
    EXPECT_EQ(connection.query("SELECT 1 FROM RDB$DATABASE", {}).data.size(), 1u);
}

}  // namespace

namespace {

// A missing section is added at the end. In a section that exists, a new key goes after its last
// entry and before the blank line, and an old key is replaced on its own line in the spelling
// given to store. Comments and other keys stay in order, and CR LF line ends become LF.
TEST_F(ConnectionDefinitionLocation, StoringAValueKeepsEverythingElse) {
    struct Case {
        const char* before;  // nullptr: no file yet
        const char* after;
    };
    for (Case c : {Case{nullptr, "[Quorlan]\nMergePassword=h\n"},
                   Case{"[DBExpress]\nDriver Registry File=/d.ini\n",
                        "[DBExpress]\nDriver Registry File=/d.ini\n[Quorlan]\nMergePassword=h\n"},
                   Case{"[quorlan]\r\nCodePage=CP950\r\n\r\n[DBExpress]\r\nX=1\r\n",
                        "[quorlan]\nCodePage=CP950\nMergePassword=h\n\n[DBExpress]\nX=1\n"},
                   Case{"; mine\n[Quorlan]\n mergepassword = old\nCodePage=BIG5\n",
                        "; mine\n[Quorlan]\nMergePassword=h\nCodePage=BIG5\n"}}) {
        // The cases share one path, so the file of the previous case has to go; for the first case
        // there is nothing to remove and the result is ignored.
        std::remove(db::user_settings::path().c_str());
        if (c.before != nullptr) settings(c.before);
        db::user_settings::store("Quorlan", "MergePassword", "h");
        EXPECT_EQ(tool_support::readFile(db::user_settings::path()), c.after)
            << (c.before ? c.before : "(none)");
        // Reads the value back through the normal lookup, which also has to find it under the
        // "[quorlan]" heading that store left in lower case.
        EXPECT_EQ(db::user_settings::value("Quorlan", "MergePassword"), "h");
    }
}

// Root setting a password into a folder an operator owns (a login shell's XDG_CONFIG_HOME kept
// through su) writes where that operator may have laid anything beside the settings file: the
// store must write a file of its own, never through what it finds there.
TEST(SettingsFileStore, WritesThroughNothingLaidBesideTheFile) {
    const struct {
        const char* name;
        void (*lay)(const std::string& other, const std::string& beside);
    } cases[] = {
        {"a link to another file",
         [](const std::string& other, const std::string& beside) {
             std::filesystem::create_symlink(other, beside);
         }},
        {"a link to a file not there yet",
         [](const std::string& other, const std::string& beside) {
             std::filesystem::remove(other);
             std::filesystem::create_symlink(other, beside);
         }},
        {"a second name of another file",
         [](const std::string& other, const std::string& beside) {
             std::filesystem::create_hard_link(other, beside);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.file("quorlan.ini");
        const std::string other = dir.file("other");
        writeFile(file, "[Quorlan]\nCodePage=CP950\n");
        writeFile(other, "not the settings\n");
        std::filesystem::permissions(other, std::filesystem::perms::owner_read |
                                                std::filesystem::perms::owner_write |
                                                std::filesystem::perms::others_read);
        const bool otherThere = std::filesystem::exists(other);
        c.lay(other, file + ".new");
        const bool otherWasThere = std::filesystem::exists(other);

        db::user_settings::storeIn(file, "Quorlan", "MergePassword", "h");

        EXPECT_EQ(std::filesystem::exists(other), otherWasThere);
        if (otherThere && otherWasThere) {
            EXPECT_EQ(tool_support::readFile(other), "not the settings\n");
            EXPECT_EQ(std::filesystem::status(other).permissions(),
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                          std::filesystem::perms::others_read);
        }
        EXPECT_FALSE(std::filesystem::is_symlink(file));
        EXPECT_EQ(tool_support::readFile(file), "[Quorlan]\nCodePage=CP950\nMergePassword=h\n");
        EXPECT_EQ(std::filesystem::status(file).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
}

// The folders a store makes on its way to the settings file are its owner's alone, as the base
// directory convention asks of a missing config folder: under the usual umask they would
// otherwise list the account's settings to every other account. A folder already there keeps
// the mode it has.
TEST(SettingsFileStore, MakesTheMissingFoldersItsOwnersAlone) {
    // The machine's file is read by the operators, through folders they can pass, whatever the
    // umask of the account that stores it (root's is 077 on a hardened machine): the file's own
    // mode is set whatever the umask, and a folder it cannot be reached through hides it.
    const struct {
        unsigned fileMode;
        unsigned folderMode;
        mode_t umask;
    } cases[] = {{0600, 0700, 022}, {0640, 0755, 022}, {0644, 0755, 022},
                 {0600, 0700, 077}, {0640, 0755, 077}, {0644, 0755, 027}};
    auto modeOf = [](const std::string& path) {
        struct stat seen {};
        return ::stat(path.c_str(), &seen) == 0 ? seen.st_mode & 07777 : 0u;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.fileMode << " under umask " << c.umask);
        const mode_t umaskBefore = ::umask(c.umask);
        TempDir dir;
        const std::string kept = dir.file("home");
        std::filesystem::create_directory(kept);
        ::chmod(kept.c_str(), 0755);
        db::user_settings::FileAccess access;
        access.mode = c.fileMode;
        db::user_settings::storeIn(kept + "/.config/quorlan/quorlan.ini", "Quorlan",
                                   "MergePassword", "h", access);
        ::umask(umaskBefore);
        EXPECT_EQ(modeOf(kept), 0755u);
        EXPECT_EQ(modeOf(kept + "/.config"), c.folderMode);
        EXPECT_EQ(modeOf(kept + "/.config/quorlan"), c.folderMode);
        EXPECT_EQ(modeOf(kept + "/.config/quorlan/quorlan.ini"), c.fileMode);
    }
}

// The settings file is its owner's alone from its making on, not only once it is in place: an
// account that opens it in between keeps it open, and reads the hash once it is written.
TEST(SettingsFileStore, NoOtherAccountReadsTheFileWhileItIsMade) {
    if (::geteuid() != 0 || ::getpwnam("nobody") == nullptr)
        GTEST_SKIP() << "needs root and the account nobody";
    TempDir dir;
    std::filesystem::permissions(
        dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                        std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                        std::filesystem::perms::others_exec);
    const std::string file = dir.file("quorlan.ini");
    int caught[2];
    ASSERT_EQ(::pipe(caught), 0);
    const pid_t watcher = ::fork();
    ASSERT_GE(watcher, 0);
    if (watcher == 0) {
        // Opens every name it has seen in the folder, as often as it can, and passes on what
        // one it could open came to hold.
        ::close(caught[0]);
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr || ::setgroups(0, nullptr) != 0 ||
            ::setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0 ||
            ::setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0)
            ::_exit(1);
        std::set<std::string> seen;
        for (unsigned round = 0;; ++round) {
            if (round % 64 == 0) {
                DIR* folder = ::opendir(dir.path().c_str());
                if (folder == nullptr) ::_exit(1);
                while (const dirent* entry = ::readdir(folder)) {
                    const std::string name = entry->d_name;
                    if (name != "." && name != "..") seen.insert(dir.path() + "/" + name);
                }
                ::closedir(folder);
            }
            for (const std::string& name : seen) {
                const int fd = ::open(name.c_str(), O_RDONLY);
                if (fd < 0) continue;
                char text[256];
                ssize_t got = 0;
                for (int i = 0; i < 100 && got <= 0; ++i) {
                    ::usleep(1000);
                    got = ::pread(fd, text, sizeof text, 0);
                }
                if (got > 0 && ::write(caught[1], text, static_cast<std::size_t>(got)) == got)
                    ::_exit(0);
                ::close(fd);
            }
        }
    }
    ::close(caught[1]);
    for (int i = 0; i < 300; ++i)
        db::user_settings::storeIn(file, "Quorlan", "MergePassword", "hash-" + std::to_string(i));
    ::usleep(200000);
    ::kill(watcher, SIGKILL);
    ::waitpid(watcher, nullptr, 0);
    std::string read;
    char text[256];
    for (ssize_t n; (n = ::read(caught[0], text, sizeof text)) > 0;)
        read.append(text, static_cast<std::size_t>(n));
    ::close(caught[0]);
    EXPECT_EQ(read, "") << "the nobody account read a settings file being made";
}

}  // namespace
