#include "platform/async_socket.h"

#include "platform/message_loop.h"
#include "platform/socket_errors.h"
#include "platform/socket_notify.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h> // splice
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace tumoli::platform {
namespace {

thread_local int lastError = 0;

int Fail(int code) {
    lastError = code;
    return SOCKET_ERROR;
}

int FailErrno() {
    return Fail(SocketErrorFromErrno(errno));
}

enum class Phase { Fresh, Connecting, Connected, Listening, Done };

struct SocketEntry {
    HWND hwnd = 0;
    UINT msg = 0;
    long events = 0;
    MessageLoop* loop = nullptr;
    Phase phase = Phase::Fresh;
    bool readPending = false;   // a read notification is out; the next receive re-arms
    bool acceptPending = false; // likewise for accept
    bool wantWrite = false;     // a send would have blocked
    bool closeReported = false;
    // The failure a receive met (a reset): the system reports it once, so
    // the close that follows carries it instead of an orderly end.
    int receiveError = 0;
    // What epoll watches for now. Every registration is one-shot: a report
    // disarms the socket, so arming it again is the only call a cycle needs.
    uint32_t armed = 0;
};

// Sockets are spread over shards by number so that the threads of many
// downloads do not queue for one lock. Lock order: a shard, then the window
// registry, then a loop's queue; never two shards at once.
struct Shard {
    std::mutex mutex;
    std::unordered_map<int, SocketEntry> sockets;
};
constexpr size_t kShards = 64;

Shard& ShardOf(int fd) {
    static std::array<Shard, kShards> shards;
    return shards[static_cast<unsigned>(fd) % kShards];
}

SocketEntry* Find(Shard& shard, int fd) {
    auto it = shard.sockets.find(fd);
    return it == shard.sockets.end() ? nullptr : &it->second;
}

void Notify(int fd, const SocketEntry& e, long event, int error) {
    if (e.events & event)
        PostSocketMessage(e.loop, e.hwnd, e.msg, fd,
                          MakeLong(static_cast<uint16_t>(event), static_cast<uint16_t>(error)));
}

// Tells the owning loop what to wait for, from the socket's state.
void UpdateWatch(int fd, SocketEntry& e) {
    if (!e.loop) return;
    uint32_t mask = 0;
    switch (e.phase) {
    case Phase::Connecting:
        mask = EPOLLOUT;
        break;
    case Phase::Listening:
        if ((e.events & FD_ACCEPT) && !e.acceptPending) mask = EPOLLIN;
        break;
    case Phase::Connected:
        if ((e.events & (FD_READ | FD_CLOSE)) && !e.readPending && !e.closeReported)
            mask |= EPOLLIN | EPOLLRDHUP;
        if ((e.events & FD_WRITE) && e.wantWrite) mask |= EPOLLOUT;
        break;
    case Phase::Fresh:
    case Phase::Done:
        break;
    }
    if (mask == e.armed) return;
    // Disarmed as one-shot too, so not even a hang-up is reported then.
    e.loop->WatchSocket(fd, mask | EPOLLONESHOT);
    e.armed = mask;
}

sockaddr_in MakeAddress(Ipv4 address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

// The system's form of an address of either family.
struct SystemAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

SystemAddress ToSystem(const NetAddress& a) {
    SystemAddress out;
    if (a.Family == AddressFamily::V4) {
        auto* sa = reinterpret_cast<sockaddr_in*>(&out.storage);
        sa->sin_family = AF_INET;
        std::memcpy(&sa->sin_addr, a.Bytes.data(), 4);
        sa->sin_port = htons(a.Port);
        out.length = sizeof(sockaddr_in);
    } else {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&out.storage);
        sa->sin6_family = AF_INET6;
        std::memcpy(&sa->sin6_addr, a.Bytes.data(), 16);
        sa->sin6_port = htons(a.Port);
        sa->sin6_scope_id = a.ScopeId;
        out.length = sizeof(sockaddr_in6);
    }
    return out;
}

std::optional<NetAddress> FromSystem(const sockaddr* sa) {
    NetAddress a;
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        std::memcpy(a.Bytes.data(), &in->sin_addr, 4);
        a.Port = ntohs(in->sin_port);
        return a;
    }
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        a.Family = AddressFamily::V6;
        std::memcpy(a.Bytes.data(), &in6->sin6_addr, 16);
        a.Port = ntohs(in6->sin6_port);
        a.ScopeId = in6->sin6_scope_id;
        return a;
    }
    return std::nullopt;
}

int ResolverError(int rc) {
    switch (rc) {
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_FAIL:
        return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return WSANO_DATA;
#endif
    default:
        return WSAHOST_NOT_FOUND;
    }
}

} // namespace

int SockLastError() {
    return lastError;
}

