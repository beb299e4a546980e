#pragma once

#include <string>

namespace tool_support {

// Reads one line from standard input after `prompt` on standard error. On a
// terminal, what is typed is not shown, and the terminal is given back as it
// was however the program ends (a return, an exception, Ctrl-C, a closed
// terminal, kill). Throws std::runtime_error("no password given") at the end
// of the input.
std::string askHidden(const char* prompt);

}  // namespace tool_support
