/*
 * Makes this stack's Bluetooth sockets. KernelSockets opens non-blocking AF_BLUETOOTH sockets,
 * either RFCOMM stream or L2CAP sequenced-packet, binds them to a source adapter when one is
 * given, and starts the connect. WaitConnected then polls for writability and reads the socket's
 * pending error. The factory in use sits in one shared_ptr slot guarded by factoryMutex; readers
 * get a copy of the pointer, and setting null puts a kernel factory back.
 */
#include "bluetooth/bluez/socket_factory.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <endian.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tumoli::bluez {
namespace {

// The kernel's Bluetooth socket interface (its user-space ABI).
constexpr int kBtProtoL2cap = 0;
constexpr int kBtProtoRfcomm = 3;
constexpr int kSolRfcomm = 18;
constexpr int kRfcommLinkMode = 0x03;
constexpr uint32_t kLinkModeAuth = 0x0002, kLinkModeEncrypt = 0x0004;

// Laid out as the kernel's RFCOMM socket address, so it is passed to bind and connect as it is.
struct SockAddrRfcomm {
    sa_family_t Family;
    uint8_t Address[6]; // byte 0 least significant
    uint8_t Channel;
};
struct SockAddrL2cap {
    sa_family_t Family;
    uint16_t Psm; // little-endian
    uint8_t Address[6];
    uint16_t Cid;
    uint8_t AddressType; // 0: BR/EDR
};

// Closes fd but keeps the errno that caused the failure, since close may overwrite it; returns -1
// for the caller to pass on.
int Fail(int fd) {
    const int e = errno;
    if (fd >= 0) ::close(fd);
    errno = e;
    return -1;
}

// Started without blocking: a connect in progress is a success here.
int StartConnect(int fd, const void* address, socklen_t length) {
    // EINPROGRESS is the usual answer on a non-blocking socket; any other errno closes the socket.
    if (::connect(fd, static_cast<const sockaddr*>(address), length) == 0 || errno == EINPROGRESS)
        return fd;
    return Fail(fd);
}

class KernelSockets : public SocketFactory {
public:
    int Probe() override {
        const int fd = ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, kBtProtoRfcomm);
        if (fd < 0) return errno;
        ::close(fd);
        return 0;
    }

    int ConnectRfcomm(const TBFAddress& device, uint8_t channel, LinkOptions options) override {
        const int fd =
            ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, kBtProtoRfcomm);
        if (fd < 0) return -1;
        uint32_t mode = 0;
        if (options.Authenticate) mode |= kLinkModeAuth;
        // Encryption implies authentication: Encrypt alone gives mode 0x0006 and Authenticate
        // alone 0x0002; with neither, no option is set.
        if (options.Encrypt) mode |= kLinkModeAuth | kLinkModeEncrypt;
        if (mode && ::setsockopt(fd, kSolRfcomm, kRfcommLinkMode, &mode, sizeof mode) != 0)
            return Fail(fd);
        if (options.Source != TBFAddress{}) {
            SockAddrRfcomm local{};
            local.Family = AF_BLUETOOTH;
            std::memcpy(local.Address, options.Source.data(), 6);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
                return Fail(fd);
        }
        SockAddrRfcomm sa{};
        sa.Family = AF_BLUETOOTH;
        std::memcpy(sa.Address, device.data(), 6);
        sa.Channel = channel;
        return StartConnect(fd, &sa, sizeof sa);
    }

    int ConnectL2cap(const TBFAddress& device, uint16_t psm, const TBFAddress& source) override {
        const int fd =
            ::socket(AF_BLUETOOTH, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, kBtProtoL2cap);
        if (fd < 0) return -1;
        if (source != TBFAddress{}) {
            SockAddrL2cap local{};
            local.Family = AF_BLUETOOTH;
            std::memcpy(local.Address, source.data(), 6);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
                return Fail(fd);
        }
        SockAddrL2cap sa{};
        sa.Family = AF_BLUETOOTH;
        // The PSM field is little-endian in the kernel's address, whatever the host order; Cid and
        // AddressType stay zero from the value-initialisation.
        sa.Psm = htole16(psm);
        std::memcpy(sa.Address, device.data(), 6);
        return StartConnect(fd, &sa, sizeof sa);
    }
};

std::mutex factoryMutex;

std::shared_ptr<SocketFactory>& Factory() {
    static std::shared_ptr<SocketFactory> factory = KernelSocketFactory();
    return factory;
}

} // namespace

std::shared_ptr<SocketFactory> KernelSocketFactory() {
    return std::make_shared<KernelSockets>();
}

std::shared_ptr<SocketFactory> CurrentSocketFactory() {
    std::lock_guard lock(factoryMutex);
    return Factory();
}

void UseSocketFactory(std::shared_ptr<SocketFactory> factory) {
    std::lock_guard lock(factoryMutex);
    // A null factory restores the kernel's; the old factory lives on in any shared_ptr copies
    // handed out before.
    Factory() = factory ? std::move(factory) : KernelSocketFactory();
}

int WaitConnected(int fd, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The remaining time is worked out again on each pass, so a poll interrupted after 2 s of
        // a 5 s wait waits 3 s more, not 5.
        if (left < 0) return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return ETIMEDOUT;
        int error = 0;
        socklen_t length = sizeof error;
        // poll reports writability for a success and a failure alike; SO_ERROR tells which: 0 when
        // connected, else the connect's errno.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        return error;
    }
}

} // namespace tumoli::bluez
