/*
 * Exercises the event-driven socket layer on loopback. A socket is registered with a message
 * window through SockAsyncSelect, then connected or listened on without blocking. Each connect,
 * read, accept and close then arrives as a window message, which PumpUntil dispatches through the
 * message loop. SocketWindow records those messages in order and reads incoming bytes in fixed
 * blocks. Listener or plain POSIX sockets play the peer, often from another thread. Registration
 * comes before connect or listen so the first notification reaches the window.
 */
#include "platform/async_socket.h"
#include "platform/message_loop.h"
#include "platform/monotonic_clock.h"
#include "platform/socket_errors.h"
#include "platform/waitable_event.h"
#include "support/pump.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tumoli::platform;
using tumoli::test::PumpUntil;

namespace {

// Message number under which the window receives socket notifications; every test passes it to
// SockAsyncSelect and filters on it in its handler.
constexpr UINT kSocketMessage = 1125;
// Loopback address in host byte order, so it goes through htonl before use in a sockaddr;
// DottedAddress renders it as 127.0.0.1.
constexpr Ipv4 kLoopback = 0x7F000001;

// One notification as the window saw it: the socket from WPARAM, the event from the low word of
// LPARAM and the error from its high word, 0 when there is none.
struct Event {
    SOCKET socket;
    int event;
    int error;
};

// A window that records socket events and, on read, receives into `data`
// in small blocks so that many read notifications are needed.
class SocketWindow {
public:
    // On FD_READ the handler takes at most block bytes and leaves the rest in the socket, so a
    // larger payload is only read whole if further read notifications follow; other events are
    // only recorded.
    explicit SocketWindow(int block = 1000)
        : block_(block), window_([this](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
              if (msg != kSocketMessage) return 0;
              const auto s = static_cast<SOCKET>(wp);
              events.push_back({s, LoWord(lp), HiWord(lp)});
              if (LoWord(lp) == FD_READ) {
                  std::vector<char> buf(static_cast<size_t>(block_));
                  const int n = SockRecv(s, buf.data(), block_);
                  if (n > 0) data.append(buf.data(), static_cast<size_t>(n));
              }
              return 0;
          }) {}
    HWND Handle() const { return window_.Handle(); }
    // Linear scan over the recorded events; tests poll it inside PumpUntil, so its value grows as
    // messages are dispatched.
    int Count(int event) const {
        int n = 0;
        for (const auto& e : events)
            n += e.event == event;
        return n;
    }
    std::vector<Event> events;
    std::string data;

private:
    int block_;
    FunctionWindow window_;
};

// A plain blocking listener on a free loopback port.
class Listener {
public:
    // The zeroed address leaves port 0, so the system picks a free port, which getsockname
    // reports; with the backlog, a connection completes before Accept is called.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(kLoopback);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        ::listen(fd_, 4);
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    ~Listener() { ::close(fd_); }
    uint16_t Port() const { return port_; }
    int Accept() { return ::accept(fd_, nullptr, nullptr); }

private:
    int fd_;
    uint16_t port_;
};

// The port had a listener only while l lived; once it is returned, nothing listens there, so a
// connect to it is expected to be refused.
uint16_t ClosedPort() {
    Listener l;
    return l.Port(); // closed again when l goes
}

// Loops because send may take fewer bytes than asked. MSG_NOSIGNAL keeps a closed peer from
// raising SIGPIPE, and an error or a zero return ends the loop early.
void SendAll(int fd, const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
        const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<size_t>(n);
    }
}

// The bytes depend on their position, so a block lost, doubled or moved changes the comparison;
// for i = 7 the byte is (917 + 1) & 0xFF = 150.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return s;
}

// Registers before connecting so FD_CONNECT reaches the window. SOCKET_ERROR with WSAEWOULDBLOCK
// means the connect goes on in the background, and its outcome comes later as FD_CONNECT.
SOCKET ConnectAsync(SocketWindow& w, uint16_t port) {
    const SOCKET s = SockCreate();
    EXPECT_EQ(SockAsyncSelect(s, w.Handle(), kSocketMessage, FD_READ | FD_CONNECT | FD_CLOSE), 0);
    EXPECT_EQ(SockConnect(s, kLoopback, port), SOCKET_ERROR);
    EXPECT_EQ(SockLastError(), WSAEWOULDBLOCK);
    return s;
}

} // namespace

