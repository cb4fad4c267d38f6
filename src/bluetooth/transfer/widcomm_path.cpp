// WidComm: a virtual COM port associated with the device's service, found
// by the service's class in the stack's own service list.

#include "bluetooth/stack/authenticator.h"
#include "bluetooth/stack/conversions.h"
#include "bluetooth/transfer/stack_paths.h"

#include <cstring>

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
    // The stack asks for no PIN itself: an authenticated link to a device
    // not yet bonded is paired first.
    if (t.Authentication()) TBFAuthenticator::PairWithActive(address);
    uint16_t port = 0;
    if (!stack.CreateComPortAssociation(address, ToAbiGuid(t.ServiceUUID()), serviceName, security,
                                        ShortFromUUID(t.ServiceUUID()), port))
        throw BFError("Unable create COM port association.");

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
