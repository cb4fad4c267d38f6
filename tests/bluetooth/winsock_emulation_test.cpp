// The emulated socket stack ("ws2_32.so") as the program calls it: Windows
// numbers in, Windows numbers out, the Windows rules for event selection,
// and the C library's own socket functions untouched in a program that
// loads it.

#include "bluetooth/stack/dl_stack_provider.h"
#include "bluetooth/stack/stack_set.h"
#include "stack_caller.h"
#include "support/pump.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <atomic>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tumoli::test;
namespace ws = tumoli::bluetooth::abi::ws;

namespace {

const char* kLib = "ws2_32.dll";
const char* kPhone = "(00:1A:2B:3C:4D:5E)";

// The entry points, by name.
struct Winsock {
    // Each entry is looked up by its exported name in the stack library when a Winsock is built,
    // so every test gets the functions the loaded stack exports under these Windows names.
    ws::StartupFn Startup = Entry<ws::StartupFn>(kLib, "WSAStartup");
    ws::CleanupFn Cleanup = Entry<ws::CleanupFn>(kLib, "WSACleanup");
    ws::SocketFn Socket = Entry<ws::SocketFn>(kLib, "socket");
    ws::CloseSocketFn CloseSocket = Entry<ws::CloseSocketFn>(kLib, "closesocket");
    ws::SetSockOptFn SetOpt = Entry<ws::SetSockOptFn>(kLib, "setsockopt");
    ws::GetSockOptFn GetOpt = Entry<ws::GetSockOptFn>(kLib, "getsockopt");
    ws::ConnectFn Connect = Entry<ws::ConnectFn>(kLib, "connect");
    ws::SendFn Send = Entry<ws::SendFn>(kLib, "send");
    ws::RecvFn Recv = Entry<ws::RecvFn>(kLib, "recv");
    ws::CreateEventFn CreateEvent = Entry<ws::CreateEventFn>(kLib, "WSACreateEvent");
    ws::CloseEventFn CloseEvent = Entry<ws::CloseEventFn>(kLib, "WSACloseEvent");
    ws::SetEventFn SetEvent = Entry<ws::SetEventFn>(kLib, "WSASetEvent");
    ws::EventSelectFn Select = Entry<ws::EventSelectFn>(kLib, "WSAEventSelect");
    ws::EnumNetworkEventsFn Enumerate =
        Entry<ws::EnumNetworkEventsFn>(kLib, "WSAEnumNetworkEvents");
    ws::WaitForMultipleEventsFn Wait =
        Entry<ws::WaitForMultipleEventsFn>(kLib, "WSAWaitForMultipleEvents");
    ws::GetLastErrorFn LastError = Entry<ws::GetLastErrorFn>(kLib, "WSAGetLastError");

