#pragma once
// Which Bluetooth stacks are installed and working, and the way to them.
// Load detects the stacks in a fixed order and keeps each working one open;
// Unload releases them; Refresh does both.
//
// Every operation of the layer, every open link and every stack call left
// running on a thread of its own holds the stack gate (StackUse); Refresh
// and Unload go through only once no hold is left, so a library is never
// released under a running call or an open link. They wait ReloadWaitMs at
// most: past that they are refused and the stacks stay as they are (at the
// end of this object, loaded until the process ends). Clients that stay
// registered with the stacks across calls (the authenticator) are told
// before an unload and after a load, so they can unregister and register
// again.

#include "bluetooth/stack/bf_types.h"
#include "bluetooth/stack/stack_gate.h"
#include "bluetooth/stack/stack_interfaces.h"
#include "platform/message_loop.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tumoli::platform {
class Registry;
}

namespace tumoli::bluetooth {

class TBFAPI;

// The working stacks, each kept open while loaded.
struct LoadedStacks {
    std::unique_ptr<BlueSoleilStack> BlueSoleil;
    std::unique_ptr<WidCommStack> WidComm;
    std::unique_ptr<ToshibaStack> Toshiba;
    std::unique_ptr<MsBluetoothStack> MsBluetooth;
};

// What a stack driver's Load works with.
struct StackLoading {
    StackProvider& Provider;
    // The Toshiba stack's notifications go to this window.
    platform::HWND Window;
    // Winsock started, with every call the Microsoft stack's discovery needs.
    bool WinsockComplete;
    // Where a working stack is kept.
    LoadedStacks& Stacks;
};

class StackClient {
public:
    virtual ~StackClient() = default;
    // The reload has the gate; the stacks are still loaded.
    virtual void BeforeUnload(TBFAPI& api) = 0;
    // The reload has the gate; the stacks are loaded again.
    virtual void AfterLoad(TBFAPI& api) = 0;
};

class TBFAPI {
public:
    // Opens the Winsock library once, makes the notification window on the
    // calling thread (which must destroy this object), restores the
    // authentication agent switch a previous run left changed, and loads.
    explicit TBFAPI(StackProvider& provider, platform::Registry* registry = nullptr);
    // Unloads; stacks still held past ReloadWaitMs are left loaded for good.
    ~TBFAPI();
    TBFAPI(const TBFAPI&) = delete;
    TBFAPI& operator=(const TBFAPI&) = delete;

    // Each false when holds outlasted ReloadWaitMs: nothing was changed.
    // A thread that holds the gate itself is refused after that wait too.
    bool Load();
    bool Unload();
    bool Refresh();
    // How long a reload waits for the stacks' users.
    int ReloadWaitMs = 5000;

    TBFBluetoothAPIs BluetoothAPIs() const { return apis_; }
    TBFAPITransports Transports() const { return transports_; }
    bool ActiveSync() const { return rapi_ != nullptr; }
    bool WinsockStarted() const { return winsockStarted_; }
    bool IrDAAvailable() const { return irdaAvailable_; }
    // Raises "%s transport not available." when the transport is missing.
    void CheckTransport(TBFAPITransport transport) const;

    // The stacks, for the operations of the layer: only while holding a
    // StackUse, and only when the stack's bit is set. A reference taken
    // under a hold stays good as long as that hold, even past this object.
    BlueSoleilStack& BlueSoleil() { return *stacks_.BlueSoleil; }
    WidCommStack& WidComm() { return *stacks_.WidComm; }
    ToshibaStack& Toshiba() { return *stacks_.Toshiba; }
    MsBluetoothStack& MsBluetooth() { return *stacks_.MsBluetooth; }
    WinsockStack& Winsock() { return *winsock_; }

    platform::HWND Window() const { return window_->Handle(); }
    platform::Registry* Registry() const { return registry_; }

    void AddClient(StackClient* client);
    void RemoveClient(StackClient* client);

    // Toshiba completion waits and pauses; the defaults are the system's.
    int ToshibaInquiryTimeoutMs = 60000;
    int ToshibaSdpTimeoutMs = 30000;
    int ToshibaSdpPauseMs = 500;

private:
    friend class StackUse;
    // With the gate taken for the reload: the clients told, the stacks
    // unloaded and/or loaded. False when the gate was not given in time.
    bool Reloading(bool unload, bool load);
    void LoadLocked();
    void UnloadLocked();
    // The stacks go on with their users; never released.
    void LeaveLoaded();
    std::vector<StackClient*> Clients() const;

    StackProvider& provider_;
    platform::Registry* registry_;
    std::unique_ptr<platform::FunctionWindow> window_;
    // Shared with the holds, which may outlive this object.
    std::shared_ptr<StackGate> gate_ = std::make_shared<StackGate>();
    mutable std::mutex clientsMutex_;
    std::vector<StackClient*> clients_;

    TBFBluetoothAPIs apis_;
    TBFAPITransports transports_{atCOM};
    bool winsockStarted_ = false;
    bool irdaAvailable_ = false;
    std::unique_ptr<WinsockStack> winsock_;
    std::unique_ptr<RapiStack> rapi_;
    LoadedStacks stacks_;
};

// A hold of the stack gate for the calls of one operation, for as long as a
// client keeps a link open, or for a stack call running on a thread of its
// own. Each is a hold of its own, whichever holds its thread has already;
// it may end on another thread, and after the TBFAPI it was taken on.
//
// The gate ranks in the process's lock order (records::kStackLockRank):
// after RadioLock, before TaskLock; taking a hold or a reload while this
// thread holds TaskLock or ViewLock throws std::logic_error.
class StackUse {
public:
    // Waits while a reload runs. On the thread that answers the stacks' PIN
    // callbacks that wait could never end (the reload waits for those
    // answers): there it throws std::logic_error instead when a reload has
    // the stacks; such a thread waits Pumping.
    explicit StackUse(const TBFAPI& api);

    // Waits while a reload runs, with this thread's messages handled by
    // `wait` (MessageLoop::WaitPumping when empty), so PIN requests that
    // the reload waits for are answered meanwhile.
    struct PumpingTag {};
    static constexpr PumpingTag Pumping{};
    using PumpingWait = std::function<void(platform::WaitableEvent& event, int timeoutMs)>;
    StackUse(const TBFAPI& api, PumpingTag, const PumpingWait& wait = {});

    ~StackUse();
    StackUse(const StackUse&) = delete;
    StackUse& operator=(const StackUse&) = delete;

private:
    std::shared_ptr<StackGate> gate_;
};

// The authenticator marks its thread while it answers the stacks' PIN
// callbacks (between its Open and its Close); see StackUse.
void BeginAnsweringStackCallbacks();
void EndAnsweringStackCallbacks();

} // namespace tumoli::bluetooth
