// A slow link on loopback: listens on a port of 127.0.0.1, forwards every connection to the
// server's port there, and holds every chunk it reads for the delay before passing it on, each
// way on its own, in order. Over a link of D ms one way, a request and its reply cost 2 D
// whatever the engine does; this makes that cost visible on one machine.
//
// It counts the server's replies: a reply is each time the server starts sending on a connection
// after the client has sent on it since the server last did (one request/response turn, however
// many chunks either side's part takes). A server that speaks first (none of ours does) is not
// counted until the client has spoken. The count goes into the count file when the proxy ends
// (SIGTERM or SIGINT), as "replies=N connections=M".

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "programs/support/CommandLine.h"
#include "programs/support/UsageError.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: quorlan-delay-proxy --target PORT [--listen PORT] [--delay MS] [--count-file PATH]\n"
    "  forwards 127.0.0.1:LISTEN to 127.0.0.1:TARGET, delaying every chunk by MS milliseconds\n"
    "  each way (default 0); LISTEN 0 (the default) takes a free port. Prints \"listening PORT\"\n"
    "  once it accepts connections; on SIGTERM or SIGINT writes \"replies=N connections=M\" to\n"
    "  the count file (and to standard output) and ends.\n";

volatile std::sig_atomic_t g_stop = 0;

void onStop(int) { g_stop = 1; }

struct Options {
    int listenPort = 0;
    int targetPort = 0;
    int delayMs = 0;
    std::string countFile;
};

int portNumber(const std::string& text, const char* what, int lowest) {
    std::size_t used = 0;
    int value = -1;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || value < lowest || value > 65535)
        throw tool_support::UsageError(std::string(what) + " is not a port number: " + text);
    return value;
}

// A file descriptor closed with its owner.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

