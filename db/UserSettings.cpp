#include "UserSettings.h"

#include <cstdlib>

#include "SharedLibrary.h"

namespace db {

namespace {

std::string settingOrBesideTool(const char* key, const char* defaultName) {
    std::optional<std::string> named = UserSettings::value("DBExpress", key);
    if (named && !named->empty()) return *named;
    return executableFolder() + "/" + defaultName;
}

}  // namespace

std::string UserSettings::path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/quorlan/quorlan.ini";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/quorlan/quorlan.ini";
}

std::optional<std::string> UserSettings::value(const std::string& section, const std::string& key) {
    return IniFile::load(path()).value(section, key);
}

std::string UserSettings::connectionDefinitionFile() {
    return settingOrBesideTool("Connection Registry File", "dbxconnections.ini");
}

std::string UserSettings::driverDefinitionFile() {
    return settingOrBesideTool("Driver Registry File", "dbxdrivers.ini");
}

std::string UserSettings::codePage() {
    std::optional<std::string> named = value("Quorlan", "CodePage");
    return named && !named->empty() ? *named : "CP950";
}

}  // namespace db
