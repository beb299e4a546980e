#pragma once

#include <optional>
#include <string>

#include "db/IniFile.h"

namespace db {

// The current user's settings of the tool, in one INI file:
//   $XDG_CONFIG_HOME/quorlan/quorlan.ini, or ~/.config/quorlan/quorlan.ini
// Section [DBExpress] names the two definition files ("Connection Registry
// File", "Driver Registry File"); section [Quorlan] holds "CodePage" and
// "MergePassword". The file is read afresh at each call, as a registry
// value would be.
namespace user_settings {

std::string path();
std::optional<std::string> value(const std::string& section, const std::string& key);
// Sets one value, keeping every other line of the file as it was. The
// file is replaced whole and readable by its owner only.
void store(const std::string& section, const std::string& key, const std::string& value);

// How a settings file written by storeIn() may be read.
struct FileAccess {
    unsigned mode = 0600;
    std::optional<unsigned> group;  // the file's group; the writer's own when none
};
// store() for any settings file: the file is replaced whole, with `access`
// from its first byte on, and its folder made when missing.
void storeIn(const std::string& file, const std::string& section, const std::string& key,
             const std::string& value, const FileAccess& access = {});

// The settings file root writes for every user of the machine, quorlan.ini
// in the system-wide folder (/etc/quorlan for the package). It cannot be
// moved by the environment: what it holds binds operators who could set
// the environment of their own programs.
std::string systemPath();

// The folders tried, in this order, for a definition file the settings do
// not name: beside the executable (a build tree, or a site that drops the
// files next to the tool), then the system-wide folder an administrator
// fills for every user of an installed tool.
struct DefinitionFolders {
    std::string besideTool;
    std::string system;
};
DefinitionFolders definitionFolders();

// The definition file called fileName: the one the setting names when it
// is present and not empty, whether or not it exists; else the first of the
// folders that holds it. When neither does, the system-wide one: that is
// where the file of an installed tool belongs, so the missing-file error
// points the administrator there.
std::string locateDefinitionFile(const std::optional<std::string>& setting,
                                 const std::string& fileName, const DefinitionFolders& folders);

// Where the connection definition file is ("Connection Registry File",
// dbxconnections.ini).
std::string connectionDefinitionFile();
// Likewise for the driver definition file ("Driver Registry File",
// dbxdrivers.ini).
std::string driverDefinitionFile();
// The code page of the text stored in the database; CP950 by default.
std::string codePage();

}  // namespace user_settings

}  // namespace db
