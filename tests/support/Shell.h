#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace test_support {

struct ShellEnded {
    bool started = false;  // the shell could be started at all
    bool exited = false;   // it ended by exiting, not by a signal
    int exitCode = -1;
    std::string output;  // whatever the command line sends to standard output
};

// Runs `command` through /bin/sh, as an operator's script would, reading all it writes.
inline ShellEnded shell(const std::string& command) {
    ShellEnded ended;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return ended;
    ended.started = true;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        ended.output.append(buffer, n);
    const int status = ::pclose(pipe);
    ended.exited = status != -1 && WIFEXITED(status);
    if (ended.exited) ended.exitCode = WEXITSTATUS(status);
    return ended;
}

}  // namespace test_support
