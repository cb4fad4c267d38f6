// Toshiba: a virtual COM port created under the first free name, connected
// by the stack on its own thread, which reports through the client's window.

#include "bluetooth/stack/conversions.h"
#include "bluetooth/stack/error_texts.h"
#include "bluetooth/stack/stack_records.h"
#include "bluetooth/transfer/link/client_errors.h"
#include "bluetooth/transfer/link/stack_paths.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace tumoli::bluetooth {
namespace {

namespace ts = abi::toshiba;

// Outputs the stack writes on its own thread. Never freed while a connect
// may still write them: one that was given up on stays until the program ends.
struct ConnectOutputs {
    uint8_t connected = 0;
    int32_t status = 0;
};

std::vector<std::unique_ptr<ConnectOutputs>>& AbandonedOutputs() {
    static std::vector<std::unique_ptr<ConnectOutputs>> kept;
    return kept;
}
std::mutex abandonedMutex;

// The block the program hands the stack for its list of ports.
constexpr size_t kComListBlockSize = 33;
// At most 255 ports exist: a stack's own block holds no more entries.
constexpr uint32_t kMostPorts = 255;
// The stack's "BtGetCOMMInfoList() failure".
constexpr int32_t kCommInfoListFailure = -1021;

// The port names the stack lists, trimmed and upper-cased.
std::set<std::string> ListedPorts(ToshibaStack& stack) {
    uint8_t* block = static_cast<uint8_t*>(stack.MemAlloc(kComListBlockSize, 1));
    if (!block) throw BFError("Memory allocation failed.");
    uint8_t* const ours = block;
    std::memset(block, 0, kComListBlockSize);
    ts::ComListHeader header{};
    header.EntrySize = sizeof(ts::ComEntry);
    std::memcpy(block, &header, sizeof header);
    int32_t status = 0;
    std::set<std::string> names;
    const bool ok = stack.GetCommInfoList2(block, status);
    // Success with no block left to read is no list at all: refused as the
    // list call's own failure, nothing read from it.
    if (ok && !block) CheckToshibaResult(kCommInfoListFailure);
    if (ok) {
        std::memcpy(&header, block, sizeof header);
        // The stack never states its block's size, only a count. The block
        // the program made holds what fits in its 33 bytes, whatever the
        // count says; one the stack made in its place holds what it counted.
        const size_t size = block == ours ? kComListBlockSize
                                          : sizeof header + std::min(header.Count, kMostPorts) *
                                                                sizeof(ts::ComEntry);
        for (auto& name : DecodeToshibaComList(ByteSpan(block, size)))
            names.insert(std::move(name));
    }
    if (block) stack.MemFree(block);
    if (!ok) CheckToshibaResult(status);
    return names;
}

} // namespace

std::unique_ptr<ClientLink> OpenToshibaLink(TBFAPI& api, TBFCustomClient& client) {
    TBFBluetoothClientTransport& t = client.BluetoothTransport();
    ToshibaStack& stack = api.Toshiba();

    // The first number from 2 the stack neither lists nor refuses.
    const std::set<std::string> listed = ListedPorts(stack);
    int number = -1;
    int32_t status = 0;
    for (int n = 2; n <= 255 && number < 0; ++n) {
        const std::string name = "COM" + std::to_string(n);
        if (listed.count(name)) continue;
        if (stack.CreateComm(name, status)) number = n;
    }
    if (number < 0) {
        CheckToshibaResult(status);
        throw BFError("No COM port could be created.");
    }
    const std::string portName = "COM" + std::to_string(number);
    auto destroy = [&stack, portName] {
        int32_t s = 0;
        stack.DestroyComm(portName, s);
    };

    auto outputs = std::make_unique<ConnectOutputs>();
    auto [token, done] = client.ExpectCompletion();
    struct Forget {
        TBFCustomClient& client;
        platform::LPARAM token;
        ~Forget() { client.ForgetCompletion(token); }
    } forget{client, token};
    try {
        const uint32_t channel = ResolveChannel(api, t);
        const TBFAddress address = ReverseAddress(TextToAddress(t.Address()));
        const uint32_t security = t.Encryption() ? 3 : t.Authentication() ? 1 : 0;
        if (!stack.ConnectComm2(portName, address, static_cast<uint8_t>(channel), 3,
                                &outputs->connected, security, &outputs->status, client.Window(),
                                BFM_TOSHIBA_CONNECT, reinterpret_cast<void*>(token)))
            CheckToshibaResult(outputs->status);
        if (!platform::MessageLoop::Current().WaitPumping(
                *done, static_cast<int>(std::min<uint32_t>(client.ConnectTimeOut(), INT32_MAX)))) {
            // Disconnecting and destroying the port cancel the pending connect;
            // its outputs stay, in case the stack still writes them.
            int32_t s = 0;
            stack.DisconnectComm(portName, s);
            destroy();
            std::lock_guard lock(abandonedMutex);
            AbandonedOutputs().push_back(std::move(outputs));
            throw TBFOSError(kErrorTimedOut);
        }
        CheckToshibaResult(outputs->status);
        if (outputs->status != 0 && !outputs->connected)
            throw BFError("TOSHIBA ERROR: " + std::to_string(outputs->status));
    } catch (...) {
        if (outputs) destroy();
        throw;
    }

    const bool connected = outputs->connected != 0;
    // The link holds its stack until it is closed.
    auto release = [&stack, portName, connected, use = std::make_shared<StackUse>(api)] {
        int32_t s = 0;
        if (connected) stack.DisconnectComm(portName, s);
        stack.DestroyComm(portName, s);
    };
    std::unique_ptr<SerialLink> link;
    try {
        link = OpenDevicePort(number, client);
    } catch (...) {
        release();
        throw;
    }
    link->SetCloseStep(std::move(release));
    return link;
}

} // namespace tumoli::bluetooth
