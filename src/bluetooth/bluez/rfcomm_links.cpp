#include "bluetooth/bluez/rfcomm_links.h"

#include "bluetooth/bluez/bluez_discovery.h"
#include "bluetooth/bluez/bond_first.h"
#include "bluetooth/bluez/socket_factory.h"
#include "bluetooth/winsock/socket_table.h"
#include "platform/socket_errors.h"

#include <cerrno>

namespace tumoli::bluez {
namespace {

int32_t Wsa(int err) {
    return err == 0 ? 0 : platform::SocketErrorFromErrno(err);
}

} // namespace

int32_t ProbeSockets() {
    return Wsa(CurrentSocketFactory()->Probe());
}

int32_t ConnectRfcomm(uint64_t handle, const TBFAddress& device, uint32_t port) {
    auto& table = winsock::SocketTable::Get();
    const auto begun = table.BeginConnect(handle, device, port);
    if (begun.Error) return begun.Error;
    int fd = -1, error = ECONNREFUSED;
    // A device not paired is bonded with first, our agent asked. This
    // waits even for a non-blocking socket (up to the bonding's limit).
    // After a refusal only a link that asked for authentication fails; a
    // plain one is tried, and the phone decides whether it takes it
    // unpaired.
    if (port >= 1 && port <= 30) {
        error = BondFirst(device);
        if (error == EACCES && !begun.Authenticate && !begun.Encrypt) error = 0;
    }
    if (port >= 1 && port <= 30 && error == 0) {
        // From the adapter that bonded, or that knows the device.
        const LinkOptions options{begun.Authenticate, begun.Encrypt, LinkSource(device)};
        fd = CurrentSocketFactory()->ConnectRfcomm(device, static_cast<uint8_t>(port), options);
        error = fd < 0 ? errno : 0;
    }
    if (fd < 0) {
        table.Complete(handle, -1, error);
        return begun.NonBlocking ? platform::WSAEWOULDBLOCK : Wsa(error);
    }
    table.Pending(handle, fd);
    return begun.NonBlocking ? platform::WSAEWOULDBLOCK
                             : table.WaitConnected(handle, kBlockingConnectMs);
}

} // namespace tumoli::bluez
