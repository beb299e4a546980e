#include "db/EmbeddedEngine.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "db/AsciiText.h"

namespace db {

namespace embedded_engine {

namespace {

namespace fs = std::filesystem;

// The packaged engine's lock folder (Debian's build of Firebird 3).
constexpr const char* kSharedLockFolder = "/tmp/firebird";
// Where Firebird 3 packages put the engine's folder; the first that holds firebird.msg is it.
constexpr const char* kRootPattern = "firebird/3.0";

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

bool canReadAndWrite(const std::string& path, int more = 0) {
    return ::access(path.c_str(), R_OK | W_OK | more) == 0;
}

// The engine opens its lock files in that folder at every attachment: one it cannot open
// (root's, say, mode 0600) fails every database, not only the one the file is about.
bool sharedLockFolderUsable(unsigned userId) {
    struct stat info {};
    if (::lstat(kSharedLockFolder, &info) != 0) {
        // A normal account that made it would keep every other one out, as root did here.
        return errno == ENOENT && userId == 0;
    }
    if (!S_ISDIR(info.st_mode) || !canReadAndWrite(kSharedLockFolder, X_OK)) return false;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(kSharedLockFolder, ec)) {
        if (entry.is_regular_file(ec) && !canReadAndWrite(entry.path().string())) return false;
    }
    return !ec;
}

std::optional<std::string> systemRoot() {
    std::vector<fs::path> candidates;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/usr/lib", ec)) {
        candidates.push_back(entry.path() / kRootPattern);
    }
    candidates.push_back(fs::path("/usr/lib") / kRootPattern);
    for (const fs::path& candidate : candidates) {
        if (fs::exists(candidate / "firebird.msg", ec)) return candidate.string();
    }
    return std::nullopt;
}

// A file replaced whole under a name of this process's own, so that a reader, or another
// process doing the same, meets either the old file or the new one.
std::string temporaryBeside(const fs::path& path) {
    return path.string() + ".new." + std::to_string(::getpid());
}

void linkEntry(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    if (fs::is_symlink(link, ec) && fs::read_symlink(link, ec) == target) return;
    const fs::path temporary = temporaryBeside(link);
    fs::remove(temporary, ec);
    fs::create_symlink(target, temporary, ec);
    if (!ec) fs::rename(temporary, link, ec);
    if (ec) throw std::runtime_error("Cannot link " + link.string() + ": " + ec.message());
}

bool setsServerMode(std::string_view line) {
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    return equalsIgnoreCase(trimControlAndBlank(line.substr(0, equals)), "ServerMode");
}

}  // namespace

const char* const kConflictRemedy =
    "Another program has this database open through the embedded engine in another mode "
    "(isql-fb, gbak, or a program started with other FIREBIRD or FIREBIRD_LOCK settings); "
    "quorlan, quorlan-preview and quorlan-demo-db of the same account share it. Close that "
    "program and try again, or name the database through the Firebird server "
    "(localhost:/path/to/POS.FDB) in the connection definition file.";

std::string withConflictRemedy(const std::string& text) {
    if (text.find("incompatible with current") == std::string::npos) return text;
    return text + "\n" + kConflictRemedy;
}

Choice choose(const Surroundings& surroundings) {
    Choice choice;
    if (surroundings.runtimeDir && surroundings.runtimeDir->front() == '/') {
        choice.ownFolder = *surroundings.runtimeDir + "/quorlan";
    } else {
        choice.ownFolder = "/tmp/quorlan-" + std::to_string(surroundings.userId);
    }
    if (!surroundings.lockFolder && !surroundings.sharedLockFolderUsable)
        choice.lockFolder = choice.ownFolder + "/firebird-lock";
    if (!surroundings.root && surroundings.systemRoot)
        choice.root = choice.ownFolder + "/firebird-root";
    return choice;
}

bool ownPrivateFolder(const std::string& folder, unsigned userId) {
    if (::mkdir(folder.c_str(), S_IRWXU) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == userId &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void layOutRoot(const std::string& systemRootFolder, const std::string& root) {
    const fs::path system(systemRootFolder);
    const fs::path own(root);
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(system, ec)) {
        const fs::path name = entry.path().filename();
        if (name == "firebird.conf") continue;
        linkEntry(entry.path(), own / name);
    }
    if (ec) throw std::runtime_error("Cannot read " + systemRootFolder + ": " + ec.message());

    // The system's settings stay the administrator's; only the mode is the tool's. SuperClassic
    // shares a database among the processes that use the same lock folder, where the packaged
    // SuperServer mode opens it for one process only.
    const fs::path conf = own / "firebird.conf";
    const std::string temporary = temporaryBeside(conf);
    {
        std::ifstream in(system / "firebird.conf");
        std::ofstream out(temporary, std::ios::trunc);
        out << "# Laid out by quorlan from " << systemRootFolder << "\n";
        for (std::string line; std::getline(in, line);) {
            if (!setsServerMode(line)) out << line << '\n';
        }
        out << "ServerMode = SuperClassic\n";
        out.flush();
        if (!out) throw std::runtime_error("Cannot write " + conf.string());
    }
    fs::rename(temporary, conf, ec);
    if (ec) throw std::runtime_error("Cannot write " + conf.string() + ": " + ec.message());
}

void prepare() {
    static std::once_flag once;
    std::call_once(once, [] {
        Surroundings surroundings;
        surroundings.lockFolder = environment("FIREBIRD_LOCK");
        surroundings.root = environment("FIREBIRD");
        surroundings.runtimeDir = environment("XDG_RUNTIME_DIR");
        surroundings.userId = static_cast<unsigned>(::geteuid());
        surroundings.sharedLockFolderUsable = sharedLockFolderUsable(surroundings.userId);
        if (!surroundings.root) surroundings.systemRoot = systemRoot();
        const Choice choice = choose(surroundings);
        if (!choice.lockFolder && !choice.root) return;
        if (!ownPrivateFolder(choice.ownFolder, surroundings.userId)) return;
        if (choice.lockFolder && ownPrivateFolder(*choice.lockFolder, surroundings.userId))
            ::setenv("FIREBIRD_LOCK", choice.lockFolder->c_str(), 1);
        if (choice.root && ownPrivateFolder(*choice.root, surroundings.userId)) {
            try {
                layOutRoot(*surroundings.systemRoot, *choice.root);
                ::setenv("FIREBIRD", choice.root->c_str(), 1);
            } catch (const std::exception&) {
                // The packaged root still serves one program at a time; the engine's
                // refusal of a second one carries the remedy.
            }
        }
    });
}

}  // namespace embedded_engine

}  // namespace db
