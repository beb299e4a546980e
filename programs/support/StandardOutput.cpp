/*
 * Flushes std::cout, then stdio's buffer beneath it, and turns a failed write into its reason.
 */
#include "programs/support/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace tool_support {

std::optional<std::string> standardOutputLost() {
    errno = 0;
    std::cout.flush();
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno;
    if (flushed && std::cout.good() && std::ferror(stdout) == 0) return std::nullopt;
    // A write that failed before this call can leave errno at 0 here.
    return error != 0 ? std::strerror(error) : "a write failed";
}

}  // namespace tool_support
