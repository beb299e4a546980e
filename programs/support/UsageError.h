#pragma once

#include <stdexcept>

namespace tool_support {

// A command line the tool cannot take: a tool answers it with its usage and exit code 1, unlike
// a failure of the work itself.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tool_support
