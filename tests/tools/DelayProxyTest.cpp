/*
 * Checks the delay proxy from outside, as a separate process between a client and a small echo
 * server, both inside the test. The server must be listening before the proxy starts, since its
 * port goes on the proxy's command line, and the client connects to the port that the proxy
 * reports in its output. The test times each exchange and compares the bytes, then stops the proxy
 * and reads the counts it left in a file.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The port is left at zero in the address, so the system picks a free one and getsockname tells
// which. A failed socket call is caught here as well, because bind refuses the descriptor -1.
int listenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        throw std::runtime_error("cannot listen");
    port = ntohs(a.sin_port);
    return fd;
}

int connectTo(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("cannot connect");
    return fd;
}

// Never asks for more than is still wanted, so bytes of a following turn stay in the socket. The
// result is shorter than `n` if the connection closes or fails first.
std::string readExactly(int fd, std::size_t n) {
    std::string got;
    char buffer[4096];
    while (got.size() < n) {
        ssize_t r = ::recv(fd, buffer, std::min(sizeof buffer, n - got.size()), 0);
        if (r <= 0) break;
        got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
}

// The proxy in front of a server of the test's own, stopped (and its count read) at the end.
class ProxyRun {
public:
    ProxyRun(int targetPort, int delayMs)
        : m_out(std::string(::testing::TempDir()) + "proxy-" + std::to_string(::getpid()) + ".out"),
          m_count(m_out + ".count") {
        // A count left by an earlier run with the same process id must not be read as this one's.
        std::remove(m_count.c_str());
        std::vector<std::string> argv = {QUORLAN_DELAY_PROXY,
                                         "--target",
                                         std::to_string(targetPort),
                                         "--delay",
                                         std::to_string(delayMs),
                                         "--count-file",
                                         m_count};
        // These pointers lead into the strings of `argv`, which must stay unchanged until the
        // spawn. The list has to end in a null pointer.
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Waits up to 500 times 10 ms, about five seconds, for the line "listening <port>". If it
        // doesn't come, the port stays 0, which the test checks before connecting.
        for (int i = 0; i < 500 && m_pid > 0 && m_port == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream in(m_out);
            std::string word;
            // The output may still be empty or incomplete when it is read, so anything but the
            // full line puts the port back to 0 and the loop tries again.
            if (!(in >> word >> m_port) || word != "listening") m_port = 0;
        }
    }
    ~ProxyRun() { stop(); }
    int port() const { return m_port; }
    // The proxy is waited for before its count file is read, so it can't still be writing.
    // Clearing m_pid lets the destructor call this again without signalling a process id that may
    // by then belong to another process. Without a count file the result is empty.
    std::string stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        std::ifstream in(m_count);
        std::string line;
        std::getline(in, line);
        return line;
    }

private:
    // m_count is built from m_out, so the order of these two matters.
    std::string m_out, m_count;
    pid_t m_pid = -1;
    int m_port = 0;
};

// A turn through the proxy costs the delay each way, however the bytes are cut up, and the
// bytes come out as they went in; the server's replies are its turns, not its chunks.
TEST(DelayProxy, DelaysEachWayKeepsTheBytesAndCountsTurns) {
    constexpr int kDelayMs = 40;
    constexpr int kTurns = 5;
    int serverPort = 0;
    const int listener = listenOnLoopback(serverPort);
    // The server answers each request in two chunks.
    std::thread server([listener] {
        int c = ::accept(listener, nullptr, nullptr);
        // Both sides run kTurns turns of 1000 bytes; if they differed, one would wait for data
        // that never comes or find the connection closed.
        for (int turn = 0; turn < kTurns; ++turn) {
            std::string request = readExactly(c, 1000);
            ::send(c, request.data(), 500, 0);
            ::send(c, request.data() + 500, 500, 0);
        }
        ::close(c);
    });
    ProxyRun proxy(serverPort, kDelayMs);
    ASSERT_NE(proxy.port(), 0);
    int client = connectTo(proxy.port());
    for (int turn = 0; turn < kTurns; ++turn) {
        std::string request;
        // The letters step by 7, so all 26 pass before the pattern repeats, and the four pieces of
        // turn 0 begin with a, i, q and y. Swapped pieces therefore show, and so does a reply from
        // the turn before, as each turn shifts the pattern by one letter.
        for (int i = 0; i < 1000; ++i) request += static_cast<char>('a' + (i * 7 + turn) % 26);
        const auto sent = Clock::now();
        // Sent in pieces: each piece waits its own delay, none waits for another.
        for (std::size_t at = 0; at < request.size(); at += 250)
            ::send(client, request.data() + at, 250, 0);
        EXPECT_EQ(readExactly(client, request.size()), request) << "turn " << turn;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        // With 40 ms each way a turn takes at least 80 ms. Four pieces delayed one after another
        // would need 160 ms for the request alone, which is the upper limit below.
        EXPECT_GE(ms, 2 * kDelayMs) << "turn " << turn;
        // Not the delay per chunk: the pieces travel together.
        EXPECT_LT(ms, 4 * kDelayMs) << "turn " << turn;
    }
    ::close(client);
    // The thread uses the listener, so it must have ended before that is closed.
    server.join();
    ::close(listener);
    // The server sent ten chunks, two for each of five requests, yet five replies are expected.
    EXPECT_EQ(proxy.stop(), "replies=" + std::to_string(kTurns) + " connections=1");
}

}  // namespace
