/*
 * Loads the Bluetooth stacks a provider offers and keeps them behind one reader–writer lock. Each
 * stack operation takes a StackUse, a shared hold on that lock, which nests on one thread through
 * the thread-local depth. Load, Unload and Refresh take the lock exclusively, so a reload waits
 * for running operations and refuses to start inside one. Around each reload the registered
 * clients hear BeforeUnload before anything is released and AfterLoad once the stacks are back. A
 * stack joins the detected APIs only when it answers as ready; otherwise it is released at once.
 */
#include "bluetooth/stack/bf_api.h"

#include "bluetooth/stack/authenticator.h"
#include "bluetooth/stack/conversions.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace tumoli::bluetooth {
namespace {

// Depth of StackUse on this thread, per API object.
thread_local const TBFAPI* heldApi = nullptr;
// Counts this thread's holds on any API object; heldApi names the object whose shared lock was
// taken, so a nested StackUse of that same object does not lock again.
thread_local int heldDepth = 0;

} // namespace

std::string ToshibaApplicationName() {
    char buf[24];
    // The thread id as eight hex digits: tid 0x1A2B gives "KestBT00001A2B", 14 characters and a
    // NUL, well within the buffer.
    std::snprintf(buf, sizeof buf, "KestBT%08X", static_cast<unsigned>(::gettid()));
    return buf;
}

// An owner is the first hold on this thread or a hold on a different API object; only an owner
// takes the shared lock and later releases it.
StackUse::StackUse(const TBFAPI& api) : api_(api), owner_(heldDepth == 0 || heldApi != &api) {
    if (owner_) {
        api_.lock_.lock_shared();
        heldApi = &api;
    }
    ++heldDepth;
}

StackUse::StackUse(const TBFAPI& api, std::try_to_lock_t)
    : api_(api), owner_(heldDepth == 0 || heldApi != &api) {
    if (owner_) {
        held_ = api_.lock_.try_lock_shared();
        // On a failed try the depth is not raised, and the destructor returns at once because
        // held_ is false.
        if (!held_) return;
        heldApi = &api;
    }
    ++heldDepth;
}

StackUse::~StackUse() {
    if (!held_) return;
    --heldDepth;
    if (owner_) {
        api_.lock_.unlock_shared();
        // heldApi is cleared only when the last hold on this thread ends.
        if (heldDepth == 0) heldApi = nullptr;
    }
}

TBFAPI::TBFAPI(StackProvider& provider, platform::Registry* registry)
    : provider_(provider), registry_(registry),
      // No handlers: the Toshiba stack's notifications to it are dropped.
      window_(std::make_unique<platform::FunctionWindow>(
          [](platform::UINT, platform::WPARAM, platform::LPARAM) {
              return platform::LRESULT{0};
          })) {
    // A switch value left behind by an earlier run is put back before any stack loads.
    if (registry_) RestoreAgentSwitch(*registry_);
    // Winsock is opened once for the object's lifetime; each load only starts it and each unload
    // only cleans it up.
    winsock_ = provider_.OpenWinsock();
    Load();
}

TBFAPI::~TBFAPI() {
    Unload();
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
    return clients_;
}

void TBFAPI::Load() {
    // A thread already holding the shared lock would wait forever for the exclusive one, so the
    // reload is refused up front.
    if (heldDepth > 0) throw std::logic_error("stack reload inside a stack operation");
    std::unique_lock lock(lock_);
    LoadLocked();
    // Clients() returns a copy taken under clientsMutex_, so a client may add or remove clients
    // from its callback without blocking on that mutex.
    for (auto* c : Clients())
        c->AfterLoad(*this);
}

void TBFAPI::Unload() {
    if (heldDepth > 0) throw std::logic_error("stack unload inside a stack operation");
    std::unique_lock lock(lock_);
    // Clients unregister while the stacks are still loaded.
    for (auto* c : Clients())
        c->BeforeUnload(*this);
    UnloadLocked();
}

void TBFAPI::Refresh() {
    if (heldDepth > 0) throw std::logic_error("stack refresh inside a stack operation");
    std::unique_lock lock(lock_);
    for (auto* c : Clients())
        c->BeforeUnload(*this);
    UnloadLocked();
    LoadLocked();
    for (auto* c : Clients())
        c->AfterLoad(*this);
}

