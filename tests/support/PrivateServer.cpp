#include "tests/support/PrivateServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include "tests/support/Shell.h"

namespace test_support {

namespace {

const std::string kScript = std::string(QUORLAN_SOURCE_DIR) + "/tools/fbserver.sh";

bool canListenOn(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A free port below the kernel's range for outgoing connections. A port
// from that range could be taken by some client's connection while the
// server is down between a kill and a resume, and the server would then
// wait and retry its bind for tens of seconds.
int freePort() {
    int lowestOutgoing = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> lowestOutgoing;
    const int from = 20000;
    const int to = lowestOutgoing > from + 1000 ? std::min(lowestOutgoing, 30000) : 30000;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(from, to - 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int port = pick(random);
        if (canListenOn(port)) return port;
    }
    throw std::runtime_error("no free port between " + std::to_string(from) + " and " +
                             std::to_string(to));
}

// The value of `export NAME=value` in the script's env output.
std::string exported(const std::string& output, const std::string& name) {
    const std::string prefix = "export " + name + "=";
    std::size_t at = output.find(prefix);
    if (at == std::string::npos) throw std::runtime_error("no " + name + " in:\n" + output);
    at += prefix.size();
    return output.substr(at, output.find('\n', at) - at);
}

}  // namespace

std::optional<std::string> PrivateServer::unavailable() {
    if (::geteuid() != 0) return "a private server needs root (the script sets its password)";
    if (::access("/usr/sbin/firebird", X_OK) != 0) return "no /usr/sbin/firebird";
    return std::nullopt;
}

std::string PrivateServer::script(const std::string& command) const {
    // The paths are mkdtemp's and the source tree's: no quoting surprises
    // in them, but quote them all the same.
    const std::string line = "QUORLAN_FBSERVER_STATE='" + m_state.path() +
                             "' QUORLAN_FBSERVER_PORT=" + std::to_string(m_port) +
                             " QUORLAN_FBSERVER_OWNER=" + std::to_string(::getpid()) + " bash '" +
                             kScript + "' " + command + " 2>&1";
    const auto started = std::chrono::steady_clock::now();
    const ShellEnded ended = shell(line);
    if (!ended.started) throw std::runtime_error("cannot run " + kScript);
    const std::string& output = ended.output;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    if (seconds >= 10) {
        // Slow but done: say why, for whoever reads the test's log.
        std::fprintf(stderr, "tools/fbserver.sh %s took %llds:\n%s\n", command.c_str(),
                     static_cast<long long>(seconds), output.c_str());
    }
    if (!ended.exited || ended.exitCode != 0) {
        throw std::runtime_error("tools/fbserver.sh " + command + " failed:\n" + output);
    }
    return output;
}

PrivateServer::PrivateServer() {
    // Another process may take the port between our look and the server's
    // start; a few tries settle that.
    for (int attempt = 1;; ++attempt) {
        m_port = freePort();
        try {
            script("start");
            break;
        } catch (const std::runtime_error&) {
            if (attempt == 3) throw;
        }
    }
    m_running = true;
    const std::string env = script("env");
    m_password = exported(env, "QUORLAN_TEST_SERVER_PASSWORD");
    m_folder = exported(env, "QUORLAN_TEST_SERVER_DIR");
}

PrivateServer::~PrivateServer() {
    try {
        if (m_running) script("stop");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
}

void PrivateServer::kill() {
    script("kill");
    m_running = false;
}

void PrivateServer::resume() {
    script("resume");
    m_running = true;
}

std::string PrivateServer::database(const std::string& name) const {
    return "localhost/" + std::to_string(m_port) + ":" + m_folder + "/" + name;
}

}  // namespace test_support
