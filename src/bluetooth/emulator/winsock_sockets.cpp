#include "bluetooth/emulator/winsock_sockets.h"

#include "bluetooth/emulator/link_bridge.h"
#include "bluetooth/emulator/link_connect.h"
#include "bluetooth/emulator/socket_backend.h"
#include "bluetooth/emulator/world_core.h"
#include "platform/socket_errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

namespace tumoli::emulator::winsock {
namespace {

namespace ws = bluetooth::abi::ws;
using namespace platform; // the WSAE* numbers

uint64_t ConnectOwner(uint64_t handle) {
    return (uint64_t{1} << 40) + handle;
}

int32_t Wsa(int err) {
    return err == 0 ? 0 : SocketErrorFromErrno(err);
}

bool Counted(const LinkFault& f) {
    return f.What == LinkFault::Kind::Stall || f.What == LinkFault::Kind::Drop;
}

// The program's end of a link whose fault a bridge plays; -1 with errno.
int Relayed(int remote, const LinkFault& fault, std::unique_ptr<LinkBridge>& relay) {
    int pair[2];
    if (!backend::StreamPair(pair)) {
        const int e = errno;
        ::close(remote);
        return errno = e, -1;
    }
    relay = LinkBridge::Start(pair[1], remote, fault);
    if (!relay) {
        ::close(pair[0]);
        return errno = ENOBUFS, -1;
    }
    return pair[0];
}

} // namespace

SocketTable& Sockets() {
    return SocketTable::Get();
}

int32_t Connect(uint64_t handle, const TBFAddress& device, uint32_t port,
                const UuidBytes& serviceClass) {
    auto& core = WorldCore::Get();
    // The channel: the one asked for, or the device's for that class.
    int channel = -1;
    if (port >= 1 && port <= 30) {
        channel = static_cast<int>(port);
    } else if (port == 0 || port == ws::kBtPortAny) {
        std::lock_guard world(core.Mutex());
        if (const Device* d = core.FindDevice(device))
            for (const auto& service : d->Services)
                if (service.Uuid == serviceClass) {
                    channel = service.Channel;
                    break;
                }
    }
    Link link;
    // A device out of reach does not answer (a time-out); a channel nobody
    // serves refuses.
    const bool known = core.LinkOf(device, channel, link);
    if (known && channel < 0) link = Link{};

    const auto begun =
        Sockets().BeginConnect(handle, device, static_cast<uint32_t>(std::max(channel, 0)));
    if (begun.Error) return begun.Error;
    // An authenticated link to a device not yet paired asks the registered
    // callback for the PIN, on the thread that completes the connect.
    const bool authenticate = begun.Authenticate || begun.Encrypt;
    const auto attempt = [link, known, device, authenticate](std::unique_ptr<LinkBridge>& relay,
                                                             int& error) {
        int fd = !known ? (errno = ETIMEDOUT, -1)
                 : !WorldCore::Get().Authenticate(StackKind::Microsoft, device, authenticate)
                     ? (errno = EACCES, -1)
                     : OpenLink(link, false);
        if (fd >= 0 && Counted(link.Fault)) fd = Relayed(fd, link.Fault, relay);
        error = fd < 0 ? errno : 0;
        return fd;
    };
    if (begun.NonBlocking) {
        core.Schedule(ConnectOwner(handle), known ? link.ConnectMs : 0, [handle, attempt] {
            std::unique_ptr<LinkBridge> relay;
            int error = 0;
            const int fd = attempt(relay, error);
            Sockets().Complete(handle, fd, error, std::shared_ptr<LinkBridge>(std::move(relay)));
        });
        return WSAEWOULDBLOCK;
    }
    if (known && link.ConnectMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(link.ConnectMs));
    std::unique_ptr<LinkBridge> relay;
    int error = 0;
    const int fd = attempt(relay, error);
    Sockets().Complete(handle, fd, error, std::shared_ptr<LinkBridge>(std::move(relay)));
    return Wsa(error);
}

int32_t CloseSocket(uint64_t handle) {
    const int32_t error = Sockets().Close(handle);
    // A connect still to come finds the socket gone and drops its link;
    // cancelled, it does not even start.
    if (!error) WorldCore::Get().Cancel(ConnectOwner(handle));
    return error;
}

} // namespace tumoli::emulator::winsock
