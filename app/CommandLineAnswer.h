#pragma once

#include <optional>
#include <string>

namespace app {

// What `quorlan --help` and `quorlan --version` print, answered before any Qt object exists: a
// machine without a display cannot make one, and the answer needs none. None for any other
// command line, which is Qt's to read (-platform and the like) as ever.
std::optional<std::string> commandLineAnswer(int argc, const char* const* argv);

}  // namespace app
