// Builds a point-of-sale database to try the tool on, through the embedded engine, so that no
// server and no shop data are needed.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "QuorlanVersion.h"
#include "db/CodePage.h"
#include "db/driver/FbAttachment.h"
#include "db/driver/FbClient.h"
#include "db/driver/FbDatabaseFile.h"
#include "demo_data/DemoSchema.h"
#include "programs/support/CommandLine.h"
#include "programs/support/UsageError.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: quorlan-demo-db --database /abs/path/POS.FDB [--definitions DIR] [--force | "
    "--keep-existing]\n"
    "  --database     the database file to create (a local path: the embedded engine is used)\n"
    "  --definitions  also write dbxconnections.ini and dbxdrivers.ini for it into DIR,\n"
    "                 leaving any existing file there as it is\n"
    "  --force        replace an existing database file\n"
    "  --keep-existing  use an existing database file as it is (only write the definitions)\n"
    "  --version      print the version; --help  print this\n";

struct Options {
    fs::path database;
    fs::path definitions;
    bool force = false;
    bool keepExisting = false;
    bool help = false;
    bool version = false;
};

Options parseArguments(int argc, char** argv) {
    Options options;
    tool_support::CommandLine line;
    line.option({"--database"}, [&](const std::string& v) { options.database = v; });
    line.option({"--definitions"}, [&](const std::string& v) { options.definitions = v; });
    line.flag({"--force"}, [&] { options.force = true; });
    line.flag({"--keep-existing"}, [&] { options.keepExisting = true; });
    // Read with the rest: an unreadable command line is refused even when it asks for help.
    line.flag({"--help", "-h"}, [&] { options.help = true; });
    line.flag({"--version"}, [&] { options.version = true; });
    line.parse(argc, argv);
    if (!options.help && !options.version && options.database.empty())
        throw tool_support::UsageError("--database is required");
    return options;
}

// The definition files name the database by absolute path: the tool may be started from any
// folder.
fs::path absolutePath(const fs::path& path) { return fs::absolute(path).lexically_normal(); }

void prepareTarget(const fs::path& database, bool force) {
    if (!fs::is_directory(database.parent_path())) {
        throw std::runtime_error("The folder " + database.parent_path().string() +
                                 " does not exist");
    }
    std::error_code ec;
    fs::file_status status = fs::symlink_status(database, ec);
    if (!fs::exists(status)) return;
    if (!force) {
        throw std::runtime_error(database.string() + " already exists; pass --force to replace it");
    }
    if (!fs::is_regular_file(status)) {
        throw std::runtime_error(database.string() + " is not a regular file; not replacing it");
    }
    fs::remove(database);
}

// A site's definition files carry its own server, user and password, so an existing one is
// never replaced; "x" makes the check and the creation one step.
void writeOnce(const fs::path& file, const std::string& content) {
    std::FILE* out = std::fopen(file.c_str(), "wx");
    if (out == nullptr) {
        if (errno == EEXIST) {
            std::printf("Left %s as it was: the file exists\n", file.c_str());
            return;
        }
        throw std::runtime_error("Cannot create " + file.string() + ": " + std::strerror(errno));
    }
    bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
    written = std::fclose(out) == 0 && written;
    if (!written) throw std::runtime_error("Cannot write " + file.string());
    std::printf("Wrote %s\n", file.c_str());
}

void writeDefinitions(const fs::path& folder, const fs::path& database) {
    fs::create_directories(folder);
    // The embedded engine accepts any password; against a real server the site puts its own
    // user and password here.
    writeOnce(folder / "dbxconnections.ini",
              "[Marvosa]\n"
              "DriverName=Interbase\n"
              "Database=" +
                  database.string() +
                  "\n"
                  "RoleName=RoleName\n"
                  "User_Name=sysdba\n"
                  "Password=masterkey\n"
                  "ServerCharSet=\n"
                  "SQLDialect=3\n"
                  "BlobSize=-1\n"
                  "CommitRetain=False\n"
                  "WaitOnLocks=True\n"
                  "ErrorResourceFile=\n"
                  "LocaleCode=0000\n"
                  "Interbase TransIsolation=ReadCommited\n"
                  "Trim Char=False\n");
    writeOnce(folder / "dbxdrivers.ini",
              "[Interbase]\n"
              "LibraryName=libdbxfb.so\n"
              "GetDriverFunc=getSQLDriverINTERBASE\n"
              "VendorLib=libfbclient.so.2\n");
}

demo::DemoCounts createDatabase(const fs::path& path) {
    const db::FbClient& client = db::FbClient::load();
    db::CodePage codePage("CP950");
    std::unique_ptr<db::FbAttachment> database =
        db::createDatabase(client, path.string(), "SYSDBA", "masterkey");
    try {
        return demo::buildDemoDatabase(*database, codePage);
    } catch (...) {
        // A half-built database would only be refused on the next run without --force.
        try {
            db::dropDatabase(client, std::move(database));
        } catch (const std::exception&) {
            // The original failure is the one worth reporting.
        }
        throw;
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Options options = parseArguments(argc, argv);
        if (options.help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (options.version) {
            std::puts("quorlan-demo-db " QUORLAN_VERSION);
            return 0;
        }
        fs::path database = absolutePath(options.database);
        if (options.keepExisting && !options.force && fs::exists(database)) {
            if (!options.definitions.empty()) writeDefinitions(options.definitions, database);
            std::printf("Kept the existing %s\n", database.c_str());
            return 0;
        }
        prepareTarget(database, options.force);
        demo::DemoCounts counts = createDatabase(database);
        if (!options.definitions.empty()) writeDefinitions(options.definitions, database);
        std::printf("Created %s: %lld tables, %lld views, %lld vendors, %lld rows\n",
                    database.c_str(), counts.tables, counts.views, counts.vendors, counts.rows);
        return 0;
    } catch (const tool_support::UsageError& e) {
        std::fprintf(stderr, "%s\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
