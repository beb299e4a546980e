#pragma once

#include <optional>
#include <string>

namespace tool_support {

// Flushes standard output and says why what was written there did not all arrive (a redirection
// to a full disk, say), or nothing when it did: a report that never arrived is not one the exit
// status may vouch for.
std::optional<std::string> standardOutputLost();

}  // namespace tool_support
