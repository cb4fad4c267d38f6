/*
 * Decides which stacks are loaded and guards them with the shared gate. TBFAPI's Load, Unload and
 * Refresh all go through Reloading. Reloading takes the gate for at most ReloadWaitMs, tells each
 * registered client before an unload and after a load, and only then releases or reopens the
 * libraries. StackUse is the matching hold for one operation. On a thread marked as answering PIN
 * callbacks it only tries the gate, because waiting there would stall the reload that waits for
 * that thread's answers.
 */
#include "bluetooth/stack/stack_set.h"

#include "bluetooth/stack/authenticator.h"
#include "bluetooth/stack/conversions.h"
#include "bluetooth/stack/stack_drivers.h"
#include "platform/ordered_lock.h"
#include "records/locks.h"

#include <algorithm>
#include <stdexcept>

namespace tumoli::bluetooth {

namespace {

// Open authenticators on this thread: its blocking holds must not wait.
thread_local int answeringCallbacks = 0;

// How long one pumping wait lasts before the gate is looked at again; the
// gate's event ends it as soon as the reload is over.
constexpr int kPumpingSliceMs = 1000;

// Runs before every hold and every reload, so a thread already holding a lock ranked after the
// stack lock fails there rather than blocking on the gate.
void CheckStackLockOrder() {
    platform::CheckLockOrder("StackLock", records::kStackLockRank);
}

} // namespace

void BeginAnsweringStackCallbacks() {
    ++answeringCallbacks;
}

void EndAnsweringStackCallbacks() {
    --answeringCallbacks;
}

StackUse::StackUse(const TBFAPI& api) : gate_(api.gate_) {
    CheckStackLockOrder();
    // A reload may be waiting for this thread's PIN answers, so blocking here could never end;
    // only an immediate entry is allowed.
    if (answeringCallbacks > 0) {
        if (!gate_->TryEnter())
            throw std::logic_error(
                "StackLock would wait for a reload on the thread that answers PIN requests");
        return;
    }
    gate_->Enter();
}

StackUse::StackUse(const TBFAPI& api, PumpingTag, const PumpingWait& wait) : gate_(api.gate_) {
    CheckStackLockOrder();
    // Each pass waits at most kPumpingSliceMs on the gate's event while messages are handled, then
    // tries the gate again.
    while (!gate_->TryEnter()) {
        if (wait)
            wait(gate_->Open(), kPumpingSliceMs);
        else
            platform::MessageLoop::Current().WaitPumping(gate_->Open(), kPumpingSliceMs);
    }
}

StackUse::~StackUse() {
    gate_->Leave();
}

TBFAPI::TBFAPI(StackProvider& provider, platform::Registry* registry)
    : provider_(provider), registry_(registry),
      // No handlers: the Toshiba stack's notifications to it are dropped.
      window_(std::make_unique<platform::FunctionWindow>(
          [](platform::UINT, platform::WPARAM, platform::LPARAM) {
              return platform::LRESULT{0};
          })) {
    if (registry_) RestoreAgentSwitch(*registry_);
    winsock_ = provider_.OpenWinsock();
    Load();
}

TBFAPI::~TBFAPI() {
    // A refused unload means holds outlasted ReloadWaitMs; the libraries are then kept rather than
    // destroyed under their users.
    if (!Unload()) LeaveLoaded();
}

void TBFAPI::LeaveLoaded() {
    // Never destroyed, not even at the process's end: a library is not
    // released under the thread still running in it.
    static std::mutex keptMutex;
    // Deliberately leaked, so that no destructor of the kept stacks runs at static destruction
    // either.
    static auto* kept = new std::vector<std::shared_ptr<void>>;
    std::lock_guard lock(keptMutex);
    // Converting to shared_ptr<void> lets the differently typed owners sit in one list.
    kept->insert(kept->end(), {std::shared_ptr<void>(std::move(winsock_)),
                               std::shared_ptr<void>(std::move(rapi_)),
                               std::shared_ptr<void>(std::move(stacks_.BlueSoleil)),
                               std::shared_ptr<void>(std::move(stacks_.WidComm)),
                               std::shared_ptr<void>(std::move(stacks_.Toshiba)),
                               std::shared_ptr<void>(std::move(stacks_.MsBluetooth))});
}

void TBFAPI::AddClient(StackClient* client) {
    std::lock_guard lock(clientsMutex_);
    clients_.push_back(client);
}

void TBFAPI::RemoveClient(StackClient* client) {
    std::lock_guard lock(clientsMutex_);
    std::erase(clients_, client);
}

std::vector<StackClient*> TBFAPI::Clients() const {
    std::lock_guard lock(clientsMutex_);
    // Returns a copy, so the reload calls the clients without clientsMutex_ held.
    return clients_;
}

namespace {

// The gate taken for a reload, given back on every way out.
class Reload {
public:
    // taken_ is false when BeginReload gave up after timeoutMs; the destructor then ends nothing.
    Reload(StackGate& gate, int timeoutMs) : gate_(gate), taken_(gate.BeginReload(timeoutMs)) {}
    ~Reload() {
        if (taken_) gate_.EndReload();
    }
    Reload(const Reload&) = delete;
    Reload& operator=(const Reload&) = delete;
    bool Taken() const { return taken_; }

private:
    StackGate& gate_;
    bool taken_;
};

} // namespace

bool TBFAPI::Load() {
    return Reloading(false, true);
}

bool TBFAPI::Unload() {
    return Reloading(true, false);
}

bool TBFAPI::Refresh() {
    return Reloading(true, true);
}

// Refresh passes both flags, so clients see BeforeUnload, then the unload and load, then
// AfterLoad, all under one gate entry.
bool TBFAPI::Reloading(bool unload, bool load) {
    CheckStackLockOrder();
    Reload reload(*gate_, ReloadWaitMs);
    if (!reload.Taken()) return false;
    if (unload) {
        for (auto* c : Clients())
            c->BeforeUnload(*this);
        UnloadLocked();
    }
    if (load) {
        LoadLocked();
        for (auto* c : Clients())
            c->AfterLoad(*this);
    }
    return true;
}

void TBFAPI::LoadLocked() {
    // Every reload starts from COM only; each flag is set again only when its probe succeeds.
    apis_ = {};
    transports_ = {atCOM};
    winsockStarted_ = false;
    irdaAvailable_ = false;

    // Winsock: 2.2, else 1.1.
    if (winsock_ && winsock_->CanStart()) {
        uint8_t data[abi::ws::kWsaDataSize] = {};
        winsockStarted_ = winsock_->Startup(0x0202, data) == 0;
        if (!winsockStarted_) {
            // The failed 2.2 attempt may have written into data, so it is cleared before trying
            // 1.1.
            std::fill(std::begin(data), std::end(data), 0);
            winsockStarted_ = winsock_->Startup(0x0101, data) == 0;
        }
    }

    // IrDA: a socket that can enumerate devices.
    if (winsockStarted_ && winsock_->CanProbeIrDA()) {
        const auto s = winsock_->Socket(abi::ws::kAfIrda, abi::ws::kSockStream, 0);
        if (s != abi::ws::kInvalidSocket) {
            uint8_t list[abi::ws::kIrdaDeviceListSize] = {};
            int32_t length = sizeof list;
            irdaAvailable_ = winsock_->GetSockOpt(s, abi::ws::kSolIrlmp, abi::ws::kIrlmpEnumDevices,
                                                  list, length) != abi::ws::kSocketError;
            winsock_->CloseSocket(s);
        }
    }
    if (irdaAvailable_) transports_.Include(atIrDA);

    rapi_ = provider_.OpenRapi();

    // The Microsoft stack's discovery needs both a started Winsock and every resolved Winsock
    // call, so both conditions are given to the drivers.
    StackLoading loading{provider_, Window(), winsockStarted_ && winsock_->Complete(), stacks_};
    // A driver whose Load fails leaves its bit clear, so the later operations never reach that
    // stack.
    for (const StackDriver* d : StackDriversInLoadOrder())
        if (d->Load(loading)) apis_.Include(d->Api);

    // For example, with only the WidComm stack loaded, apis_ holds one bit and the Bluetooth
    // transport is offered.
    if (!apis_.Empty()) transports_.Include(atBluetooth);
}

void TBFAPI::UnloadLocked() {
    if (rapi_) {
        rapi_->Uninit();
        rapi_.reset();
    }
    if (winsockStarted_) {
        winsock_->Cleanup();
        winsockStarted_ = false;
    }
    // Only drivers that loaded are released, in load order; resetting stacks_ afterwards drops
    // every stack object, which releases its library.
    for (const StackDriver* d : StackDriversInLoadOrder())
        if (d->Release && apis_.Contains(d->Api)) d->Release(*this);
    stacks_ = {};
    apis_ = {};
    transports_ = {atCOM};
    irdaAvailable_ = false;
}

void TBFAPI::CheckTransport(TBFAPITransport t) const {
    if (!transports_.Contains(t)) throw BFError(TransportName(t) + " transport not available.");
}

} // namespace tumoli::bluetooth
