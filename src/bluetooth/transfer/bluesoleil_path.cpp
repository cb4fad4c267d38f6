// BlueSoleil: the stack's serial service connect, a blocking call made on a
// thread of its own while the caller's messages keep flowing, then the
// virtual COM port it reports.

#include "bluetooth/stack/conversions.h"
#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/error_texts.h"
#include "bluetooth/transfer/client_errors.h"
#include "bluetooth/transfer/stack_paths.h"

#include <cstring>
#include <mutex>
#include <thread>

namespace tumoli::bluetooth {
namespace {

namespace bs = abi::bluesoleil;

// What the connect thread works on. Shared with the thread, so a wait that
// gives up frees nothing the call still writes into. The call holds its
// stack (taken by the caller, before the thread starts) until it has
// returned, whoever lets go last: a reload waits for it, and the end of the
// layer leaves the library loaded under it. It uses the stack, never the
// layer, which may be gone by then.
struct ConnectCall {
    explicit ConnectCall(TBFAPI& api) : use(api), stack(api.BlueSoleil()) {}
    StackUse use;
    BlueSoleilStack& stack;
    bs::DeviceInfo device{};
    bs::SppExService service{};
    uint32_t connection = 0;
    uint32_t result = 0;
    platform::WaitableEvent done{true};
    std::mutex mutex;
    bool abandoned = false; // the caller stopped waiting
    bool finished = false;
};

void RunConnect(const std::shared_ptr<ConnectCall>& call) {
    const uint32_t result =
        call->stack.ConnectSppExService(call->device, call->service, call->connection);
    std::lock_guard lock(call->mutex);
    call->result = result;
    call->finished = true;
    // Up after the caller gave up: nobody will use it, so it goes down again.
    if (call->abandoned && result == 1) call->stack.DisconnectSppExService(call->connection);
    call->done.Set();
}

} // namespace

std::unique_ptr<ClientLink> OpenBlueSoleilLink(TBFAPI& api, TBFCustomClient& client) {
    TBFBluetoothClientTransport& t = client.BluetoothTransport();
    auto call = std::make_shared<ConnectCall>(api);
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

    std::thread thread([call] { RunConnect(call); });
    if (!platform::MessageLoop::Current().WaitPumping(
            call->done, static_cast<int>(std::min<uint32_t>(client.ConnectTimeOut(), INT32_MAX)))) {
        std::lock_guard lock(call->mutex);
        if (!call->finished) {
            // Left to return when it will, with its hold: reloads and the
            // exit wait for it only within their bound.
            call->abandoned = true;
            thread.detach();
            throw TBFOSError(kErrorTimedOut);
        }
    }
    thread.join();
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
