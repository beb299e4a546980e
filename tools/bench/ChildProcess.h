#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Variables set for a child on top of this process's own environment.
using Environment = std::map<std::string, std::string>;

struct Finished {
    double seconds = 0;     // from just before the start to the end, as seen from here
    double cpuSeconds = 0;  // user and system time of the child
    long maxRssKb = 0;      // the child's peak resident memory
    int exitCode = 0;       // 128 + signal when killed
};

// One program started by the benchmark, timed from just before its start. It is killed when
// this object goes before it has been waited for.
class Child {
public:
    // stdout and stderr go to files (or /dev/null when empty), unless stdout is to be read
    // through a pipe.
    Child(const std::vector<std::string>& argv, const Environment& env,
          const std::filesystem::path& out, const std::filesystem::path& err, bool pipeOut = false);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    double elapsed() const;

    // Reads the piped output until a line equal to `marker` arrives; the time since the start
    // then, or nullopt when the output ends first or the time runs out.
    std::optional<double> waitForLine(const std::string& marker, double timeoutSeconds);

    // Waits for the end, or kills the child once `timeoutSeconds` have passed. Its peak memory
    // counts towards leastChildPeakKb().
    Finished wait(double timeoutSeconds = 0);
    // The same for a script of the benchmark's own that sets something up: none of the
    // programs whose memory the report gives.
    Finished waitUnmeasured();
    // Asks a program that runs until told (a server, a proxy) to end, and waits for it.
    Finished stop();

private:
    Finished reap(double timeoutSeconds);

    pid_t m_pid = -1;
    int m_pipe = -1;
    std::chrono::steady_clock::time_point m_started;
};

// Starts a program and waits for its end.
Finished runChild(const std::vector<std::string>& argv, const std::filesystem::path& out,
                  const std::filesystem::path& err, const Environment& env = {});

// Throws with what the program wrote to `err` unless it ended well.
void mustSucceed(const Finished& f, const std::string& what, const std::filesystem::path& err);

// The least peak memory of any program measured, to show it was not this process's own; -1
// before the first.
long leastChildPeakKb();

}  // namespace bench
