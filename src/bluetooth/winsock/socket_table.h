#pragma once
// The Winsock sockets of a socket stack library (the emulated one, the one
// over BlueZ), following the Windows rules the program relies on, over
// stream descriptors the library makes for each link:
//
// - A socket selected for events (WSAEventSelect) is non-blocking: connect
//   answers WSAEWOULDBLOCK and the outcome arrives as FD_CONNECT.
// - FD_READ is recorded once and again only after a receive; FD_CLOSE only
//   once everything the phone sent has been received, so no byte is lost
//   behind a close.
// - A send with a send time-out takes the whole buffer, waiting for room up
//   to the time-out (a Windows send on an RFCOMM socket hands the buffer to
//   the stack in one piece).
//
// The library makes the links: it begins a connect here, then hands over
// the descriptor once the link is up (Complete) or while its connect is
// still under way (Pending), which the table then watches. Results are 0 or
// Windows socket error numbers. Thread-safe. This file is never included
// by a library's entry points (they carry the C library's socket names).

#include "bluetooth/stack/bluetooth_address.h"
#include "bluetooth/stack/stack_abi.h"
#include "platform/socket_errors.h"
#include "platform/win_errors.h"
#include "platform/winsock_event.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace tumoli::winsock {

using bluetooth::TBFAddress;

// Windows error numbers the socket stacks report beside those of
// platform/socket_errors.h.
enum : int32_t {
    kInvalidHandle = platform::ERROR_INVALID_HANDLE,
    kNoProtocolOption = platform::WSAENOPROTOOPT,
    kSocketTypeNotSupported = platform::WSAESOCKTNOSUPPORT,
    kNotInitialised = platform::WSANOTINITIALISED,
};

enum class SocketOption {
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

    int32_t Open(uint64_t& handle);
    int32_t Close(uint64_t handle);
    void CloseAll();
    int32_t SetOption(uint64_t handle, SocketOption option, int32_t value);
    int32_t GetOption(uint64_t handle, SocketOption option, int32_t& value);
    struct Begun {
        int32_t Error = 0; // the socket cannot connect (now)
        bool NonBlocking = false;
        bool Authenticate = false, Encrypt = false;
    };
    // A connect to the device's channel begins: the socket is connecting.
    Begun BeginConnect(uint64_t handle, const TBFAddress& device, uint32_t channel);
    // The link is up (fd, error 0) or failed (fd -1, errno); `keep` lives as
    // long as the link (a relay behind it). A socket closed meanwhile drops it.
    void Complete(uint64_t handle, int fd, int error, std::shared_ptr<void> keep = nullptr);
    // The link's descriptor with its connect under way: its outcome is told
    // as FD_CONNECT (selected sockets) or waited for (WaitConnected).
    void Pending(uint64_t handle, int fd);
    // Waits for a pending connect of a socket not selected for events: 0 or
    // the error (WSAETIMEDOUT after timeoutMs).
    int32_t WaitConnected(uint64_t handle, int timeoutMs);
    // Bytes sent or received (0: the phone ended the link), or -error.
    int64_t Send(uint64_t handle, const char* data, size_t size);
    int64_t Receive(uint64_t handle, char* data, size_t size, bool peek);
    int32_t Select(uint64_t handle, int event, int32_t networkEvents);
    // event 0: none to reset.
    int32_t Enumerate(uint64_t handle, int event, bluetooth::abi::ws::NetworkEvents& out);
    int32_t Peer(uint64_t handle, TBFAddress& device, uint32_t& channel);

    int CreateEvent(); // -1 when none can be made
    bool CloseEvent(int event);
    bool SetEvent(int event);
    bool IsEvent(int event);

private:
    enum class State { Fresh, Connecting, Connected, Failed };
    struct Socket {
        ~Socket();
        State Now = State::Fresh;
        int Fd = -1;
        std::shared_ptr<void> Keep;
        TBFAddress Device{};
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
    struct Transfer {
        std::shared_ptr<Socket> Held;
        bool NonBlocking = false;
        uint32_t TimeoutMs = 0;
        int32_t Error = 0;
    };

    SocketTable() = default;
    std::shared_ptr<Socket> Find(uint64_t handle); // mutex held
    Transfer StartTransfer(uint64_t handle, bool receiving);
    // The connect's outcome: Connected, or Failed with the error.
    void Finish(Socket& s, int32_t error);          // mutex held
    void Record(Socket& s, int bit, int32_t error); // mutex held
    void Rewatch(Socket& s);                        // mutex held
    void Evaluate(Socket& s);                       // mutex held

    std::mutex mutex_;
    std::map<uint64_t, std::shared_ptr<Socket>> sockets_;
    std::map<int, std::shared_ptr<platform::WinsockEvent>> events_;
    uint64_t next_ = 0x100;
};

} // namespace tumoli::winsock