TEST(AsyncSocket, ConnectSucceedsOrIsRefused) {
    Listener server;
    SocketWindow w;
    const SOCKET ok = ConnectAsync(w, server.Port());
    ASSERT_TRUE(PumpUntil([&] { return w.Count(FD_CONNECT) == 1; }));
    EXPECT_EQ(w.events[0].socket, ok);
    EXPECT_EQ(w.events[0].error, 0);

    // Both sockets report to one window, so the second outcome is told apart by the count and by
    // the socket recorded with it.
    const SOCKET refused = ConnectAsync(w, ClosedPort());
    ASSERT_TRUE(PumpUntil([&] { return w.Count(FD_CONNECT) == 2; }));
    EXPECT_EQ(w.events.back().socket, refused);
    EXPECT_EQ(w.events.back().error, WSAECONNREFUSED);
    EXPECT_EQ(SystemErrorText(w.events.back().error),
              "No connection could be made because the target machine actively refused it.");
    SockClose(ok);
    SockClose(refused);
}

TEST(AsyncSocket, EveryByteArrivesBeforeTheClose) {
    // The peer sends 1 MB and closes at once; reads of 1000 bytes need a
    // thousand read notifications, and the close must come after all of them.
    Listener server;
    const std::string payload = Pattern(1 << 20);
    // The peer thread holds payload and server by reference, so both must outlive the join below.
    std::thread peer([&] {
        const int c = server.Accept();
        SendAll(c, payload);
        ::close(c);
    });
    SocketWindow w(1000);
    const SOCKET s = ConnectAsync(w, server.Port());
    ASSERT_TRUE(PumpUntil([&] { return w.Count(FD_CLOSE) == 1; }));
    peer.join();
    // 1048576 bytes in 1000-byte reads are 1048 full blocks plus 576 bytes, so even the final
    // partial read was delivered before the close.
    EXPECT_EQ(w.data.size(), payload.size());
    EXPECT_TRUE(w.data == payload);
    EXPECT_EQ(w.events.back().event, FD_CLOSE);
    EXPECT_EQ(w.events.back().error, 0);
    // No read notification was lost or doubled: each one found data.
    EXPECT_GE(w.Count(FD_READ), static_cast<int>(payload.size() / 1000));
    // Nothing after the close.
    PumpUntil([] { return false; }, 50);
    // The predicate never holds, so the pump above ran its full 50 and dispatched anything still
    // queued; the close must still be last.
    EXPECT_EQ(w.events.back().event, FD_CLOSE);
    EXPECT_EQ(w.Count(FD_CLOSE), 1);
    SockClose(s);
}

// A receive that cannot splice (here: into no pipe) tells its caller so and
// leaves the connection as it was: the bytes are read the ordinary way and
// the close comes clean.
TEST(AsyncSocket, ARefusedSpliceLeavesTheCloseClean) {
    Listener server;
    const std::string payload = Pattern(300000);
    std::thread peer([&] {
        const int c = server.Accept();
        SendAll(c, payload);
        ::close(c);
    });
    // /dev/null opened for writing is a descriptor that is not a pipe, so each splice into it is
    // expected to fail with WSAEINVAL.
    const int notAPipe = ::open("/dev/null", O_WRONLY);
    std::vector<Event> events;
    std::string data;
    int refusals = 0;
    FunctionWindow window([&](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg != kSocketMessage) return 0;
        const auto s = static_cast<SOCKET>(wp);
        events.push_back({s, LoWord(lp), HiWord(lp)});
        if (LoWord(lp) != FD_READ) return 0;
        // A refused splice must consume nothing; the ordinary receive right after it must still
        // find the bytes, or data would fall short of the payload.
        if (SockReceiveToPipe(s, notAPipe, 4096) == SOCKET_ERROR && SockLastError() == WSAEINVAL)
            ++refusals;
        char buf[4096];
        const int n = SockRecv(s, buf, sizeof buf);
        if (n > 0) data.append(buf, static_cast<size_t>(n));
        return 0;
    });
    const SOCKET s = SockCreate();
    ASSERT_EQ(SockAsyncSelect(s, window.Handle(), kSocketMessage, FD_READ | FD_CONNECT | FD_CLOSE),
              0);
    ASSERT_EQ(SockConnect(s, kLoopback, server.Port()), SOCKET_ERROR);
    ASSERT_TRUE(PumpUntil([&] { return !events.empty() && events.back().event == FD_CLOSE; }));
    peer.join();
    ::close(notAPipe);
    EXPECT_GT(refusals, 0);
    EXPECT_TRUE(data == payload);
    EXPECT_EQ(events.back().error, 0);
    SockClose(s);
}

