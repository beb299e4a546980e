#pragma once

#include <optional>
#include <string>

#include "IniFile.h"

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

// Where the connection definition file is: the setting when present and
// not empty, else dbxconnections.ini beside the executable.
std::string connectionDefinitionFile();
// Likewise for the driver definition file (dbxdrivers.ini).
std::string driverDefinitionFile();
// The code page of the text stored in the database; CP950 by default.
std::string codePage();

}  // namespace user_settings

}  // namespace db
