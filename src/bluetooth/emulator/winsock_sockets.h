#pragma once
// The sockets and events of the emulated socket stack, following the
// Windows rules the program relies on:
//
// - A socket selected for events (WSAEventSelect) is non-blocking: connect
//   answers WSAEWOULDBLOCK and the outcome arrives as FD_CONNECT; the link
//   comes up on the world's completion thread after its connect time.
// - FD_READ is recorded once and again only after a receive; FD_CLOSE only
//   once everything the phone sent has been received, so no byte is lost
//   behind a close.
// - A send takes the whole buffer, waiting for room up to the send time-out
//   when one is set (a Windows send on an RFCOMM socket hands the buffer to
//   the stack in one piece).
//
// Each socket is backed by a real stream socket to the link's target; a
// link with a stall or drop fault goes through a bridge that plays it.
// Errors are Windows socket error numbers. No system socket header is
// included here: see socket_backend.h.

#include "bluetooth/emulator/guid_bytes.h"
#include "bluetooth/emulator/link_bridge.h"
#include "bluetooth/emulator/world.h"
#include "bluetooth/stack/stack_abi.h"
#include "platform/winsock_event.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace tumoli::emulator::winsock {

// Windows error numbers this stack reports beside those of
// platform/socket_errors.h.
enum : int32_t {
    kInvalidHandle = 6,
    kNoProtocolOption = 10042,
    kSocketTypeNotSupported = 10044,
    kNotInitialised = 10093,
};

enum class Option {
    SendBuffer,
    ReceiveBuffer,
    SendTimeout,
    ReceiveTimeout,
    Authenticate,
    Encrypt,
    Error,
    Type
};

class SocketTable {
public:
    static SocketTable& Get();

    // Results: 0 or a Windows socket error number.
    int32_t Open(uint64_t& handle);
    int32_t Close(uint64_t handle);
    void CloseAll();
    int32_t SetOption(uint64_t handle, Option option, int32_t value);
    int32_t GetOption(uint64_t handle, Option option, int32_t& value);
    // port: an RFCOMM channel, or kBtPortAny / 0 to take the channel of the
    // device's service of that class. WSAEWOULDBLOCK when the outcome will
    // follow as FD_CONNECT.
    int32_t Connect(uint64_t handle, const Address& device, uint32_t port,
                    const UuidBytes& serviceClass);
    // Bytes sent or received (0: the phone ended the link), or -error.
    int64_t Send(uint64_t handle, const char* data, size_t size);
    int64_t Receive(uint64_t handle, char* data, size_t size, bool peek);
    int32_t Select(uint64_t handle, int event, int32_t networkEvents);
    // event 0: none to reset.
    int32_t Enumerate(uint64_t handle, int event, bluetooth::abi::ws::NetworkEvents& out);
    int32_t Peer(uint64_t handle, Address& device, uint32_t& channel);

    // Events by handle; -1 when none can be made.
    int CreateEvent();
    bool CloseEvent(int event);
    bool SetEvent(int event);
    bool IsEvent(int event);

private:
    enum class State { Fresh, Connecting, Connected, Failed };
    struct Socket {
        ~Socket();
        State Now = State::Fresh;
        int Fd = -1;
        std::unique_ptr<LinkBridge> Relay;
        Address Device{};
        uint32_t Channel = 0;
        int32_t SendBuffer = 8192, ReceiveBuffer = 8192;
        uint32_t SendTimeoutMs = 0, ReceiveTimeoutMs = 0;
        bool Authenticate = false, Encrypt = false;
        int32_t ConnectError = 0;
        std::shared_ptr<platform::WinsockEvent> Event;
        int32_t Mask = 0;
        bool NonBlocking = false;
        int32_t Recorded = 0;
        int32_t Errors[bluetooth::abi::ws::kFdMaxEvents] = {};
        bool ReadArmed = true;
        bool CloseReported = false;
        bool Watched = false;
    };

    // A send or receive under way: the socket held for it and its settings.
    struct Transfer {
        std::shared_ptr<Socket> Held;
        bool NonBlocking = false;
        uint32_t TimeoutMs = 0;
        int32_t Error = 0;
    };

    SocketTable() = default;
    // At exit: no connect still to come may meet the table half gone.
    ~SocketTable();
    Transfer StartTransfer(uint64_t handle, bool receiving);
    std::shared_ptr<Socket> Find(uint64_t handle); // mutex held
    void Complete(uint64_t handle, int fd, int error, std::unique_ptr<LinkBridge> relay);
    void Record(Socket& s, int bit, int32_t error); // mutex held
    void Rewatch(Socket& s);                        // mutex held
    void Evaluate(Socket& s);                       // mutex held

    std::mutex mutex_;
    std::map<uint64_t, std::shared_ptr<Socket>> sockets_;
    std::map<int, std::shared_ptr<platform::WinsockEvent>> events_;
    uint64_t next_ = 0x100;
};

} // namespace tumoli::emulator::winsock