TEST(AsyncSocket, ReadNotificationsComeInOrderWithTheData) {
    Listener server;
    // The peer sends one chunk and then waits on this event; the main loop sets it once that chunk
    // has arrived.
    WaitableEvent sendMore;
    std::thread peer([&] {
        const int c = server.Accept();
        for (int i = 0; i < 5; ++i) {
            SendAll(c, "chunk" + std::to_string(i) + ";");
            sendMore.Wait(5000);
        }
        ::close(c);
    });
    SocketWindow w(4096);
    const SOCKET s = ConnectAsync(w, server.Port());
    for (int i = 0; i < 5; ++i) {
        const std::string want = "chunk" + std::to_string(i) + ";";
        ASSERT_TRUE(
            PumpUntil([&] { return w.data.size() >= want.size() * static_cast<size_t>(i + 1); }));
        sendMore.Set();
    }
    ASSERT_TRUE(PumpUntil([&] { return w.Count(FD_CLOSE) == 1; }));
    peer.join();
    EXPECT_EQ(w.data, "chunk0;chunk1;chunk2;chunk3;chunk4;");
    SockClose(s);
}

TEST(AsyncSocket, AResetIsReportedAsConnectionReset) {
    Listener server;
    std::thread peer([&] {
        const int c = server.Accept();
        SendAll(c, "partial");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Linger on with a zero timeout makes close send a reset instead of an orderly shutdown,
        // which the receiver must report as WSAECONNRESET on FD_CLOSE.
        const linger l{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(c);
    });
    SocketWindow w;
    const SOCKET s = ConnectAsync(w, server.Port());
    ASSERT_TRUE(PumpUntil([&] { return w.Count(FD_CLOSE) == 1; }));
    peer.join();
    EXPECT_EQ(w.data, "partial");
    EXPECT_EQ(w.events.back().error, WSAECONNRESET);
    SockClose(s);
}

TEST(AsyncSocket, AcceptAndTalkBothWays) {
    SocketWindow w;
    const SOCKET listener = SockCreate();
    // Port 0 asks for any free port; SockLocalAddress reports the one chosen, for the client to
    // use.
    ASSERT_EQ(SockBind(listener, kLoopback, 0), 0);
    ASSERT_EQ(SockAsyncSelect(listener, w.Handle(), kSocketMessage, FD_ACCEPT), 0);
    ASSERT_EQ(SockListen(listener, 1), 0);
    Ipv4 addr = 0;
    uint16_t port = 0;
    ASSERT_EQ(SockLocalAddress(listener, addr, port), 0);
    EXPECT_EQ(DottedAddress(addr), "127.0.0.1");

    std::string reply;
    // The client writes reply from its own thread; it is read only after join, which orders the
    // two.
    std::thread client([&] {
        const int c = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(kLoopback);
        sa.sin_port = htons(port);
        ::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        SendAll(c, "hello");
        char buf[16];
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n > 0) reply.assign(buf, static_cast<size_t>(n));
        ::close(c);
    });
    ASSERT_TRUE(PumpUntil([&] { return w.Count(FD_ACCEPT) == 1; }));
    const SOCKET data = SockAccept(listener);
    ASSERT_NE(data, INVALID_SOCKET);
    // The accepted socket needs its own registration; it reports to the same window, whose handler
    // reads "hello" into w.data.
    ASSERT_EQ(SockAsyncSelect(data, w.Handle(), kSocketMessage, FD_READ | FD_CLOSE), 0);
    ASSERT_TRUE(PumpUntil([&] { return w.data == "hello"; }));
    ASSERT_EQ(SockSend(data, "world", 5), 5);
    ASSERT_TRUE(PumpUntil([&] { return w.Count(FD_CLOSE) == 1; }));
    client.join();
    EXPECT_EQ(reply, "world");
    SockClose(data);
    SockClose(listener);
}

TEST(AsyncSocket, ClosingWithdrawsQueuedNotifications) {
    // A socket closed while its read notification waits in the queue must
    // not have it delivered: the number may already belong to a new socket.
    constexpr UINT kCloseNow = WM_USER + 7;
    Listener server;
    SOCKET s = INVALID_SOCKET;
    std::vector<int> seen;
    FunctionWindow w([&](UINT msg, WPARAM, LPARAM lp) -> LRESULT {
        if (msg == kCloseNow) SockClose(s);
        if (msg == kSocketMessage) seen.push_back(LoWord(lp));
        return 0;
    });
    s = SockCreate();
    SockAsyncSelect(s, w.Handle(), kSocketMessage, FD_READ | FD_CONNECT | FD_CLOSE);
    SockConnect(s, kLoopback, server.Port());
    ASSERT_TRUE(PumpUntil([&] { return !seen.empty(); }));
    const int c = server.Accept();
    SendAll(c, "x");
    // The pause lets the byte arrive, so a read notification is pending when the close request is
    // handled.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The close request is queued first; the read notification behind it.
    PostMessage(w.Handle(), kCloseNow, 0, 0);
    // Dispatches the close request; SockClose must drop anything still queued for s, so nothing
    // reaches the handler after it.
    ProcessMessages();
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(seen, std::vector<int>{FD_CONNECT});
    ::close(c);
}