    // Passes the address of a 32-bit value with a default length of 4. A shorter length, such as
    // the 2 used in the first test, makes the stack see an undersized option buffer.
    int32_t SetInt(ws::SOCKET s, int32_t level, int32_t name, int32_t value, int32_t length = 4) {
        return SetOpt(s, level, name, reinterpret_cast<const char*>(&value), length);
    }
    // The value, or the error as a negative number.
    int64_t GetInt(ws::SOCKET s, int32_t level, int32_t name) {
        int32_t value = 0, length = 4;
        if (GetOpt(s, level, name, reinterpret_cast<char*>(&value), &length) != 0)
            return -LastError();
        return value;
    }
    // The Windows error of a call that returned SOCKET_ERROR, 0 otherwise.
    int32_t ErrorOf(int32_t result) { return result == ws::kSocketError ? LastError() : 0; }
    // The address is the same device address that kPhone spells out for the world file, so
    // connects reach the configured phone. The port selects the channel, or kBtPortAny when the
    // service is to be found by class.
    ws::SockAddrBth Address(uint32_t port) {
        ws::SockAddrBth sa{};
        sa.Family = ws::kAfBth;
        sa.Address = 0x001A2B3C4D5E;
        sa.Port = port;
        return sa;
    }
    // An event counts as signalled when its descriptor polls readable. A timeout of 0 only looks
    // at the present state, and a longer one waits for the stack to set it.
    bool Signalled(ws::WSAEVENT event, int timeoutMs) {
        pollfd p{ws::EventDescriptor(event), POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0;
    }
};

// Writes a world.ini with a radio, one phone offering a single service, and any extra link lines,
// then points KEST_BT_WORLD at it. The destructor removes the variable again, so a World must
// outlive every stack call that reads the world.
class World {
public:
    explicit World(const std::string& link) {
        const std::string path = dir_.Path() + "world.ini";
        std::ofstream(path) << "[radio]\nstack = microsoft\naddress = (00:11:22:33:44:55)\n"
                            << "[device]\naddress = " << kPhone
                            << "\nservice = 0x1105 9 OBEX Object Push\n"
                            << link << "\n";
        ::setenv("KEST_BT_WORLD", path.c_str(), 1);
        // The folder is set after the environment variable, so stacks loaded from it find the
        // world just written.
        SetStackFolder(KEST_TEST_STACK_DIR);
    }
    ~World() { ::unsetenv("KEST_BT_WORLD"); }

private:
    // It is constructed before the constructor body runs, so its path exists when the file is
    // written.
    TempDir dir_;
};

} // namespace

TEST(WinsockEmulation, WindowsNumbersInAndOut) {
    World world("");
    Winsock w;
    // Before startup, a valid request still fails, which shows that the gate comes before argument
    // checks.
    EXPECT_EQ(w.Socket(ws::kAfBth, ws::kSockStream, ws::kBthProtoRfcomm), ws::kInvalidSocket);
    EXPECT_EQ(w.LastError(), 10093) << "before WSAStartup";
    uint8_t data[ws::kWsaDataSize] = {};
    ASSERT_EQ(w.Startup(0x0202, data), 0);

    struct SocketCase {
        int32_t family, type, protocol, error;
    };
    for (const auto& c :
         {SocketCase{ws::kAfIrda, 1, 0, 10047}, SocketCase{2, 1, 6, 10047},
          SocketCase{ws::kAfBth, 2, 3, 10044}, SocketCase{ws::kAfBth, 1, 0, 10043}}) {
        // The trace packs the case into one number, for example 2*100 + 1*10 + 6 = 216, to tell
        // failing cases apart.
        SCOPED_TRACE(c.family * 100 + c.type * 10 + c.protocol);
        EXPECT_EQ(w.Socket(c.family, c.type, c.protocol), ws::kInvalidSocket);
        EXPECT_EQ(w.LastError(), c.error);
    }

    const ws::SOCKET s = w.Socket(ws::kAfBth, ws::kSockStream, ws::kBthProtoRfcomm);
    ASSERT_NE(s, ws::kInvalidSocket);
    struct OptionCase {
        int32_t level, name, value;
        int64_t readBack; // the value, or -error of setting it
    };
    // A negative readBack is the negated error of the set itself, so such options are never read
    // back.
    const OptionCase options[] = {
        {ws::kSolSocket, ws::kSoRcvTimeo, 30000, 30000},
        {ws::kSolSocket, ws::kSoSndTimeo, 20000, 20000},
        {ws::kSolSocket, ws::kSoRcvBuf, 512, 512},
        {ws::kSolSocket, ws::kSoSndBuf, 512, 512},
        {ws::kSolRfcomm, ws::kSoBthAuthenticate, 1, 1},
        {ws::kSolRfcomm, ws::kSoBthEncrypt, 1, 1},
        {ws::kSolSocket, 0x4242, 1, -10042},
        {ws::kSolIrlmp, ws::kIrlmp9WireMode, 1, -10042}, // not an IrDA socket
        {7, 1, 1, -10022},
    };
    for (const auto& o : options) {
        SCOPED_TRACE(o.name);
        const int32_t set = w.ErrorOf(w.SetInt(s, o.level, o.name, o.value));
        if (o.readBack < 0) {
            // The negation turns, for example, -10042 back into the positive error expected from
            // the set.
            EXPECT_EQ(set, -o.readBack);
        } else {
            EXPECT_EQ(set, 0);
            EXPECT_EQ(w.GetInt(s, o.level, o.name), o.readBack);
        }
    }
    EXPECT_EQ(w.ErrorOf(w.SetInt(s, ws::kSolSocket, ws::kSoRcvTimeo, 1, 2)), 10014);
    EXPECT_EQ(w.GetInt(s, ws::kSolSocket, ws::kSoType), ws::kSockStream);

    char byte = 0;
    EXPECT_EQ(w.ErrorOf(w.Send(s, "x", 1, 0)), 10057) << "not connected";
    EXPECT_EQ(w.ErrorOf(w.Recv(s, &byte, 1, 0)), 10057);
    const ws::SockAddrBth sa = w.Address(9);
    // A length of 10 is shorter than the address struct, so the length check rejects it before the
    // family is looked at.
    EXPECT_EQ(w.ErrorOf(w.Connect(s, &sa, 10)), 10014);
    ws::SockAddrBth inet = sa;
    inet.Family = 2;
    EXPECT_EQ(w.ErrorOf(w.Connect(s, &inet, sizeof inet)), 10047);
    EXPECT_EQ(w.ErrorOf(w.Select(s, reinterpret_cast<ws::WSAEVENT>(intptr_t{12345}), 49)), 10022);
    EXPECT_EQ(w.ErrorOf(w.CloseSocket(0x12345)), 10038);
    using ListenFn = int32_t (*)(ws::SOCKET, int32_t);
    // listen is looked up on the spot because Winsock has no member for it.
    EXPECT_EQ(w.ErrorOf(Entry<ListenFn>(kLib, "listen")(s, 1)), 10045) << "it serves nothing";

    // Events: a time-out, a bad handle, a set that wakes a waiter on another
    // thread, and the reset that enumerating brings.
    ws::WSAEVENT event = w.CreateEvent();
    ASSERT_NE(event, nullptr);
    // The arguments are one event, wait for all, a 50 ms timeout and not alertable. A fresh event
    // is not set, so the wait times out.
    EXPECT_EQ(w.Wait(1, &event, 1, 50, 0), ws::kWaitTimeout);
    const ws::WSAEVENT bogus = reinterpret_cast<ws::WSAEVENT>(intptr_t{54321});
    EXPECT_EQ(w.Wait(1, &bogus, 1, 50, 0), ws::kWaitFailed);
    std::atomic<uint32_t> woke{1};
    // The waiter may start waiting before or after SetEvent. The event must therefore stay set
    // until reset, or the join below would hang.
    std::thread waiter([&] { woke = w.Wait(1, &event, 1, ws::kWaitInfinite, 0); });
    EXPECT_EQ(w.SetEvent(event), 1);
    waiter.join();
    // The join makes the waiter's write visible, so the initial 1 cannot be read here.
    EXPECT_EQ(woke, ws::kWaitEvent0);
    ASSERT_EQ(w.Select(s, event, ws::kFdRead | ws::kFdConnect | ws::kFdClose), 0);
    ws::NetworkEvents events{};
    // No connection or data exists yet, so no events are reported. Enumerating also clears the
    // event that SetEvent left set.
    EXPECT_EQ(w.Enumerate(s, event, &events), 0);
    EXPECT_EQ(events.Events, 0);
    EXPECT_FALSE(w.Signalled(event, 0));
    EXPECT_EQ(w.CloseEvent(event), 1);
    // A second close of the same event reports failure with 0 instead of 1.
    EXPECT_EQ(w.CloseEvent(event), 0);
    EXPECT_EQ(w.CloseSocket(s), 0);
    EXPECT_EQ(w.Cleanup(), 0);
    // Startup was called once, so the second cleanup finds the stack uninitialised.
    EXPECT_EQ(w.ErrorOf(w.Cleanup()), 10093);
}

// FD_READ once until the next receive, FD_CLOSE only after the last byte
// was received; a blocking socket waits up to its time-outs.
TEST(WinsockEmulation, EventsFollowTheWindowsRules) {
    std::atomic<bool> answered{false};
    // Connection 0 belongs to the selected socket: it waits for the 3-byte request, answers with
    // six bytes and hangs up. Any later connection belongs to the blocking socket.
    ScriptedServer phone([&](ScriptedConnection& c, int index) {
        if (index == 0) {
            c.ReadBytes(3);
            c.Send("abcdef");
            c.Close();
            answered = true;
        } else {
            c.ReadToEnd(); // the blocking socket's phone says nothing
        }
    });
    // Slow enough to ask again while the link is still coming up.
    World world("link.9 = tcp:127.0.0.1:" + std::to_string(phone.Port()) +
                "\nlink.9.connect_ms = 200");
    Winsock w;
    uint8_t data[ws::kWsaDataSize] = {};
    ASSERT_EQ(w.Startup(0x0202, data), 0);
    const ws::SOCKET s = w.Socket(ws::kAfBth, ws::kSockStream, ws::kBthProtoRfcomm);
    const ws::WSAEVENT event = w.CreateEvent();
    ASSERT_EQ(w.Select(s, event, ws::kFdRead | ws::kFdConnect | ws::kFdClose), 0);
    // No channel given: the one of the phone's service of that class.
    const ws::SockAddrBth sa = w.Address(ws::kBtPortAny);
    ws::SockAddrBth byClass = sa;
    // The first field matches the 0x1105 class that the world file gives the phone's service, so
    // the stack resolves channel 9 from it.
    byClass.ServiceClassId = {0x1105, 0, 0x1000, {0x80, 0, 0, 0x80, 0x5F, 0x9B, 0x34, 0xFB}};
    // A selected socket does not block, so the connect returns at once with the would-block error
    // and finishes in the background.
    EXPECT_EQ(w.ErrorOf(w.Connect(s, &byClass, sizeof byClass)), 10035);
    EXPECT_EQ(w.ErrorOf(w.Connect(s, &byClass, sizeof byClass)), 10037) << "already connecting";
    // FD_CONNECT arrives once the 200 ms link delay has passed, with a zero error slot meaning the
    // connect succeeded.
    ASSERT_TRUE(w.Signalled(event, 5000));
    ws::NetworkEvents events{};
    ASSERT_EQ(w.Enumerate(s, event, &events), 0);
    EXPECT_EQ(events.Events, ws::kFdConnect);
    EXPECT_EQ(events.ErrorCode[ws::kFdConnectBit], 0);
    ASSERT_EQ(w.Send(s, "REQ", 3, 0), 3);
    // The phone has both sent and closed after this point, so the following checks see data and
    // close already queued together.
    ASSERT_TRUE(PumpUntil([&] { return answered.load(); }));

    ASSERT_TRUE(w.Signalled(event, 5000));
    ASSERT_EQ(w.Enumerate(s, event, &events), 0);
    EXPECT_EQ(events.Events, ws::kFdRead) << "data first, though the phone has closed";
    EXPECT_FALSE(w.Signalled(event, 100)) << "no second FD_READ before a receive";
    char buf[16] = {};
    // The peek leaves the bytes in place, so the next receive still returns "ab".
    ASSERT_EQ(w.Recv(s, buf, 2, ws::kMsgPeek), 2);
    ASSERT_EQ(w.Recv(s, buf, 2, 0), 2);
    EXPECT_EQ(std::string(buf, 2), "ab");
    // Four bytes remain after the receive, so FD_READ is posted again.
    ASSERT_TRUE(w.Signalled(event, 5000));
    ASSERT_EQ(w.Enumerate(s, event, &events), 0);
    EXPECT_EQ(events.Events, ws::kFdRead) << "the rest is still there";
    // Six bytes sent minus two received leaves exactly 4.
    ASSERT_EQ(w.Recv(s, buf, sizeof buf, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "cdef");
    // FD_CLOSE only comes now that the last byte has been received.
    ASSERT_TRUE(w.Signalled(event, 5000));
    ASSERT_EQ(w.Enumerate(s, event, &events), 0);
    EXPECT_EQ(events.Events, ws::kFdClose);
    EXPECT_EQ(events.ErrorCode[ws::kFdCloseBit], 0);
    // A zero return is the orderly end, and the repeated receive below must not turn it into an
    // error.
    EXPECT_EQ(w.Recv(s, buf, sizeof buf, 0), 0);
    EXPECT_EQ(w.ErrorOf(w.Recv(s, buf, sizeof buf, 0)), 0) << "the end stays the end";
    EXPECT_EQ(w.ErrorOf(w.Connect(s, &sa, sizeof sa)), 10056) << "connected already";
    // A mask of 0 stops event selection before the event is closed, so the stack holds no closed
    // handle.
    w.Select(s, event, 0);
    w.CloseEvent(event);
    w.CloseSocket(s);

    // Never selected: a blocking socket whose receive waits up to its time-out.
    const ws::SOCKET b = w.Socket(ws::kAfBth, ws::kSockStream, ws::kBthProtoRfcomm);
    ws::SockAddrBth nine = w.Address(9);
    // Without WSAEventSelect the socket blocks, so connect returns 0 only once the link is up.
    ASSERT_EQ(w.Connect(b, &nine, sizeof nine), 0);
    w.SetInt(b, ws::kSolSocket, ws::kSoRcvTimeo, 100);
    // The second phone connection only reads, so the receive gives up after the 100 ms receive
    // time-out.
    EXPECT_EQ(w.ErrorOf(w.Recv(b, buf, sizeof buf, 0)), 10060);
    w.CloseSocket(b);
    w.Cleanup();
}

TEST(WinsockEmulation, ASendIntoAStalledLinkEndsAtItsTimeOut) {
    ScriptedServer phone([](ScriptedConnection& c, int) { c.ReadToEnd(); });
    World world("link.9 = tcp:127.0.0.1:" + std::to_string(phone.Port()) +
                "\nlink.9.fault = stall");
    Winsock w;
    uint8_t data[ws::kWsaDataSize] = {};
    ASSERT_EQ(w.Startup(0x0202, data), 0);
    const ws::SOCKET s = w.Socket(ws::kAfBth, ws::kSockStream, ws::kBthProtoRfcomm);
    const ws::SockAddrBth sa = w.Address(9);
    ASSERT_EQ(w.Connect(s, &sa, sizeof sa), 0);
    w.SetInt(s, ws::kSolSocket, ws::kSoSndTimeo, 200);
    // 16 << 20 is 16,777,216 bytes, more than the stalled link will take before the 200 ms send
    // time-out.
    const std::string big(16 << 20, 'x');
    const int32_t sent = w.Send(s, big.data(), static_cast<int32_t>(big.size()), 0);
    // What fitted before the link stood still, or the time-out itself.
    if (sent == ws::kSocketError)
        EXPECT_EQ(w.LastError(), 10060);
    else
        EXPECT_LT(sent, static_cast<int32_t>(big.size()));
    w.CloseSocket(s);
    w.Cleanup();
}

// A program that loads the stacks (the socket stack among them) keeps the C
// library's socket functions: the stack's names never stand in for them.
TEST(WinsockEmulation, AProgramLoadingTheStacksKeepsTheCLibrarysSockets) {
    World world("");
    tumoli::bluetooth::DlStackProvider provider({KEST_TEST_STACK_DIR});
    tumoli::bluetooth::TBFAPI api(provider);
    ASSERT_TRUE(api.BluetoothAPIs().Contains(tumoli::bluetooth::baWinSock));
    // RTLD_DEFAULT finds the global socket symbol. It must differ from the stack's own entry, or C
    // library callers would reach the emulation.
    EXPECT_NE(::dlsym(RTLD_DEFAULT, "socket"), StackEntry(kLib, "socket"));
    EXPECT_NE(::dlsym(RTLD_DEFAULT, "connect"), StackEntry(kLib, "connect"));

    // The server echoes back the first four bytes it reads.
    ScriptedServer server([](ScriptedConnection& c, int) { c.Send(c.ReadBytes(4)); });
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(server.Port());
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // MSG_NOSIGNAL keeps a broken connection from raising SIGPIPE, and MSG_WAITALL below waits for
    // all four echoed bytes.
    ASSERT_EQ(::send(fd, "ping", 4, MSG_NOSIGNAL), 4);
    char back[4];
    EXPECT_EQ(::recv(fd, back, 4, MSG_WAITALL), 4);
    ::close(fd);
}

TEST(WinsockEmulationDeathTest, TheSocketStackRefusesToStandInForTheCLibrary) {
    // A fresh process: the library must not be loaded already.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Loading with RTLD_GLOBAL would put the stack's socket names in the global scope, so the
    // library must end the process with the quoted message. The parentheses are escaped because
    // the expected text is a regular expression.
    const std::string path = std::string(KEST_TEST_STACK_DIR) + "ws2_32.so";
    EXPECT_DEATH(
        {
            void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
            uint8_t data[ws::kWsaDataSize] = {};
            if (lib) reinterpret_cast<ws::StartupFn>(::dlsym(lib, "WSAStartup"))(0x0202, data);
        },
        "load this library only with dlopen\\(RTLD_LOCAL\\)");
}

TEST(WinsockEmulation, AProgramLinkedToTheSocketStackDoesNotStart) {
    std::string output;
    // 2>&1 merges the program's standard error into the pipe, so the refusal message is captured
    // along with ordinary output.
    FILE* p = ::popen(LINKED_SOCKET_STACK " 2>&1", "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        output.append(buf, n);
    const int status = ::pclose(p);
    // A pass needs both a failed or abnormal exit and the message. A clean exit with status 0
    // fails the test.
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(output.find("load this library only with dlopen(RTLD_LOCAL)"), std::string::npos)
        << output;
}
