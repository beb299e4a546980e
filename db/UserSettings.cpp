#include "db/UserSettings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "db/AsciiText.h"
#include "db/DbError.h"
#include "db/SharedLibrary.h"

namespace db {

namespace {

std::string definitionFile(const char* key, const char* fileName) {
    return user_settings::locateDefinitionFile(user_settings::value("DBExpress", key), fileName,
                                               user_settings::definitionFolders());
}

// A place that cannot even be checked (a link loop, a folder that cannot be
// searched) holds nothing, as the connection's own check treats a named file.
bool holds(const std::string& file) {
    std::error_code checkFailed;
    return std::filesystem::exists(file, checkFailed);
}

}  // namespace

namespace user_settings {

std::string path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/quorlan/quorlan.ini";
    // A session without HOME (env -i, a service) is still the account's: without this, the
    // settings of every such session would be /.config's, made there by the first root to store.
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        const passwd* account = ::getpwuid(::geteuid());
        home = account != nullptr && account->pw_dir != nullptr ? account->pw_dir : "";
    }
    return std::string(home) + "/.config/quorlan/quorlan.ini";
}

std::optional<std::string> value(const std::string& section, const std::string& key) {
    return IniFile::load(path()).value(section, key);
}

void store(const std::string& section, const std::string& key, const std::string& value) {
    storeIn(path(), section, key, value);
}

std::string systemPath() { return std::string(QUORLAN_SYSTEM_CONFIG_DIR) + "/quorlan.ini"; }

void storeIn(const std::string& file, const std::string& section, const std::string& key,
             const std::string& value, const FileAccess& access) {
    std::vector<std::string> lines;
    {
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    auto sectionName = [](std::string_view line) -> std::optional<std::string_view> {
        line = trimControlAndBlank(line);
        if (line.empty() || line.front() != '[') return std::nullopt;
        std::size_t close = line.find(']');
        return trimControlAndBlank(
            line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
    };
    const std::string entry = key + "=" + value;
    bool inSection = false;
    bool done = false;
    std::size_t insertAt = lines.size();
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
        if (auto name = sectionName(lines[i])) {
            if (inSection) break;
            inSection = equalsIgnoreCase(*name, section);
            if (inSection) insertAt = i + 1;
            continue;
        }
        if (!inSection) continue;
        std::string_view line = lines[i];
        std::size_t eq = line.find('=');
        if (eq != std::string_view::npos &&
            equalsIgnoreCase(trimControlAndBlank(line.substr(0, eq)), key)) {
            lines[i] = entry;
            done = true;
        } else if (!trimControlAndBlank(line).empty()) {
            insertAt = i + 1;
        }
    }
    if (!done) {
        if (insertAt == lines.size() && !inSection) {
            lines.push_back("[" + section + "]");
            insertAt = lines.size();
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
    }

    std::string text;
    for (const std::string& line : lines) text += line + '\n';

    // The folders missing on the way to a file its owner alone reads are made the owner's alone,
    // as the base directory convention asks: the umask's 0755 would list the account's settings
    // to everyone. A file others read (the machine's, for the operators) needs folders they can
    // pass. Folders already there keep their mode; one that cannot be made shows as the file's
    // failure below.
    const mode_t folderMode = (access.mode & (S_IRGRP | S_IROTH)) != 0
                                  ? S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH
                                  : S_IRWXU;
    std::filesystem::path folder;
    for (const std::filesystem::path& part : std::filesystem::path(file).parent_path()) {
        folder /= part;
        // The umask narrows what mkdir makes; the file's own mode is set whatever it is, and a
        // folder made narrower than this hides the file from those it is written for.
        if (::mkdir(folder.c_str(), folderMode) != 0) continue;
        const int made = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (made < 0) continue;
        ::fchmod(made, folderMode);
        ::close(made);
    }
    // A name of the store's own, made here and now (mkstemp: never a link or a file that was
    // already there, its owner's alone from the start): root storing into a folder an operator
    // owns would otherwise write through whatever that operator laid beside the file, and an
    // account that opened the file before its access was narrowed would read the hash.
    // The name says whose it is: the package's purge takes one a store cut short left behind.
    std::string temporary = file + ".store-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw DbError("Cannot write the settings file " + file);
    auto fail = [&](const std::string& why) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw DbError(why);
    };
    if (access.group && ::fchown(fd, static_cast<uid_t>(-1), *access.group) != 0)
        fail("Cannot give the settings file " + file + " its group");
    if (::fchmod(fd, static_cast<mode_t>(access.mode)) != 0)
        fail("Cannot write the settings file " + file);
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t written = ::write(fd, text.data() + sent, text.size() - sent);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) fail("Cannot write the settings file " + file);
        sent += static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        throw DbError("Cannot write the settings file " + file);
    }
    if (std::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw DbError("Cannot write the settings file " + file);
    }
}

DefinitionFolders definitionFolders() { return {executableFolder(), QUORLAN_SYSTEM_CONFIG_DIR}; }

std::string locateDefinitionFile(const std::optional<std::string>& setting,
                                 const std::string& fileName, const DefinitionFolders& folders) {
    if (setting && !setting->empty()) return *setting;
    std::string besideTool = folders.besideTool + "/" + fileName;
    if (holds(besideTool)) return besideTool;
    return folders.system + "/" + fileName;
}

std::string connectionDefinitionFile() {
    return definitionFile("Connection Registry File", "dbxconnections.ini");
}

std::string driverDefinitionFile() {
    return definitionFile("Driver Registry File", "dbxdrivers.ini");
}

std::string codePage() {
    // An empty entry counts as none, so the default applies to it too.
    std::optional<std::string> named = value("Quorlan", "CodePage");
    return named && !named->empty() ? *named : "CP950";
}

}  // namespace user_settings

}  // namespace db