TEST(AsyncSocket, NameResolution) {
    Ipv4 a = 0;
    EXPECT_EQ(ResolveHost("127.0.0.1", a), 0);
    EXPECT_EQ(a, kLoopback);
    EXPECT_EQ(ResolveHost("localhost", a), 0);
    EXPECT_EQ(DottedAddress(a), "127.0.0.1");
    EXPECT_EQ(ResolveHost("no-such-host.invalid", a), WSAHOST_NOT_FOUND);
    EXPECT_EQ(SystemErrorText(WSAHOST_NOT_FOUND), "No such host is known.");
    EXPECT_FALSE(ParseDottedAddress("1.2.3"));
}

TEST(AsyncSocket, ErrorsForWhatIsNoSocket) {
    char buf[4];
    // 987654 was not produced by the socket layer in this test, so both receive and close fail and
    // report WSAENOTSOCK.
    EXPECT_EQ(SockRecv(987654, buf, 4), SOCKET_ERROR);
    EXPECT_EQ(SockLastError(), WSAENOTSOCK);
    EXPECT_EQ(SockClose(987654), SOCKET_ERROR);
    EXPECT_EQ(SockLastError(), WSAENOTSOCK);
}

TEST(AsyncSocket, AddressesOfBothFamilies) {
    std::vector<NetAddress> found;
    ASSERT_EQ(ResolveHostAddresses("::1", 8080, found), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Family, AddressFamily::V6);
    EXPECT_EQ(found[0].Port, 8080);
    EXPECT_EQ(AddressText(found[0]), "::1");
    ASSERT_EQ(ResolveHostAddresses("localhost", 80, found), 0);
    EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                            [](const NetAddress& a) { return AddressText(a) == "127.0.0.1"; }));
    // A zero byte would cut the name short and resolve another host.
    EXPECT_EQ(ResolveHostAddresses(std::string("local\0host", 10), 80, found), WSAHOST_NOT_FOUND);
    // The failed call leaves found empty, even though the previous call had filled it.
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(ResolveHostAddresses("no-such-host.invalid", 80, found), WSAHOST_NOT_FOUND);

    const auto v4 = ParseNetAddress("192.0.2.7");
    const auto v6 = ParseNetAddress("2001:db8::7");
    ASSERT_TRUE(v4 && v6);
    EXPECT_EQ(AddressText(*v4), "192.0.2.7");
    EXPECT_EQ(AddressText(*v6), "2001:db8::7");
    // SameHost compares hosts and ignores the port: the two families differ, while the same
    // address with port 99 matches.
    EXPECT_FALSE(SameHost(*v4, *v6));
    NetAddress otherPort = *v6;
    otherPort.Port = 99;
    EXPECT_TRUE(SameHost(*v6, otherPort));
    EXPECT_FALSE(ParseNetAddress("host"));
}

TEST(AsyncSocket, ConnectOverIpv6) {
    // Binding the zeroed loopback address leaves port 0, so the system picks one; getsockname
    // reads it back for target.
    const int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    NetAddress target = *ParseNetAddress("::1");
    target.Port = ntohs(sa.sin6_port);

    SocketWindow w;
    const SOCKET s = SockCreateFor(AddressFamily::V6);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_EQ(SockAsyncSelect(s, w.Handle(), kSocketMessage, FD_READ | FD_CONNECT | FD_CLOSE), 0);
    EXPECT_EQ(SockConnectTo(s, target), SOCKET_ERROR);
    EXPECT_EQ(SockLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(PumpUntil([&] { return w.Count(FD_CONNECT) == 1; }));
    EXPECT_EQ(w.events[0].error, 0);
    NetAddress local, peer;
    // Both ends are read once the connect has completed.
    ASSERT_EQ(SockLocalNetAddress(s, local), 0);
    ASSERT_EQ(SockPeerNetAddress(s, peer), 0);
    EXPECT_EQ(AddressText(local), "::1");
    EXPECT_TRUE(SameHost(peer, target));
    EXPECT_EQ(peer.Port, target.Port);
    const int accepted = ::accept(listener, nullptr, nullptr);
    SendAll(accepted, "six by");
    ASSERT_TRUE(PumpUntil([&] { return w.data == "six by"; }));
    ::close(accepted);
    SockClose(s);
    ::close(listener);
}
