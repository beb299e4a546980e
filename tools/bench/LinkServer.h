#pragma once

#include <filesystem>
#include <string>

#include "tools/bench/ChildProcess.h"

namespace bench {

// A private server of the benchmark's own, started by tools/fbserver.sh on its port with its
// state under `state`, and stopped when this goes; the script's watcher stops it should the
// benchmark die first.
class LinkServer {
public:
    LinkServer(const std::filesystem::path& state, int port, const std::filesystem::path& log);
    ~LinkServer();
    LinkServer(const LinkServer&) = delete;
    LinkServer& operator=(const LinkServer&) = delete;

    const std::string& password() const { return m_password; }

private:
    Finished script(const std::string& command, const std::filesystem::path& err,
                    const std::filesystem::path& out = "");

    std::filesystem::path m_state;
    Environment m_env;
    std::string m_password;
    bool m_started = false;
};

// One run's delay proxy: started before the program, stopped after it, its count read then.
class Proxy {
public:
    Proxy(const std::filesystem::path& bin, int serverPort, int listenPort, int delayMs,
          std::filesystem::path countFile);
    // The server's replies the proxy saw.
    long long stop();

private:
    std::filesystem::path m_countFile;
    Child m_child;
};

}  // namespace bench
