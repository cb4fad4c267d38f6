// The Microsoft stack: an RFCOMM socket of its Winsock library, connected
// without blocking and watched through the library's event handle, a
// descriptor that polls readable while the event is signalled.

#include "bluetooth/stack/conversions.h"
#include "bluetooth/transfer/link/client_errors.h"
#include "bluetooth/transfer/link/stack_paths.h"

#include <atomic>
#include <cerrno>
#include <poll.h>

namespace tumoli::bluetooth {
namespace {

namespace ws = abi::ws;

constexpr int32_t kWouldBlock = platform::WSAEWOULDBLOCK;
constexpr int32_t kSelectedEvents = ws::kFdRead | ws::kFdConnect | ws::kFdClose; // 49

// The socket and its event, released together on every way out.
struct SocketPair {
    explicit SocketPair(WinsockStack& s) : stack(s) {}
    ~SocketPair() { Release(); }
    void Release() {
        if (event) {
            if (socket != ws::kInvalidSocket) stack.EventSelect(socket, event, 0);
            stack.CloseEvent(event);
            event = nullptr;
        }
        if (socket != ws::kInvalidSocket) stack.CloseSocket(socket);
        socket = ws::kInvalidSocket;
    }
    WinsockStack& stack;
    ws::SOCKET socket = ws::kInvalidSocket;
    ws::WSAEVENT event = nullptr;
};

class WinsockLink : public ClientLink {
public:
    WinsockLink(TBFAPI& api, ws::SOCKET s, ws::WSAEVENT event, bool readable, std::string name)
        : ClientLink(-1, Kind::Socket, std::move(name)), use_(api), sockets_(api.Winsock()),
          readable_(readable) {
        sockets_.socket = s;
        sockets_.event = event;
    }

    ReadResult ReadSome(uint8_t* into, size_t max) override {
        // The receive re-arms FD_READ when bytes remain.
        readable_ = false;
        const int32_t n = Stack().Recv(sockets_.socket, reinterpret_cast<char*>(into),
                                       static_cast<int32_t>(std::min<size_t>(max, INT32_MAX)));
        if (n > 0) return {static_cast<size_t>(n), false, 0};
        // A receive of nothing is a link the phone closed.
        if (n == 0) return {0, true, kErrorTimedOut};
        const int32_t error = Stack().LastError();
        if (error == kWouldBlock) return {};
        return {0, true, error};
    }

    platform::WriteOutcome WriteSome(std::string_view bytes) override {
        // A send takes the whole buffer or waits for room up to the send time-out.
        const int32_t n =
            Stack().Send(sockets_.socket, bytes.data(),
                         static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX)));
        if (n >= 0) return {.written = static_cast<size_t>(n)};
        const int32_t error = Stack().LastError();
        if (error == kWouldBlock) return {.wouldBlock = true};
        return {.error = error};
    }

    // The event is not level-triggered: once its FD_READ has been taken, no
    // other comes before the next receive. So the readiness it announced
    // stays until a receive, whichever thread waited for it: the reader
    // thread may see the event just as a call of the client takes over.
    Wait WaitReadable(int timeoutMs, int wakeFd) const override {
        if (readable_) return Wait::Ready;
        pollfd fds[2] = {{ws::EventDescriptor(sockets_.event), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int r;
        do
            r = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
        while (r < 0 && errno == EINTR);
        if (r > 0 && fds[0].revents) {
            // Reading the events resets the event; the receive that follows
            // records the next FD_READ if bytes remain.
            ws::NetworkEvents events{};
            Stack().EnumNetworkEvents(sockets_.socket, sockets_.event, events);
            if (events.Events & (ws::kFdRead | ws::kFdClose)) readable_ = true;
            return Wait::Ready;
        }
        if (r > 0 && wakeFd >= 0 && fds[1].revents) return Wait::Woken;
        return r < 0 ? Wait::Ready : Wait::TimedOut;
    }

    Wait WaitWritable(int, int) const override { return Wait::Ready; }

private:
    WinsockStack& Stack() const { return sockets_.stack; }

    StackUse use_; // the link holds its stack until closed: released after the sockets
    SocketPair sockets_;
    // Bytes (or the close) announced and not yet received.
    mutable std::atomic<bool> readable_;
};

[[noreturn]] void RaiseLastError(TBFAPI& api) {
    throw TBFOSError(api.Winsock().LastError());
}

} // namespace

std::unique_ptr<ClientLink> OpenWinsockLink(TBFAPI& api, TBFCustomClient& client) {
    TBFBluetoothClientTransport& t = client.BluetoothTransport();
    WinsockStack& stack = api.Winsock();
    // A failed open releases its socket and event at once.
    SocketPair pair(stack);
    pair.socket = stack.Socket(ws::kAfBth, ws::kSockStream, ws::kBthProtoRfcomm);
    if (pair.socket == ws::kInvalidSocket) RaiseLastError(api);
    if (t.Authentication() &&
        stack.SetSockOpt(pair.socket, ws::kSolRfcomm, ws::kSoBthAuthenticate, 1) != 0)
        RaiseLastError(api);
    if (t.Encryption() && stack.SetSockOpt(pair.socket, ws::kSolRfcomm, ws::kSoBthEncrypt, 1) != 0)
        RaiseLastError(api);
    const uint32_t channel = ResolveChannel(api, t);

    ws::SockAddrBth address{};
    if (stack.StringToAddress(t.Address(), ws::kAfBth, address) != 0) RaiseLastError(api);
    address.ServiceClassId = ToAbiGuid(t.ServiceUUID());
    address.Port = channel;

    pair.event = stack.CreateEvent();
    if (!pair.event) RaiseLastError(api);
    stack.EventSelect(pair.socket, pair.event, kSelectedEvents);
    stack.Connect(pair.socket, address); // non-blocking: the outcome comes as FD_CONNECT

    if (!platform::MessageLoop::Current().WaitPumping(
            ws::EventDescriptor(pair.event),
            static_cast<int>(std::min<uint32_t>(client.ConnectTimeOut(), INT32_MAX))))
        throw TBFOSError(kErrorTimedOut);
    ws::NetworkEvents events{};
    if (stack.EnumNetworkEvents(pair.socket, pair.event, events) != 0) RaiseLastError(api);
    if (!(events.Events & ws::kFdConnect)) throw TBFOSError(kErrorTimedOut);
    if (const int32_t error = events.ErrorCode[ws::kFdConnectBit]; error != 0)
        throw TBFOSError(error);

    // Results ignored: the stack keeps its own values when it refuses these.
    stack.SetSockOpt(pair.socket, ws::kSolSocket, ws::kSoRcvTimeo,
                     static_cast<int32_t>(client.ReadTimeOut()));
    stack.SetSockOpt(pair.socket, ws::kSolSocket, ws::kSoSndTimeo,
                     static_cast<int32_t>(client.WriteTimeOut()));
    stack.SetSockOpt(pair.socket, ws::kSolSocket, ws::kSoRcvBuf,
                     static_cast<int32_t>(client.ReadBuffer()));
    stack.SetSockOpt(pair.socket, ws::kSolSocket, ws::kSoSndBuf,
                     static_cast<int32_t>(client.WriteBuffer()));

    const bool readable = (events.Events & (ws::kFdRead | ws::kFdClose)) != 0;
    auto link = std::make_unique<WinsockLink>(api, pair.socket, pair.event, readable,
                                              t.Address() + " channel " + std::to_string(channel));
    pair.socket = ws::kInvalidSocket;
    pair.event = nullptr;
    return link;
}

} // namespace tumoli::bluetooth
