// How the embedded engine is set up for the account that runs the tool: the lock folder and the
// root with the shared mode, and the texts added to the connection's failures for the
// command-line companions.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "db/EmbeddedEngine.h"
#include "db/SqlConnection.h"
#include "programs/support/FileText.h"
#include "tests/support/TestDatabase.h"

namespace embedded_engine = db::embedded_engine;
namespace fs = std::filesystem;
using test_support::TempDir;
using testing::HasSubstr;

namespace {

using tool_support::readFile;

TEST(EmbeddedEngineChoice, KeepsTheOperatorsSettingsAndTheUsableSharedFolder) {
    const std::string system = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
    const struct {
        const char* name;
        // In order: FIREBIRD_LOCK, FIREBIRD, the runtime folder, the account's number, whether the
        // shared lock folder is usable, and the packaged engine's root if one was found.
        embedded_engine::Surroundings given;
        // An absolute runtime folder gets /quorlan added; otherwise the account's number goes into
        // the name, so 1001 gives /tmp/quorlan-1001. It is answered even when neither folder below
        // is needed.
        std::string ownFolder;
        // None means that nothing is to be set: the operator's own value stands or the shared
        // folder will do.
        std::optional<std::string> lockFolder;
        // None when the operator has set FIREBIRD or there is no packaged engine to lay out from.
        std::optional<std::string> root;
    } cases[] = {
        {"root with the shared folder usable: only the mode changes",
         {std::nullopt, std::nullopt, std::nullopt, 0, true, system},
         "/tmp/quorlan-0",
         std::nullopt,
         "/tmp/quorlan-0/firebird-root"},
        {"a normal account kept out of the shared folder gets its own",
         {std::nullopt, std::nullopt, "/run/user/1001", 1001, false, system},
         "/run/user/1001/quorlan",
         "/run/user/1001/quorlan/firebird-lock",
         "/run/user/1001/quorlan/firebird-root"},
        {"without a runtime folder the account's own is in /tmp",
         {std::nullopt, std::nullopt, std::nullopt, 1001, false, system},
         "/tmp/quorlan-1001",
         "/tmp/quorlan-1001/firebird-lock",
         "/tmp/quorlan-1001/firebird-root"},
        {"a relative runtime folder is no folder of the account's",
         {std::nullopt, std::nullopt, "run/user/1001", 1001, false, system},
         "/tmp/quorlan-1001",
         "/tmp/quorlan-1001/firebird-lock",
         "/tmp/quorlan-1001/firebird-root"},
        {"FIREBIRD_LOCK set by the operator is kept",
         {"/srv/locks", std::nullopt, std::nullopt, 1001, false, system},
         "/tmp/quorlan-1001",
         std::nullopt,
         "/tmp/quorlan-1001/firebird-root"},
        {"FIREBIRD set by the operator is kept",
         {std::nullopt, "/opt/firebird", std::nullopt, 1001, false, std::nullopt},
         "/tmp/quorlan-1001",
         "/tmp/quorlan-1001/firebird-lock",
         std::nullopt},
        {"no packaged engine found: no root to lay out",
         {std::nullopt, std::nullopt, std::nullopt, 1001, true, std::nullopt},
         "/tmp/quorlan-1001",
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const embedded_engine::Choice choice = embedded_engine::choose(c.given);
        EXPECT_EQ(choice.ownFolder, c.ownFolder);
        EXPECT_EQ(choice.lockFolder, c.lockFolder);
        EXPECT_EQ(choice.root, c.root);
    }
}

// In /tmp another account may have made the folder first, or a link in its place.
TEST(EmbeddedEngineChoice, UsesOnlyAPrivateFolderOfItsOwn) {
    TempDir dir;
    const unsigned me = static_cast<unsigned>(::geteuid());
    const std::string fresh = dir.file("fresh");
    // The first call has to make the folder, open to its owner alone; the second finds it there
    // and accepts it, as a later start of the tool needs.
    EXPECT_TRUE(embedded_engine::ownPrivateFolder(fresh, me));
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(embedded_engine::ownPrivateFolder(fresh, me)) << "made earlier";

    const std::string open = dir.file("open");
    fs::create_directory(open);
    // Set after creation, because the umask would cut the mode of a new folder. The owner is right
    // here, so the mode alone causes the refusal.
    fs::permissions(open, fs::perms::all);
    EXPECT_FALSE(embedded_engine::ownPrivateFolder(open, me)) << "writable by others";

    // The link leads to the folder accepted above, so a check that followed it would say yes. The
    // link itself has to be looked at.
    const std::string link = dir.file("link");
    fs::create_directory_symlink(fresh, link);
    EXPECT_FALSE(embedded_engine::ownPrivateFolder(link, me));

    // Asking for the next account number makes this folder someone else's without needing a second
    // account.
    EXPECT_FALSE(embedded_engine::ownPrivateFolder(fresh, me + 1)) << "another account's";
    // A missing parent is not made and gives false, not an exception.
    EXPECT_FALSE(embedded_engine::ownPrivateFolder(dir.file("no/parent"), me));
}

TEST(EmbeddedEngineRoot, IsTheSystemsWithTheSharedMode) {
    TempDir dir;
    const std::string system = dir.file("system");
    fs::create_directories(system + "/plugins");
    test_support::writeFile(system + "/firebird.msg", "messages");
    // Three lines try how the setting is recognised: the commented one is kept as text, the
    // indented one in small letters still counts and is dropped, and ServerModeless is kept
    // because the whole name has to match.
    test_support::writeFile(system + "/firebird.conf",
                            "# the administrator's\n"
                            "#ServerMode = Super\n"
                            "DefaultDbCachePages = 4096\n"
                            "  servermode=Super\n"
                            "ServerModeless = 1\n");
    const std::string root = dir.file("root");
    fs::create_directory(root);

    embedded_engine::layOutRoot(system, root);
    // Twice, as every start of a program does: the same result, no error.
    embedded_engine::layOutRoot(system, root);

    // Plugins and messages are links, so the system's own are used and no copy can fall behind
    // them.
    EXPECT_EQ(fs::read_symlink(root + "/plugins"), fs::path(system + "/plugins"));
    EXPECT_EQ(fs::read_symlink(root + "/firebird.msg"), fs::path(system + "/firebird.msg"));
    // This has to be a file of its own: its content differs from the system's, and writing through
    // a link would change the administrator's file.
    EXPECT_FALSE(fs::is_symlink(root + "/firebird.conf"));
    // The shared mode goes at the end once the old setting is dropped, and the second run adds
    // neither the heading nor the mode again.
    EXPECT_EQ(readFile(root + "/firebird.conf"), "# Laid out by quorlan from " + system +
                                                     "\n"
                                                     "# the administrator's\n"
                                                     "#ServerMode = Super\n"
                                                     "DefaultDbCachePages = 4096\n"
                                                     "ServerModeless = 1\n"
                                                     "ServerMode = SuperClassic\n");
    // Nothing of its own making is left beside.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root)) ++entries;
    // These are plugins, firebird.msg and firebird.conf; a temporary file left by either run would
    // make four.
    EXPECT_EQ(entries, 3u);
}

TEST(EmbeddedEngineTexts, TheConflictNamesItsRemedyAndNothingElseChanges) {
    // The conflict is told in the last line of a longer text, so it has to be found there rather
    // than compared whole.
    const std::string refusal =
        "Unable to complete network request to host \"x\".\nSQL Server Error: I/O error during "
        "\"lock\" operation for file \"/srv/POS.FDB\"\n-Database already opened with engine "
        "instance, incompatible with current";
    EXPECT_EQ(embedded_engine::withConflictRemedy(refusal),
              refusal + "\n" + embedded_engine::kConflictRemedy);
    EXPECT_THAT(embedded_engine::kConflictRemedy, HasSubstr("localhost:"));
    EXPECT_THAT(embedded_engine::kConflictRemedy, HasSubstr("isql-fb"));
    // Also an I/O error, so those words alone must not bring the remedy.
    const std::string other = "SQL Server Error: I/O error during \"open\" operation";
    EXPECT_EQ(embedded_engine::withConflictRemedy(other), other);
}

TEST(EmbeddedEngineDefinitionFileText, TheMissingDriverNameSaysWhichFileAndWhatItLacks) {
    // The definitions try how the section is read: commented lines do not count, [marvosa] matches
    // despite its small letters, an empty DriverName= is as good as none, and the driver of
    // [Other] is not taken for that of the empty section before it.
    const struct {
        const char* name;
        std::optional<std::string> definitions;  // none: no file at all
        std::string added;
    } cases[] = {
        {"the shipped, all-commented file",
         ";[Marvosa]\n;DriverName=Interbase\n;Database=/srv/pos/POS.FDB\n",
         "it has no [Marvosa] section."},
        {"no file", std::nullopt, "it has no [Marvosa] section."},
        {"an empty section", "[Marvosa]\n\n[Other]\nDriverName=Interbase\n",
         "its [Marvosa] section is empty."},
        {"a section without the driver", "[marvosa]\nDatabase=/srv/pos/POS.FDB\nDriverName=\n",
         "its [Marvosa] section names no DriverName."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.file("dbxconnections.ini");
        // Without definitions the path names no file, and the answer is the same as for a file
        // without the section.
        if (c.definitions) test_support::writeFile(file, *c.definitions);
        EXPECT_EQ(db::withDefinitionFile("Missing DriverName property", file),
                  "Missing DriverName property\nRead the connection definition file " + file +
                      ": " + c.added);
    }
    // Any other failure is told as it is.
    EXPECT_EQ(db::withDefinitionFile("Missing Database property", "/x.ini"),
              "Missing Database property");
}

}  // namespace
