#pragma once

#include <optional>
#include <string>

namespace app {

// What `quorlan --help` and `quorlan --version` print, answered before any Qt object exists: a
// machine without a display cannot make one, and the answer needs none. None for any other
// command line, which is Qt's to read (-platform and the like) as ever.
std::optional<std::string> commandLineAnswer(int argc, const char* const* argv);

// What `quorlan` says on standard error for the command line Qt has left once it took out the
// options it knows: the window takes no argument of its own, so whatever is left is a mistake
// (a mistyped option, a code given as if to quorlan-preview) the window must not open over.
// None when nothing is left.
std::optional<std::string> commandLineRefusal(int argc, const char* const* argv);

}  // namespace app
