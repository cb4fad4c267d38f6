// WidComm: a virtual COM port associated with the device's service, found
// by the service's class in the stack's own service list.

#include "bluetooth/stack/authenticator.h"
#include "bluetooth/stack/conversions.h"
#include "bluetooth/transfer/link/bounded_connect.h"
#include "bluetooth/transfer/link/client_errors.h"
#include "bluetooth/transfer/link/stack_paths.h"

#include <cstring>
#include <memory>

namespace tumoli::bluetooth {

std::unique_ptr<ClientLink> OpenWidCommLink(TBFAPI& api, TBFCustomClient& client) {
    TBFBluetoothClientTransport& t = client.BluetoothTransport();
    WidCommStack& stack = api.WidComm();
    const TBFAddress address = TextToAddress(t.Address());

    auto block = std::make_unique<abi::widcomm::ServiceBlock>();
    std::string serviceName;
    bool found = false;
    if (stack.Discovery(address, *block)) {
        const uint32_t count = std::min(block->Count, abi::widcomm::kMaxRecords);
        for (uint32_t i = 0; i < count && !found; ++i) {
            const auto& r = block->Records[i];
            if (!SameUUID(FromAbiGuid(r.Uuid), t.ServiceUUID())) continue;
            serviceName.assign(r.Name, strnlen(r.Name, sizeof r.Name));
            found = true;
        }
    }
    if (!found) throw BFError("Specified service not found.");

    const uint32_t security = (t.Authentication() ? abi::widcomm::kSecurityAuthenticate : 0) |
                              (t.Encryption() ? abi::widcomm::kSecurityEncrypt : 0);
    // The stack asks for no PIN itself: an authenticated or encrypted link
    // (both need a link key) to a device not yet bonded is paired first.
    if (t.Authentication() || t.Encryption()) TBFAuthenticator::PairWithActive(address);
    // The association blocks until the link is up, and a phone that never
    // answers holds it for ever: bounded like the other stacks' connects.
    struct Association {
        uint16_t port = 0;
    };
    auto association = std::make_shared<Association>();
    bool up = false;
    if (!RunBoundedConnect(
            api, client.ConnectTimeOut(),
            [&stack, association, address, uuid = ToAbiGuid(t.ServiceUUID()), serviceName, security,
             shortUuid = ShortFromUUID(t.ServiceUUID())] {
                return stack.CreateComPortAssociation(address, uuid, serviceName, security,
                                                      shortUuid, association->port);
            },
            [&stack, association] { stack.RemoveComPortAssociation(association->port); }, up))
        throw TBFOSError(kErrorTimedOut);
    if (!up) throw BFError("Unable create COM port association.");
    const uint16_t port = association->port;

    // The link holds its stack until it is closed.
    auto release = [&stack, port, use = std::make_shared<StackUse>(api)] {
        stack.RemoveComPortAssociation(port);
    };
    std::unique_ptr<SerialLink> link;
    try {
        link = OpenDevicePort(port, client);
        if (!stack.IsRemoteDeviceConnected(address))
            throw BFError("Remote device not found or not connected.");
    } catch (...) {
        link.reset();
        release();
        throw;
    }
    link->SetCloseStep(std::move(release));
    return link;
}

} // namespace tumoli::bluetooth