void setNoDelay(int fd) {
    // Each chunk goes out when it is due; Nagle's wait would add to the delay being measured.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// One direction of one connection: what was read, each chunk with the time it may go on.
struct Direction {
    struct Chunk {
        Clock::time_point due;
        std::string bytes;  // empty: the sender closed its side
    };
    std::deque<Chunk> queue;
    std::size_t sentOfFront = 0;
    bool readClosed = false;  // nothing more will come from this side
    bool writeClosed = false;
};

struct Connection {
    Fd client, server;
    Direction up, down;  // client -> server, server -> client
    bool clientSpoke = false;
    bool done() const { return up.writeClosed && down.writeClosed; }
};

// Reads what is there from `from` into `dir`; false when the side closed.
bool readInto(int from, Direction& dir, Clock::duration delay) {
    char buffer[65536];
    ssize_t n = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    if (n <= 0) {
        dir.readClosed = true;
        dir.queue.push_back({Clock::now() + delay, std::string()});
        return false;
    }
    dir.queue.push_back({Clock::now() + delay, std::string(buffer, static_cast<std::size_t>(n))});
    return true;
}

// Sends what is due of `dir` to `to`.
void sendDue(int to, Direction& dir, Clock::time_point now) {
    while (!dir.queue.empty() && dir.queue.front().due <= now && !dir.writeClosed) {
        Direction::Chunk& c = dir.queue.front();
        if (c.bytes.empty()) {
            ::shutdown(to, SHUT_WR);
            dir.writeClosed = true;
            dir.queue.clear();
            return;
        }
        ssize_t n = ::send(to, c.bytes.data() + dir.sentOfFront, c.bytes.size() - dir.sentOfFront,
                           MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            // The receiver is gone: what is left has nowhere to go.
            dir.writeClosed = true;
            dir.queue.clear();
            return;
        }
        dir.sentOfFront += static_cast<std::size_t>(n);
        if (dir.sentOfFront < c.bytes.size()) return;
        dir.queue.pop_front();
        dir.sentOfFront = 0;
    }
}

int run(const Options& o) {
    Fd listener(::socket(AF_INET, SOCK_STREAM, 0));
    if (listener.get() < 0) throw std::runtime_error(std::strerror(errno));
    int one = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at = loopback(o.listenPort);
    if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener.get(), 16) != 0)
        throw std::runtime_error("cannot listen on port " + std::to_string(o.listenPort) + ": " +
                                 std::strerror(errno));
    socklen_t length = sizeof at;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&at), &length);
    std::printf("listening %d\n", ntohs(at.sin_port));
    std::fflush(stdout);

    const Clock::duration delay = std::chrono::milliseconds(o.delayMs);
    std::vector<std::unique_ptr<Connection>> connections;
    long long replies = 0, accepted = 0;
    while (!g_stop) {
        std::vector<pollfd> fds{{listener.get(), POLLIN, 0}};
        Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);
        for (const auto& c : connections) {
            // A side is read while it is open; a queue waiting for a full socket asks to write.
            short up = c->up.readClosed ? 0 : POLLIN, down = c->down.readClosed ? 0 : POLLIN;
            if (!c->up.queue.empty()) {
                next = std::min(next, c->up.queue.front().due);
                if (c->up.sentOfFront > 0) down |= POLLOUT;
            }
            if (!c->down.queue.empty()) {
                next = std::min(next, c->down.queue.front().due);
                if (c->down.sentOfFront > 0) up |= POLLOUT;
            }
            // A closed side would report its hang-up at once, again and again: poll leaves
            // out a negative descriptor.
            fds.push_back({up != 0 ? c->client.get() : -1, up, 0});
            fds.push_back({down != 0 ? c->server.get() : -1, down, 0});
        }
        // To the nanosecond: poll's milliseconds would hold each chunk up to one more, and a
        // round trip is two chunks' waits.
        const long long wait = std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count());
        const timespec timeout{static_cast<time_t>(wait / 1000000000),
                               static_cast<long>(wait % 1000000000)};
        if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));

        if (fds[0].revents & POLLIN) {
            Fd client(::accept(listener.get(), nullptr, nullptr));
            if (client.get() >= 0) {
                auto c = std::make_unique<Connection>();
                c->server.reset(::socket(AF_INET, SOCK_STREAM, 0));
                sockaddr_in target = loopback(o.targetPort);
                if (c->server.get() >= 0 &&
                    ::connect(c->server.get(), reinterpret_cast<sockaddr*>(&target),
                              sizeof target) == 0) {
                    setNoDelay(client.get());
                    setNoDelay(c->server.get());
                    c->client.reset(client.release());
                    connections.push_back(std::move(c));
                    ++accepted;
                }
            }
        }
        for (std::size_t i = 0; i < connections.size() && 1 + 2 * i + 1 < fds.size(); ++i) {
            Connection& c = *connections[i];
            const pollfd& fromClient = fds[1 + 2 * i];
            const pollfd& fromServer = fds[2 + 2 * i];
            if (fromClient.revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!c.up.readClosed) {
                    std::size_t before = c.up.queue.size();
                    readInto(c.client.get(), c.up, delay);
                    if (c.up.queue.size() > before && !c.up.queue.back().bytes.empty())
                        c.clientSpoke = true;
                }
            }
            if (fromServer.revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!c.down.readClosed) {
                    std::size_t before = c.down.queue.size();
                    readInto(c.server.get(), c.down, delay);
                    if (c.down.queue.size() > before && !c.down.queue.back().bytes.empty() &&
                        c.clientSpoke) {
                        ++replies;
                        c.clientSpoke = false;
                    }
                }
            }
        }
        now = Clock::now();
        for (auto& c : connections) {
            sendDue(c->server.get(), c->up, now);
            sendDue(c->client.get(), c->down, now);
            // A side whose peer can take nothing more is of no further use.
            if (c->up.writeClosed && !c->down.readClosed && c->down.queue.empty() &&
                c->up.readClosed) {
                c->down.readClosed = true;
                c->down.writeClosed = true;
            }
        }
        std::erase_if(connections, [](const auto& c) { return c->done(); });
    }

    const std::string line =
        "replies=" + std::to_string(replies) + " connections=" + std::to_string(accepted) + "\n";
    if (!o.countFile.empty()) std::ofstream(o.countFile, std::ios::trunc) << line;
    std::fputs(line.c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Options o;
        bool targetGiven = false;
        tool_support::CommandLine line;
        line.option({"--listen"},
                    [&](const std::string& v) { o.listenPort = portNumber(v, "--listen", 0); });
        line.option({"--target"}, [&](const std::string& v) {
            o.targetPort = portNumber(v, "--target", 1);
            targetGiven = true;
        });
        line.option({"--delay"}, [&](const std::string& v) {
            std::size_t used = 0;
            try {
                o.delayMs = std::stoi(v, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != v.size() || o.delayMs < 0 || o.delayMs > 10000)
                throw tool_support::UsageError("--delay is not a number of milliseconds: " + v);
        });
        line.option({"--count-file"}, [&](const std::string& v) { o.countFile = v; });
        line.help({"--help", "-h"});
        if (!line.parse(argc, argv)) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!targetGiven) throw tool_support::UsageError("--target is needed");
        std::signal(SIGTERM, onStop);
        std::signal(SIGINT, onStop);
        std::signal(SIGPIPE, SIG_IGN);
        return run(o);
    } catch (const tool_support::UsageError& e) {
        std::fprintf(stderr, "quorlan-delay-proxy: %s\n%s", e.what(), kUsage);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorlan-delay-proxy: %s\n", e.what());
        return 1;
    }
}
