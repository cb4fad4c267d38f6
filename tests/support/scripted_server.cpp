/*
 * Provides loopback test servers. Listener helpers open an IPv4, IPv6 or Unix stream socket, and
 * ScriptedServer accepts on its own thread. It wraps each accepted socket in a ScriptedConnection
 * and hands it to the test's script with a 0-based index. ScriptedConnection keeps received bytes
 * in pending_, so ReadHead, ReadLine, ReadBytes, ReadSome and ReadToEnd can be mixed on one
 * connection, each taking from the front of that buffer. RouteServer builds an HTTP responder on
 * top, matching each request path against a table behind a mutex that the test thread and the
 * server thread share.
 */
#include "support/scripted_server.h"

#include "platform/monotonic_clock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tumoli::test {
namespace {

// Binds [::1] only (IPV6_V6ONLY), on the given port or, for 0, on a free one; the port actually
// bound is written back through `port` from getsockname.
int ListenLoopback6(uint16_t& port, int receiveBuffer) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    // SO_RCVBUF is set before listen so accepted sockets inherit it, and the window offered in the
    // handshake is already small.
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    sa.sin6_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0)
        throw std::runtime_error("cannot listen on [::1]");
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin6_port);
    return fd;
}

// Here a refused SO_RCVBUF throws, while the IPv6 path ignores that call's result.
int ListenLoopback(uint16_t& port, int receiveBuffer = 0, bool ipv6 = false) {
    if (ipv6) return ListenLoopback6(port, receiveBuffer);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (receiveBuffer > 0 &&
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0)
        throw std::runtime_error("cannot set the receive buffer");
    sockaddr_in sa{};
    sa.sin_port = htons(port);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0)
        throw std::runtime_error("cannot listen on loopback");
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    return fd;
}

// Any file already at `path` is unlinked first, since bind fails when the path exists; the length
// check leaves room for the terminating zero that memcpy copies.
int ListenUnix(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0)
        throw std::runtime_error("cannot listen on " + path);
    return fd;
}

} // namespace

ScriptedConnection::~ScriptedConnection() {
    Close();
}

int ScriptedConnection::Receive(char* buf, int len, int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    // errno is cleared so a poll time-out, which returns 0 and leaves errno alone, shows as -1
    // with errno 0; ReceiveMore and WaitForPeerClose use that to tell silence from a broken
    // connection.
    errno = 0;
    if (::poll(&p, 1, timeoutMs) <= 0) return -1;
    return static_cast<int>(::recv(fd_, buf, static_cast<size_t>(len), 0));
}

bool ScriptedConnection::ReceiveMore(int timeoutMs) {
    char buf[4096];
    const int n = Receive(buf, static_cast<int>(std::min(readPiece_, sizeof buf)), timeoutMs);
    // 0 is an orderly close, and an error other than EAGAIN is a reset or failure; a plain
    // time-out (errno 0) leaves peerClosed_ false. Each receive is capped by readPiece_ and by the
    // 4096-byte buffer.
    if (n == 0 || (n < 0 && errno != 0 && errno != EAGAIN)) peerClosed_ = true;
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
    // The pause follows every successful receive, which is how ReadSlowly throttles the sending
    // peer.
    if (readPauseMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(readPauseMs_));
    return true;
}

std::string ScriptedConnection::ReadHead(int timeoutMs) {
    for (size_t searched = 0;;) {
        if (const auto end = pending_.find("\r\n\r\n", searched); end != std::string::npos) {
            std::string head = pending_.substr(0, end + 4);
            // Bytes after the blank line, such as a body, stay in pending_ for the next read.
            pending_.erase(0, end + 4);
            return head;
        }
        // The next search starts three bytes before the old end so a terminator split across
        // receives is still found: with "GET / HTTP/1.1\r\n\r" (17 bytes) buffered, searched
        // becomes 14, and once "\n" arrives the match is found at 14.
        searched = pending_.size() < 3 ? 0 : pending_.size() - 3;
        if (!ReceiveMore(timeoutMs)) return {};
    }
}

