#pragma once
// The Microsoft stack's authentication registrations over BlueZ: while at
// least one is held, our agent is registered with BlueZ; each PIN request
// BlueZ sends it becomes a call of the registered callback, with the
// device's record, on a thread of the registrations' own (the callback
// waits for the user), and the PIN the callback sends back with the
// authentication response becomes the agent's answer. A callback that
// sends none, or returns false, refuses. While the callback runs, its
// thread can tell whether the device asks for a PIN, for the passkey it
// shows, or to confirm the number both sides show (the response then
// confirms by giving those six digits).
//
// The agent answers only about a device the stack is reaching: one it is
// bonding with or linking to (for a while after the link began, time for
// the link's own authentication). A request about any
// other device is refused without asking the callback: as the default
// agent ours would otherwise hear of every device that pairs with the
// computer.
//
// Thread-safe. A registration's callback may be running when it is removed:
// the caller's callback then decides itself whether it still answers, and
// the agent, once the last registration is gone, has stopped (even while a
// bonding under way holds it) and told BlueZ "Canceled" without waiting for
// it. A response given after BlueZ stopped waiting is answered kCancelled. The callbacks' threads
// are joined, at the latest by the destructor, which therefore waits for callbacks still running.

#include "bluetooth/bluez/callback_threads.h"
#include "bluetooth/bluez/pin_agent.h"
#include "bluetooth/stack/stack_abi.h"
#include "platform/win_errors.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tumoli::bluez {

class AuthRegistrations {
public:
    // Windows error numbers, as the control-panel library returns them.
    static constexpr uint32_t kSuccess = 0, kInvalidParameter = platform::ERROR_INVALID_PARAMETER,
                              kServiceNotActive = platform::ERROR_SERVICE_NOT_ACTIVE,
                              kNotFound = platform::ERROR_NOT_FOUND,
                              kCancelled = platform::ERROR_CANCELLED;

    // After a link to a device begins, how long BlueZ's questions about it
    // are answered: the program's connect gives up after 20 s.
    static constexpr int kReachWindowMs = 30000;

    // `options` is asked each time the agent starts (the user's setting may
    // have changed meanwhile).
    explicit AuthRegistrations(std::function<AgentOptions()> options,
                               int reachWindowMs = kReachWindowMs)
        : options_(std::move(options)), reachWindow_(reachWindowMs) {}
    ~AuthRegistrations();

    // `device`'s address limits the registration to that device; zero: any.
    uint32_t Register(const bluetooth::abi::ms::DeviceInfo* device, void** registration,
                      bluetooth::abi::ms::AuthCallback callback, void* param);
    bool Unregister(void* registration);
    // The PIN for the device whose request the calling thread is answering;
    // kCancelled when BlueZ no longer waits for it.
    uint32_t Respond(const bluetooth::abi::ms::DeviceInfo* device, const char16_t* pin);

    // The PIN for a request (what the agent's asker asks on a callback
    // thread; public for tests); nothing for a device the stack is not
    // reaching. Blocks while the callback runs. `ended`, when given, says
    // whether BlueZ still waits for the answer.
    std::optional<std::string> Ask(const TBFAddress& device, PinKind kind, uint32_t shown = 0,
                                   const std::atomic<bool>* ended = nullptr);
    // Whether the request the calling thread answers through a callback
    // is for a passkey.
    static bool AnsweringPasskey();
    // The number to confirm when that request is a confirmation, else -1.
    static int32_t AnsweringConfirmation();

    // Before a link to the device, which the stack is reaching from now
    // on: when our agent is registered and BlueZ knows the device unpaired,
    // bonds through the agent (see PinAgent::Pair). 0 when bonded or no
    // bonding is needed, else the errno.
    //
    // BlueZ answers "already paired" also while the key of an earlier link
    // that did not bond still lives; it drops that key with the link, and
    // may drop the device with it. So the bonding waits up to linkDropMs
    // for that link to end and is tried once more; what it then finds
    // stands.
    int BondFirst(const TBFAddress& device, int timeoutMs, int linkDropMs = kLinkDropMs);
    // BlueZ ends an idle link a few seconds after its last channel closed.
    static constexpr int kLinkDropMs = 15000;
    // Whether BlueZ's questions about the device are answered now.
    bool Reaching(const TBFAddress& device);
    // At the process's end: stops the agent (BlueZ hears "Canceled" for
    // what is still asked) and joins the callbacks' threads whose calls
    // have returned; one still asking its user is not waited for.
    void EndAtExit();

private:
    struct Registration {
        uint64_t Filter; // 0: any device
        bluetooth::abi::ms::AuthCallback Callback;
        void* Param;
    };

    using Clock = std::chrono::steady_clock;
    void Reach(const TBFAddress& device, std::chrono::milliseconds forHowLong);

    // The agent's asker: on the agent's loop, hands the request to a
    // callback thread.
    void AskOnThread(const TBFAddress& device, PinKind kind, uint32_t shown, PinReply reply);

    // Set at construction, read-only after.
    std::function<AgentOptions()> options_;
    const std::chrono::milliseconds reachWindow_;

    std::mutex mutex_; // guards the three below; any thread
    // Devices being reached, each until when.
    std::map<uint64_t, Clock::time_point> reaching_;
    std::vector<std::unique_ptr<Registration>> registrations_;
    // Held also by a bonding under way.
    std::shared_ptr<PinAgent> agent_;

    // The threads the callbacks run on (thread-safe itself). Declared last:
    // joined first, while what they use still stands.
    CallbackThreads callbackThreads_;
};

} // namespace tumoli::bluez
