#pragma once
// An org.bluez.Agent1 of ours, registered with BlueZ's AgentManager1 for as
// long as it lives, with the capability of a keyboard and a display, as
// desktop agents register. Over BR/EDR the kernel offers that as
// DisplayYesNo: a phone with a screen gets numeric comparison (one that
// can only display confirms by itself), the six digits the PIN window can
// show; a passkey to type is asked only over LE, and a legacy PIN is asked
// for all the same.
// BlueZ's requests for a PIN code or a passkey, and a six-digit number to
// confirm (Secure Simple Pairing's numeric comparison), go to the asker;
// the agent keeps BlueZ's message and answers it when the asker gives its
// answer through the request's reply, from whatever thread and whenever it
// likes, but within BlueZ's time limit: a request not answered by the
// deadline is answered "Canceled", and the asker is told through the
// reply that it ended. A number to confirm is confirmed only by an answer
// of exactly those six digits. Nothing is shown: a PIN code to display is
// refused (the pairing fails at once rather than wait for a code nobody
// sees), a passkey to display (BlueZ expects no answer) is let pass.
// Authorising incoming connections is refused: this stack serves nothing.
// Only calls from BlueZ itself (the owner of org.bluez) about one of its
// devices are heard. When bluetoothd restarts, the agent registers again.
//
// BlueZ asks an agent that is not the default one only about what its own
// connection started: a bonding we want answered by this agent is started
// with Pair, over the agent's connection.
//
// Threads: the agent runs one of its own, the loop, which owns the bus
// connection and every BlueZ request; the asker is called there and must
// not block (it hands the question on and answers through the reply later).
// Stop, Pair and the destructor may be called from any thread but the
// loop's (the last owner may let go on a sender's thread or at the
// process's exit); Stop answers the requests still waiting "Canceled",
// leaves BlueZ and ends the loop, waiting for nothing the asker holds.

#include "bluetooth/bluez/bd_address.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tumoli::bluez {

enum class PinKind { PinCode, Passkey, Confirmation };

class AgentMailbox;
class PinAgent;

// The answer to one request: the PIN, or nothing to refuse. Given once, from
// any thread, at any time; copies share that one answer, and when the last
// copy goes without it the request is refused. An answer that comes after
// BlueZ was told "Canceled", or after the agent has gone, is dropped.
class PinReply {
public:
    PinReply(std::shared_ptr<AgentMailbox> mailbox, uint64_t id);
    void operator()(std::optional<std::string> pin) const;
    // `ended` is called once if BlueZ stops waiting before it has the
    // answer (the deadline, BlueZ's Cancel, the agent's stop), so whoever
    // asks the user can stop asking; at once when that has happened
    // already. It runs on the agent's loop or on the thread that stops the
    // agent and must not block. A later hook replaces an earlier one.
    void OnEnded(std::function<void()> ended) const;

private:
    friend class PinAgent; // its loop ends requests
    struct Slot;
    std::shared_ptr<Slot> slot_;
};

// Puts the request to whoever answers it. `shown` is the number to confirm
// (Confirmation only). Runs on the agent's loop: returns at once, and
// answers through `reply`, now or later.
using PinAsker =
    std::function<void(const TBFAddress& device, PinKind kind, uint32_t shown, PinReply reply)>;

struct AgentOptions {
    std::string ObjectPath = "/org/tumoli/bluetooth/agent";
    std::string Capability = "KeyboardDisplay";
    bool BecomeDefault = false;
    // How long the user may take to answer. bluetoothd gives an agent's
    // request 60 s before it gives up by itself (and tells nobody); a
    // bonding of ours waits 45 s (kBondTimeoutMs), paging the phone and
    // the pairing itself included. 30 s fits inside both.
    int ReplyDeadlineMs = 30000;
    int CallTimeoutMs = 5000;
    // Requests put to the asker at once (each waits for the user); more
    // are refused until one is answered.
    int MaxAsking = 4;
};

class PinAgent {
public:
    // Registered (and the default agent when asked), or nothing with the
    // D-Bus error name in `error`.
    static std::unique_ptr<PinAgent> Start(const AgentOptions& options, PinAsker asker,
                                           std::string* error = nullptr);
    // Requests still waiting are answered "Canceled" (their askers told),
    // bondings under way and later ones end with ECANCELED, the agent is
    // unregistered and its loop ends: whoever else still holds the agent,
    // it asks nothing more. Once; later calls return at once.
    void Stop();
    // Stops.
    ~PinAgent();

    // Bonds with the device of that object path, BlueZ asking this agent:
    // 0 when paired (or a pairing is under way), EALREADY when BlueZ holds
    // a key for it already (which may be one that lasts only as long as the
    // link: see BondFirst), EACCES when refused or failed, ETIMEDOUT when
    // not done within timeoutMs. Blocks.
    int Pair(const std::string& devicePath, int timeoutMs);
    PinAgent(const PinAgent&) = delete;
    PinAgent& operator=(const PinAgent&) = delete;

    struct Impl;

private:
    explicit PinAgent(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A PIN as the answer to a passkey request: 1 to 6 decimal digits.
std::optional<uint32_t> PasskeyOfPin(const std::string& pin);
// The six digits a device shows for a passkey, as it shows them ("002468").
std::string PasskeyText(uint32_t passkey);

} // namespace tumoli::bluez