bool ScriptedConnection::ReadLine(std::string& line, int timeoutMs) {
    for (size_t searched = 0;;) {
        if (const auto end = pending_.find("\r\n", searched); end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 2);
            return true;
        }
        // Backs up one byte so a CR ending one receive and an LF starting the next still match.
        searched = pending_.empty() ? 0 : pending_.size() - 1;
        if (!ReceiveMore(timeoutMs)) return false;
    }
}

void ScriptedConnection::Send(std::string_view bytes) {
    // Loops over partial sends; MSG_NOSIGNAL makes a send to a closed peer fail instead of raising
    // SIGPIPE, and any failure stops sending without notice.
    while (!bytes.empty() && fd_ >= 0) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void ScriptedConnection::SendInPieces(std::string_view bytes, size_t piece, int pauseMs) {
    // Sends consecutive slices of `piece` bytes, the last one shorter: 10 bytes in pieces of 4 go
    // out as 4, 4, 2, with the pause after each, the last included.
    for (size_t i = 0; i < bytes.size(); i += piece) {
        Send(bytes.substr(i, piece));
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
}

void ScriptedConnection::Close() {
    if (fd_ >= 0) ::close(fd_);
    // Setting fd_ to -1 makes a second Close do nothing and makes Send stop.
    fd_ = -1;
}

void ScriptedConnection::Reset() {
    if (fd_ < 0) return;
    // Linger on with zero time makes close drop unsent data and send RST, so the peer sees a
    // reset.
    const linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
}

bool ScriptedConnection::WaitForPeerClose(int timeoutMs) {
    char buf[4096];
    for (;;) {
        // Received bytes are thrown away, not added to pending_. Returns true on end of stream or
        // on an error such as a reset; a time-out returns false because errno stays 0.
        const int n = Receive(buf, sizeof buf, timeoutMs);
        if (n == 0) return true;
        if (n < 0) return errno != 0 && errno != EAGAIN;
    }
}

std::string ScriptedConnection::ReadSome(int timeoutMs) {
    // Receives only when nothing is buffered, then hands over the whole buffer, read-ahead
    // included.
    if (pending_.empty()) ReceiveMore(timeoutMs);
    std::string out;
    out.swap(pending_);
    return out;
}

std::string ScriptedConnection::ReadBytes(size_t count, int timeoutMs) {
    // Bytes past `count` stay buffered for later reads.
    while (pending_.size() < count && ReceiveMore(timeoutMs)) {
    }
    std::string out = pending_.substr(0, count);
    pending_.erase(0, out.size());
    return out;
}

std::string ScriptedConnection::ReadToEnd(int timeoutMs) {
    while (ReceiveMore(timeoutMs)) {
    }
    std::string out;
    out.swap(pending_);
    return out;
}

bool ScriptedConnection::StaysQuiet(int quietMs) {
    const size_t before = pending_.size();
    // False when any byte arrives or the peer closes during the wait.
    return !ReceiveMore(quietMs) && !peerClosed_ && pending_.size() == before;
}

ScriptedServer::ScriptedServer(Script script, Options options)
    : port_(options.port), ipv6_(options.ipv6) {
    // The listener is made here on the caller's thread, so a bind failure throws to the test and
    // Port() and Url() are valid once the constructor returns.
    listener_ = options.unixPath.empty()
                    ? ListenLoopback(port_, options.receiveBuffer, options.ipv6)
                    : ListenUnix(options.unixPath);
    if (!options.unixPath.empty()) port_ = 0;
    // Connections are handled strictly one at a time, so a script that blocks holds up every later
    // accept.
    thread_ = std::thread([this, script = std::move(script)] {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            // The 50 ms poll lets the loop see stop_ without waiting for a connection.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // The connection's destructor closes the socket once the script returns.
            ScriptedConnection c(fd);
            script(c, connections_++);
        }
    });
}

ScriptedServer::~ScriptedServer() {
    // join waits for a running script to return, so a script stuck in a wait delays destruction up
    // to its own time-out.
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

std::string ScriptedServer::Url(const std::string& path) const {
    return std::string(ipv6_ ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_) +
           path;
}

std::vector<std::string> ScriptedServer::Heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
}

std::vector<uint64_t> ScriptedServer::HeadTimes() const {
    std::lock_guard lock(mutex_);
    return headTimes_;
}

void ScriptedServer::RecordHead(const std::string& head) {
    std::lock_guard lock(mutex_);
    heads_.push_back(head);
    // Head and time are pushed under one lock, so both vectors keep the same length and index i
    // pairs them.
    headTimes_.push_back(platform::TickCount64());
}

ScriptedServer::Script AnswerEach(std::string reply) {
    // The index is ignored; the head is read even when it comes back empty, and the same reply is
    // always sent.
    return [reply = std::move(reply)](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send(reply);
        c.WaitForPeerClose();
    };
}

bool ShrinkSendBufferOfConnectionTo(uint16_t port, int bytes) {
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = -1;
        try {
            // Entries are descriptor numbers; a name that is not a number is skipped.
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port ||
            ntohl(peer.sin_addr.s_addr) != INADDR_LOOPBACK)
            continue;
        // setsockopt comes before `found` in the expression so every matching socket is shrunk;
        // found stays true once any call succeeds.
        found = ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0 || found;
    }
    return found;
}