SOCKET SockCreate() {
    return SockCreateFor(AddressFamily::V4);
}

SOCKET SockCreateFor(AddressFamily family) {
    const bool v6 = family == AddressFamily::V6;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return FailErrno();
    if (v6) {
        // One family per socket: an IPv6 listener never takes IPv4 peers.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    }
    Shard& shard = ShardOf(fd);
    std::lock_guard lock(shard.mutex);
    shard.sockets[fd] = SocketEntry{};
    return fd;
}

int SockAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events) {
    Shard& shard = ShardOf(s);
    std::lock_guard lock(shard.mutex);
    SocketEntry* e = Find(shard, s);
    if (!e) return Fail(WSAENOTSOCK);
    MessageLoop* loop = events ? LoopOfWindow(hwnd) : e->loop;
    if (events && !loop) return Fail(WSAEINVAL);
    const int flags = ::fcntl(s, F_GETFL);
    ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
    if (e->loop && e->loop != loop) {
        e->loop->UnwatchSocket(s);
        e->armed = 0;
    }
    e->hwnd = hwnd;
    e->msg = msg;
    e->events = events;
    e->loop = loop;
    // A new selection starts the recording afresh.
    e->readPending = e->acceptPending = false;
    if (e->phase == Phase::Connected && (events & FD_WRITE)) Notify(s, *e, FD_WRITE, 0);
    UpdateWatch(s, *e);
    return 0;
}

namespace {
int ConnectSystem(SOCKET s, const sockaddr* sa, socklen_t length) {
    Shard& shard = ShardOf(s);
    std::lock_guard lock(shard.mutex);
    SocketEntry* e = Find(shard, s);
    if (!e) return Fail(WSAENOTSOCK);
    const int rc = ::connect(s, sa, length);
    const int err = rc == 0 ? 0 : errno;
    if (!e->loop) { // blocking socket
        if (rc != 0) return FailErrno();
        e->phase = Phase::Connected;
        return 0;
    }
    switch (err) {
    case 0:
        e->phase = Phase::Connected;
        Notify(s, *e, FD_CONNECT, 0);
        break;
    case EINPROGRESS:
        e->phase = Phase::Connecting;
        break;
    case ECONNREFUSED:
    case ETIMEDOUT:
    case ENETUNREACH:
    case EHOSTUNREACH:
        // Refusals the kernel knows at once arrive as the connect event, as
        // they would after a handshake.
        e->phase = Phase::Done;
        Notify(s, *e, FD_CONNECT, SocketErrorFromErrno(err));
        break;
    default:
        return Fail(SocketErrorFromErrno(err));
    }
    UpdateWatch(s, *e);
    return Fail(WSAEWOULDBLOCK);
}
} // namespace

