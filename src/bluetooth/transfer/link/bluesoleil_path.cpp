// BlueSoleil: the stack's serial service connect, a blocking call bounded
// by the client's connect time-out, then the virtual COM port it reports.

#include "bluetooth/stack/conversions.h"
#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/error_texts.h"
#include "bluetooth/transfer/link/bounded_connect.h"
#include "bluetooth/transfer/link/client_errors.h"
#include "bluetooth/transfer/link/stack_paths.h"

#include <cstring>
#include <memory>

namespace tumoli::bluetooth {
namespace {

namespace bs = abi::bluesoleil;

// What the connect call writes into: shared with its thread, which uses
// the stack, never the layer, which may be gone by the time it returns.
struct ConnectCall {
    explicit ConnectCall(BlueSoleilStack& s) : stack(s) {}
    BlueSoleilStack& stack;
    bs::DeviceInfo device{};
    bs::SppExService service{};
    uint32_t connection = 0;
    uint32_t result = 0;
};

} // namespace

std::unique_ptr<ClientLink> OpenBlueSoleilLink(TBFAPI& api, TBFCustomClient& client) {
    TBFBluetoothClientTransport& t = client.BluetoothTransport();
    auto call = std::make_shared<ConnectCall>(api.BlueSoleil());
    call->device.Size = sizeof call->device;
    const TBFAddress address = TextToAddress(t.Address());
    std::memcpy(call->device.Address, address.data(), 6);
    call->service.Size = sizeof call->service;

    TGUID uuid = t.ServiceUUID();
    uint32_t channel = 0;
    if (t.Port() == kAnyPort) {
        channel = ResolveChannel(api, t);
    } else {
        // A fixed port must be one of the device's services.
        const auto services =
            EnumServices(api, t.Address(), false, t.Radio() ? &*t.Radio() : nullptr);
        const TBFBluetoothService* match = nullptr;
        if (services)
            for (const auto& s : *services)
                if (s.Channel == t.Port()) {
                    match = &s;
                    break;
                }
        if (!match) throw BFError("Specified service not found.");
        uuid = match->UUID;
        channel = match->Channel;
    }
    call->service.ClassUuid = ToAbiGuid(uuid);
    call->service.Channel = static_cast<uint8_t>(channel);

    bool up = false;
    if (!RunBoundedConnect(
            api, client.ConnectTimeOut(),
            [call] {
                call->result =
                    call->stack.ConnectSppExService(call->device, call->service, call->connection);
                return call->result == 1;
            },
            [call] { call->stack.DisconnectSppExService(call->connection); }, up))
        throw TBFOSError(kErrorTimedOut);
    if (call->result != 1) throw BFError(BlueSoleilErrorText(call->result));

    const uint32_t connection = call->connection;
    // The link holds its stack until it is closed.
    auto release = [&stack = call->stack, connection, use = std::make_shared<StackUse>(api)] {
        stack.DisconnectSppExService(connection);
    };
    std::unique_ptr<SerialLink> link;
    try {
        link = OpenDevicePort(call->service.ComIndex, client);
    } catch (...) {
        release();
        throw;
    }
    link->SetCloseStep(std::move(release));
    return link;
}

} // namespace tumoli::bluetooth