// Serve runs on the server's thread, which is why routes_ and requests_ are touched only under
// mutex_.
RouteServer::RouteServer() : server_([this](ScriptedConnection& c, int) { Serve(c); }) {}

void RouteServer::Set(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    // Setting a known path replaces its answer in place, so each path appears once in routes_.
    for (auto& [p, a] : routes_)
        if (p == path) {
            a = std::move(answer);
            return;
        }
    routes_.emplace_back(path, std::move(answer));
}

std::string RouteServer::Host() const {
    return "127.0.0.1:" + std::to_string(server_.Port());
}

std::vector<std::string> RouteServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int RouteServer::Count(const std::string& request) const {
    int n = 0;
    for (const auto& r : Requests())
        n += r == request;
    return n;
}

void RouteServer::Serve(ScriptedConnection& c) {
    const std::string head = c.ReadHead();
    if (head.empty()) return;
    // The path is the text between the first two spaces of the request line, query included, and
    // must equal a route exactly.
    const auto sp1 = head.find(' ');
    const auto sp2 = head.find(' ', sp1 + 1);
    const std::string method = head.substr(0, sp1);
    const std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    Answer answer{404, "<html><body>Not Found</body></html>", "", false};
    {
        std::lock_guard lock(mutex_);
        // Every request is recorded before its answer is chosen, stalled ones too.
        requests_.push_back(method + " " + path);
        for (const auto& [p, a] : routes_)
            if (p == path) answer = a;
    }
    if (answer.Stall) {
        // Sends nothing and waits up to 15 s for the client to give up.
        c.WaitForPeerClose(15000);
        return;
    }
    std::string reply =
        "HTTP/1.1 " + std::to_string(answer.Status) + " Status\r\n" + answer.ExtraHeaders;
    // Content-Length is added from the body unless ExtraHeaders already frames it: a 3-byte body
    // gets "Content-Length: 3".
    if (answer.ExtraHeaders.find("Content-Length") == std::string::npos &&
        answer.ExtraHeaders.find("Transfer-Encoding") == std::string::npos)
        reply += "Content-Length: " + std::to_string(answer.Body.size()) + "\r\n";
    reply += "Connection: close\r\n\r\n";
    // A HEAD reply keeps the body's Content-Length but leaves out the body.
    if (method != "HEAD") reply += answer.Body;
    c.Send(reply);
    c.Close();
}

uint16_t ClosedLoopbackPort() {
    uint16_t port = 0;
    // Binds port 0 so the system picks a free port, then closes the listener so nothing listens
    // there.
    const int fd = ListenLoopback(port);
    ::close(fd);
    return port;
}

std::string TestPattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    // A linear congruential sequence started from `seed`; each byte is the top 8 bits of the
    // state, since the low bits of such a sequence repeat with short periods.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

} // namespace tumoli::test
