#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace reliability_test {

// How a child process ended, and what it wrote on its standard output.
struct Ended {
    int exitCode = -1;  // -1 when a signal ended it
    int signal = 0;
    std::string output;
};

// Runs `argv` (the program first) to its end, its standard output into the
// file `out`, and reads that back: a child that kills itself leaves its
// output whole in the file, where a pipe might lose what it had not read.
inline Ended runWithOutputIn(std::vector<std::string> argv, const std::string& out) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Ended ended;
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << args[0];
        return ended;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    ended.output = text.str();
    return ended;
}

}  // namespace reliability_test
