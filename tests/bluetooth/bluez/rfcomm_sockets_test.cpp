// The BlueZ stack's RFCOMM sockets (the shared Winsock table over the
// stack's links) under the Windows rules the program
// relies on, with socketpairs behind the socket factory: a selected socket
// connects without blocking and says so with FD_CONNECT; FD_READ comes once
// until the next receive; FD_CLOSE only after the last byte the phone sent
// was received; refusals arrive as FD_CONNECT errors.

#include "bluetooth/bluez/rfcomm_links.h"
#include "bluetooth/bluez/socket_factory.h"
#include "bluetooth/winsock/socket_table.h"
#include "platform/socket_errors.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tumoli::bluez;
using namespace tumoli::platform;
using namespace tumoli::winsock;
namespace ws = tumoli::bluetooth::abi::ws;

namespace {

// Hands out one end of a fresh socketpair per RFCOMM connect and keeps
// the other as the phone's; `refuse` makes connects fail at once.
class PairSockets : public SocketFactory {
public:
    int Probe() override { return 0; }
    int ConnectRfcomm(const TBFAddress&, uint8_t channel, LinkOptions) override {
        ++connects;
        lastChannel = channel;
        if (refuse) {
            errno = ECONNREFUSED;
            return -1;
        }
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
            return -1;
        phone = fds[1];
        return fds[0];
    }
    int ConnectL2cap(const TBFAddress&, uint16_t, const TBFAddress&) override {
        errno = EHOSTUNREACH;
        return -1;
    }
    bool refuse = false;
    int connects = 0, lastChannel = 0;
    int phone = -1;
};

struct Fixture {
    Fixture() {
        UseSocketFactory(sockets);
        EXPECT_EQ(ProbeSockets(), 0);
        table.Open(handle);
        event = table.CreateEvent();
    }
    ~Fixture() {
        table.Close(handle);
        table.CloseEvent(event);
        if (sockets->phone >= 0) ::close(sockets->phone);
        UseSocketFactory(nullptr);
    }
    // Waits for the event, then takes what was recorded.
    ws::NetworkEvents Next(int timeoutMs = 2000) {
        ws::NetworkEvents e{};
        if (WaitForEvents(&event, 1, false, timeoutMs) != 0) return e;
        table.Enumerate(handle, event, e);
        return e;
    }
    ws::NetworkEvents Now() {
        ws::NetworkEvents e{};
        table.Enumerate(handle, event, e);
        return e;
    }
    std::shared_ptr<PairSockets> sockets = std::make_shared<PairSockets>();
    SocketTable& table = SocketTable::Get();
    uint64_t handle = 0;
    int event = -1;
};

const TBFAddress kPhone{0x5E, 0x4D, 0x3C, 0x2B, 0x1A, 0x00};
constexpr int32_t kAll = ws::kFdConnect | ws::kFdRead | ws::kFdClose;

} // namespace

TEST(RfcommSockets, ASelectedSocketConnectsThenReadsEverythingBeforeTheClose) {
    Fixture f;
    ASSERT_GE(f.event, 0);
    ASSERT_EQ(f.table.Select(f.handle, f.event, kAll), 0);
    EXPECT_EQ(ConnectRfcomm(f.handle, kPhone, 9), WSAEWOULDBLOCK);
    EXPECT_EQ(f.sockets->lastChannel, 9);
    auto e = f.Next();
    ASSERT_EQ(e.Events, ws::kFdConnect);
    EXPECT_EQ(e.ErrorCode[ws::kFdConnectBit], 0);

    // The phone answers and hangs up at once: the read comes first, once.
    ASSERT_EQ(::send(f.sockets->phone, "abcdef", 6, 0), 6);
    ::shutdown(f.sockets->phone, SHUT_WR);
    e = f.Next();
    EXPECT_EQ(e.Events, ws::kFdRead);
    EXPECT_EQ(f.Now().Events, 0); // no second FD_READ, no FD_CLOSE yet

    char buf[4];
    EXPECT_EQ(f.table.Receive(f.handle, buf, 4, false), 4);
    e = f.Next();
    EXPECT_EQ(e.Events, ws::kFdRead); // two bytes are still there
    EXPECT_EQ(f.table.Receive(f.handle, buf, 4, false), 2);
    e = f.Next();
    EXPECT_EQ(e.Events, ws::kFdClose);
    EXPECT_EQ(e.ErrorCode[ws::kFdCloseBit], 0);
    EXPECT_EQ(f.table.Receive(f.handle, buf, 4, false), 0);
}

TEST(RfcommSockets, RefusedLinksArriveAsConnectErrors) {
    struct Case {
        const char* name;
        bool refuse;
        uint32_t port;
        int factoryCalls;
    };
    const Case cases[] = {
        {"the phone refuses", true, 9, 1},
        {"channel 0", false, 0, 0},
        {"channel 31", false, 31, 0},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.sockets->refuse = c.refuse;
        ASSERT_EQ(f.table.Select(f.handle, f.event, kAll), 0) << c.name;
        EXPECT_EQ(ConnectRfcomm(f.handle, kPhone, c.port), WSAEWOULDBLOCK) << c.name;
        const auto e = f.Next();
        EXPECT_EQ(e.Events, ws::kFdConnect) << c.name;
        EXPECT_EQ(e.ErrorCode[ws::kFdConnectBit], WSAECONNREFUSED) << c.name;
        EXPECT_EQ(f.sockets->connects, c.factoryCalls) << c.name;
        // A socket connects once.
        EXPECT_EQ(ConnectRfcomm(f.handle, kPhone, 9), WSAEINVAL) << c.name;
    }
}

TEST(RfcommSockets, ABlockingSocketSendsAndReceivesWithItsTimeOuts) {
    Fixture f;
    ASSERT_EQ(ConnectRfcomm(f.handle, kPhone, 3), 0);
    ASSERT_EQ(f.table.SetOption(f.handle, SocketOption::ReceiveTimeout, 100), 0);
    char buf[8];
    // Nothing comes: the receive time-out.
    EXPECT_EQ(f.table.Receive(f.handle, buf, sizeof buf, false), -WSAETIMEDOUT);
    EXPECT_EQ(f.table.Send(f.handle, "hello", 5), 5);
    EXPECT_EQ(::recv(f.sockets->phone, buf, sizeof buf, 0), 5);
    // A closed socket is gone for every call.
    EXPECT_EQ(f.table.Close(f.handle), 0);
    EXPECT_EQ(f.table.Send(f.handle, "x", 1), -WSAENOTSOCK);
}