int SockConnect(SOCKET s, Ipv4 address, uint16_t port) {
    const sockaddr_in sa = MakeAddress(address, port);
    return ConnectSystem(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
}

int SockConnectTo(SOCKET s, const NetAddress& address) {
    const SystemAddress sa = ToSystem(address);
    return ConnectSystem(s, sa.get(), sa.length);
}

namespace {
// What every receive does after taking bytes (or failing to): keeps a real
// error of the connection for the close and re-arms the read notification.
int AfterReceive(SOCKET s, ssize_t n, int err, bool connectionError = true) {
    {
        Shard& shard = ShardOf(s);
        std::lock_guard lock(shard.mutex);
        SocketEntry* e = Find(shard, s);
        if (!e) return Fail(WSAENOTSOCK);
        if (n < 0 && connectionError && err != EAGAIN && err != EWOULDBLOCK && err != EINTR)
            e->receiveError = SocketErrorFromErrno(err);
        if (e->readPending) {
            e->readPending = false;
            UpdateWatch(s, *e);
        }
    }
    if (n < 0) return Fail(SocketErrorFromErrno(err));
    return static_cast<int>(n);
}
} // namespace

int SockRecv(SOCKET s, void* buffer, int length) {
    const ssize_t n = ::recv(s, buffer, static_cast<size_t>(length), 0);
    return AfterReceive(s, n, errno);
}

int SockReceiveToPipe(SOCKET s, int pipeWrite, int length) {
    // The socket is non-blocking; the pipe is too, so a full pipe can never
    // hold up the loop (the caller empties it between calls anyway).
    const ssize_t n = ::splice(s, nullptr, pipeWrite, nullptr, static_cast<size_t>(length),
                               SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    const int err = errno;
    // A refusal to splice (EINVAL) is no error of the connection: the caller
    // reads the ordinary way, and the close must not report it.
    return AfterReceive(s, n, err, !(n < 0 && err == EINVAL));
}

int SockPostRead(SOCKET s) {
    Shard& shard = ShardOf(s);
    std::lock_guard lock(shard.mutex);
    SocketEntry* e = Find(shard, s);
    if (!e) return Fail(WSAENOTSOCK);
    if (e->phase != Phase::Connected || e->closeReported || !(e->events & FD_READ) || !e->loop)
        return 0;
    // One waiting is enough: each would post the next, and read notifications
    // would multiply. (A receive made while one waits, in a handler that
    // pumped messages, clears readPending without taking it from the queue.)
    const LPARAM read = MakeLong(static_cast<uint16_t>(FD_READ), 0);
    if (e->loop->SocketMessageQueued(s, read)) return 0;
    // Counts as the one read notification out: the next receive re-arms.
    e->readPending = true;
    UpdateWatch(s, *e);
    Notify(s, *e, FD_READ, 0);
    return 0;
}

int SockSend(SOCKET s, const void* data, int length) {
    const ssize_t n = ::send(s, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    const int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) {
        Shard& shard = ShardOf(s);
        std::lock_guard lock(shard.mutex);
        if (SocketEntry* e = Find(shard, s)) {
            e->wantWrite = true;
            UpdateWatch(s, *e);
        }
    }
    return Fail(SocketErrorFromErrno(err));
}

int SockBind(SOCKET s, Ipv4 address, uint16_t port) {
    const sockaddr_in sa = MakeAddress(address, port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return FailErrno();
    return 0;
}

int SockBindTo(SOCKET s, const NetAddress& address) {
    const SystemAddress sa = ToSystem(address);
    if (::bind(s, sa.get(), sa.length) != 0) return FailErrno();
    return 0;
}

int SockListen(SOCKET s, int backlog) {
    if (::listen(s, backlog) != 0) return FailErrno();
    Shard& shard = ShardOf(s);
    std::lock_guard lock(shard.mutex);
    if (SocketEntry* e = Find(shard, s)) {
        e->phase = Phase::Listening;
        UpdateWatch(s, *e);
    }
    return 0;
}

SOCKET SockAccept(SOCKET s) {
    const int fd = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
    const int err = errno;
    SocketEntry e;
    {
        Shard& shard = ShardOf(s);
        std::lock_guard lock(shard.mutex);
        SocketEntry* listener = Find(shard, s);
        if (!listener) {
            if (fd >= 0) ::close(fd);
            return Fail(WSAENOTSOCK);
        }
        if (listener->acceptPending) {
            listener->acceptPending = false;
            UpdateWatch(s, *listener);
        }
        if (fd < 0) return Fail(SocketErrorFromErrno(err));
        // The new socket takes over the listener's selection.
        e = *listener;
    }
    e.phase = Phase::Connected;
    e.readPending = e.acceptPending = e.wantWrite = e.closeReported = false;
    e.armed = 0;
    if (e.loop) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    Shard& shard = ShardOf(fd);
    std::lock_guard lock(shard.mutex);
    SocketEntry& stored = shard.sockets[fd] = e;
    UpdateWatch(fd, stored);
    return fd;
}

namespace {
int AddressOf(SOCKET s, Ipv4& address, uint16_t& port, int (*query)(int, sockaddr*, socklen_t*)) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (query(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return FailErrno();
    address = ntohl(sa.sin_addr.s_addr);
    port = ntohs(sa.sin_port);
    return 0;
}
} // namespace

int SockLocalAddress(SOCKET s, Ipv4& address, uint16_t& port) {
    return AddressOf(s, address, port, &::getsockname);
}

int SockPeerAddress(SOCKET s, Ipv4& address, uint16_t& port) {
    return AddressOf(s, address, port, &::getpeername);
}

namespace {
int NetAddressOf(SOCKET s, NetAddress& address, int (*query)(int, sockaddr*, socklen_t*)) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (query(s, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return FailErrno();
    const auto a = FromSystem(reinterpret_cast<const sockaddr*>(&ss));
    if (!a) return Fail(WSAEAFNOSUPPORT);
    address = *a;
    return 0;
}
} // namespace

int SockLocalNetAddress(SOCKET s, NetAddress& address) {
    return NetAddressOf(s, address, &::getsockname);
}

int SockPeerNetAddress(SOCKET s, NetAddress& address) {
    return NetAddressOf(s, address, &::getpeername);
}

int SockSetAbortiveClose(SOCKET s) {
    const linger l{1, 0};
    if (::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return FailErrno();
    return 0;
}

int SockClose(SOCKET s) {
    Shard& shard = ShardOf(s);
    std::lock_guard lock(shard.mutex);
    SocketEntry* e = Find(shard, s);
    if (!e) return Fail(WSAENOTSOCK);
    if (e->loop) {
        e->loop->UnwatchSocket(s);
        e->loop->DropSocketMessages(s);
    }
    shard.sockets.erase(s);
    ::close(s);
    return 0;
}

void OnSocketReadiness(int fd, uint32_t ev) {
    Shard& shard = ShardOf(fd);
    std::lock_guard lock(shard.mutex);
    SocketEntry* e = Find(shard, fd);
    if (!e) return;
    e->armed = 0; // the one-shot registration fired
    switch (e->phase) {
    case Phase::Connecting: {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        e->phase = err ? Phase::Done : Phase::Connected;
        Notify(fd, *e, FD_CONNECT, SocketErrorFromErrno(err));
        if (!err) Notify(fd, *e, FD_WRITE, 0);
        break;
    }
    case Phase::Listening:
        if (ev & EPOLLIN) {
            e->acceptPending = true;
            Notify(fd, *e, FD_ACCEPT, 0);
        }
        break;
    case Phase::Connected:
        if ((ev & EPOLLOUT) && e->wantWrite) {
            e->wantWrite = false;
            Notify(fd, *e, FD_WRITE, 0);
        }
        // epoll reports hang-ups even when reads are not watched: only look
        // while no read notification is out.
        if ((ev & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && !e->readPending &&
            !e->closeReported && (e->events & (FD_READ | FD_CLOSE))) {
            // Readable without a hang-up means data. Otherwise a peek tells
            // data from the end of the stream without taking it.
            char c;
            const bool plainData = (ev & EPOLLIN) && !(ev & (EPOLLRDHUP | EPOLLHUP | EPOLLERR));
            const ssize_t n = plainData ? 1 : ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n > 0) {
                e->readPending = true;
                Notify(fd, *e, FD_READ, 0);
            } else if (n == 0) {
                e->closeReported = true;
                Notify(fd, *e, FD_CLOSE, e->receiveError);
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                e->closeReported = true;
                Notify(fd, *e, FD_CLOSE, SocketErrorFromErrno(errno));
            }
        }
        break;
    case Phase::Fresh:
    case Phase::Done:
        break;
    }
    UpdateWatch(fd, *e);
}

void ForgetLoopSockets(MessageLoop* loop) {
    for (size_t i = 0; i < kShards; ++i) {
        Shard& shard = ShardOf(static_cast<int>(i));
        std::lock_guard lock(shard.mutex);
        for (auto& [fd, e] : shard.sockets) {
            if (e.loop != loop) continue;
            e.loop = nullptr;
            e.events = 0;
        }
    }
}

int ResolveHost(const std::string& name, Ipv4& address) {
    if (const auto dotted = ParseDottedAddress(name)) {
        address = *dotted;
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (rc != 0 || !result) return ResolverError(rc);
    address = ntohl(reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(result);
    return 0;
}

std::optional<Ipv4> ParseDottedAddress(const std::string& text) {
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

std::string DottedAddress(Ipv4 address) {
    char buf[INET_ADDRSTRLEN];
    const in_addr a{htonl(address)};
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

bool SameHost(const NetAddress& a, const NetAddress& b) {
    if (a.Family != b.Family) return false;
    const size_t n = a.Family == AddressFamily::V4 ? 4 : 16;
    return std::memcmp(a.Bytes.data(), b.Bytes.data(), n) == 0;
}

std::string AddressText(const NetAddress& a) {
    char buf[INET6_ADDRSTRLEN];
    const int family = a.Family == AddressFamily::V4 ? AF_INET : AF_INET6;
    if (!::inet_ntop(family, a.Bytes.data(), buf, sizeof buf)) return {};
    return buf;
}

std::optional<NetAddress> ParseNetAddress(const std::string& text) {
    NetAddress a;
    if (::inet_pton(AF_INET, text.c_str(), a.Bytes.data()) == 1) return a;
    a.Family = AddressFamily::V6;
    if (::inet_pton(AF_INET6, text.c_str(), a.Bytes.data()) == 1) return a;
    return std::nullopt;
}

int ResolveHostAddresses(const std::string& name, uint16_t port, std::vector<NetAddress>& out) {
    out.clear();
    // A zero byte would end the name early and resolve another host.
    if (name.empty() || name.find('\0') != std::string::npos) return WSAHOST_NOT_FOUND;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    // No AI_ADDRCONFIG: it hides loopback addresses of a family no other
    // interface has; an address that cannot be reached fails at once and
    // the next one is tried.
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (rc != 0 || !result) return ResolverError(rc);
    for (const addrinfo* ai = result; ai; ai = ai->ai_next) {
        auto a = FromSystem(ai->ai_addr);
        if (!a) continue;
        a->Port = port;
        bool seen = false;
        for (const auto& known : out)
            seen = seen || SameHost(known, *a);
        if (!seen) out.push_back(*a);
    }
    ::freeaddrinfo(result);
    return out.empty() ? WSAHOST_NOT_FOUND : 0;
}

} // namespace tumoli::platform
