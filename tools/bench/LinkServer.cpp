/*
 * Runs the two helpers of the link section, a private Firebird server and the delay proxy, as
 * child processes. LinkServer drives a shell script with the commands start, env and stop, and
 * learns the server's password from what env prints. Proxy starts one proxy process, returns from
 * its constructor once that listens, and reads its reply count after ending it.
 */
#include "tools/bench/LinkServer.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "tools/bench/Files.h"
#include "tools/bench/Format.h"

namespace fs = std::filesystem;

namespace bench {

LinkServer::LinkServer(const fs::path& state, int port, const fs::path& log) : m_state(state) {
    // Must be set before the first script() call, which passes it on.
    m_env = {{"QUORLAN_FBSERVER_PORT", std::to_string(port)},
             {"QUORLAN_FBSERVER_STATE", state.string()},
             {"QUORLAN_FBSERVER_OWNER", std::to_string(::getpid())}};
    mustSucceed(script("start", log), "starting the benchmark's private server", log);
    m_started = true;
    fs::path env = state.parent_path() / (state.filename().string() + ".env");
    mustSucceed(script("env", log, env), "reading the private server's password", log);
    std::stringstream in(readFile(env));
    for (std::string line; std::getline(in, line);) {
        const std::string key = "export QUORLAN_TEST_SERVER_PASSWORD=";
        // Taken as it stands: quotes around the value would become part of the password.
        if (line.rfind(key, 0) == 0) m_password = line.substr(key.size());
    }
    // Removed before the check below, so the password file is gone even when that throws.
    fs::remove(env);
    if (m_password.empty()) throw std::runtime_error("the private server gave no password");
}

LinkServer::~LinkServer() {
    if (m_started) script("stop", "");
}

// Takes `err` before `out`, the reverse of runChild().
Finished LinkServer::script(const std::string& command, const fs::path& err, const fs::path& out) {
    return runChild({"bash", QUORLAN_FBSERVER_SCRIPT, command}, out, err, m_env);
}

Proxy::Proxy(const fs::path& bin, int serverPort, int listenPort, int delayMs, fs::path countFile)
    : m_countFile(std::move(countFile)),
      m_child({(bin / "quorlan-delay-proxy").string(), "--target", std::to_string(serverPort),
               "--listen", std::to_string(listenPort), "--delay", std::to_string(delayMs),
               "--count-file", m_countFile.string()},
              {}, "", "", true) {
    // All runs share one count file; an old count left there could pass for this run's.
    fs::remove(m_countFile);
    if (!m_child.waitForLine("listening " + std::to_string(listenPort), 10))
        throw std::runtime_error(format("the delay proxy did not listen on port %d", listenPort));
}

long long Proxy::stop() {
    m_child.stop();
    long long replies = -1;
    if (std::sscanf(readFile(m_countFile).c_str(), "replies=%lld", &replies) != 1)
        throw std::runtime_error("the delay proxy left no count");
    return replies;
}

}  // namespace bench