void TBFAPI::LoadLocked() {
    apis_ = {};
    transports_ = {atCOM};
    winsockStarted_ = false;
    irdaAvailable_ = false;

    // Winsock: 2.2, else 1.1.
    if (winsock_ && winsock_->CanStart()) {
        uint8_t data[abi::ws::kWsaDataSize] = {};
        // 0x0202 asks for version 2.2; if that fails, the data block is cleared and 1.1 is tried.
        winsockStarted_ = winsock_->Startup(0x0202, data) == 0;
        if (!winsockStarted_) {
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
            // IrDA counts as available when the enumerate-devices option succeeds on an IrDA
            // socket, whatever the list holds.
            irdaAvailable_ = winsock_->GetSockOpt(s, abi::ws::kSolIrlmp, abi::ws::kIrlmpEnumDevices,
                                                  list, length) != abi::ws::kSocketError;
            winsock_->CloseSocket(s);
        }
    }
    if (irdaAvailable_) transports_.Include(atIrDA);

    rapi_ = provider_.OpenRapi();

    if (auto bs = provider_.OpenBlueSoleil()) {
        const bool initialised = bs->InitializeLibrary();
        bool ready = false;
        if (initialised) {
            if (!bs->IsBlueSoleilStarted(5)) bs->StartBluetooth();
            ready = bs->IsBluetoothReady(5);
        }
        if (ready) {
            apis_.Include(baBlueSoleil);
            blueSoleil_ = std::move(bs);
        } else if (initialised) {
            // A library that initialised but never became ready is uninitialised again, so nothing
            // stays loaded.
            bs->UninitializeLibrary();
        }
    }

    if (provider_.WidCommInstalled()) {
        if (auto wd = provider_.OpenWidComm()) {
            wd->InitDll(); // its result says nothing the next calls do not
            if (wd->IsStackServerUp() && wd->IsDeviceReady()) {
                apis_.Include(baWidComm);
                widComm_ = std::move(wd);
            } else {
                wd->FreeDll();
            }
        }
    }

    if (auto ts = provider_.OpenToshiba()) {
        int32_t status = 0;
        const bool opened = ts->OpenApi(Window(), ToshibaApplicationName(), status);
        bool ready = false;
        if (opened && ts->ExecBtMng(status)) {
            abi::toshiba::LocalInfo info{};
            ready = ts->GetLocalInfo2(info, status);
        }
        if (ready) {
            apis_.Include(baToshiba);
            toshiba_ = std::move(ts);
        } else if (opened) {
            ts->CloseApi(status);
        }
    }

    // The Microsoft stack needs Winsock for discovery: without it started a
    // lookup would call through nothing.
    if (auto ms = provider_.OpenMsBluetooth()) {
        if (winsockStarted_ && winsock_->Complete()) {
            abi::ms::FindRadioParams params{sizeof(abi::ms::FindRadioParams)};
            int64_t radio = -1;
            if (void* find = ms->FindFirstRadio(params, radio)) {
                apis_.Include(baWinSock);
                // A found radio only proves the stack works; its handle and the search are closed
                // right away.
                ms->CloseRadio(radio);
                ms->FindRadioClose(find);
                msBluetooth_ = std::move(ms);
            }
        }
    }

    // COM is always a transport; Bluetooth is one only when at least one stack was detected.
    if (!apis_.Empty()) transports_.Include(atBluetooth);
}

void TBFAPI::UnloadLocked() {
    if (rapi_) {
        rapi_->Uninit();
        rapi_.reset();
    }
    // Cleanup only balances a Startup that succeeded.
    if (winsockStarted_) {
        winsock_->Cleanup();
        winsockStarted_ = false;
    }
    if (blueSoleil_) blueSoleil_->UninitializeLibrary();
    if (widComm_) widComm_->FreeDll();
    if (toshiba_) {
        int32_t status = 0;
        toshiba_->CloseApi(status);
    }
    blueSoleil_.reset();
    widComm_.reset();
    toshiba_.reset();
    // The Microsoft stack is dropped without a shutdown call, and the Winsock object itself stays
    // for the next load.
    msBluetooth_.reset();
    apis_ = {};
    transports_ = {atCOM};
    irdaAvailable_ = false;
}

void TBFAPI::CheckTransport(TBFAPITransport t) const {
    if (!transports_.Contains(t)) throw BFError(TransportName(t) + " transport not available.");
}

} // namespace tumoli::bluetooth
