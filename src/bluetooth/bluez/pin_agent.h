#pragma once
// An org.bluez.Agent1 of ours, registered with BlueZ's AgentManager1 for as
// long as it lives, with the capability of a keyboard (PIN entry). BlueZ's
// requests for a PIN code or a passkey go to the asker, each on a thread of
// its own, and the answer goes back within BlueZ's time limit: a request
// not answered by the deadline is answered "Canceled". A six-digit number
// to confirm (Secure Simple Pairing's numeric comparison) goes to the asker
// too: an answer of exactly those six digits confirms. Authorising incoming
// connections is refused: this stack serves nothing. Only calls from BlueZ itself (the
// owner of org.bluez) are heard. When bluetoothd restarts, the agent
// registers again.
//
// BlueZ asks an agent that is not the default one only about what its own
// connection started: a bonding we want answered by this agent is started
// with Pair, over the agent's connection.
//
// Start and the destructor run on one thread; the asker runs on request
// threads, may block (it waits for the user), and must not end the agent.
// The destructor waits for the asker calls still running (up to the reply
// deadline): none outlives the agent.
// Pair may be called from any thread but the asker's.

#include "bluetooth/bluez/bd_address.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tumoli::bluez {

enum class PinKind { PinCode, Passkey, Confirmation };

// The PIN for the device, or nothing to refuse. `shown` is the number to
// confirm (Confirmation only).
using PinAsker =
    std::function<std::optional<std::string>(const BdAddr& device, PinKind kind, uint32_t shown)>;

struct AgentOptions {
    std::string ObjectPath = "/org/tumoli/bluetooth/agent";
    std::string Capability = "KeyboardOnly";
    bool BecomeDefault = false;
    // BlueZ gives up on an agent call after a while; a D-Bus caller's
    // default is 25 s, the shortest limit it could use, so answer before.
    int ReplyDeadlineMs = 24000;
    int CallTimeoutMs = 5000;
    // Requests put to the asker at once (each waits for the user on a
    // thread of its own); more are refused until one is answered.
    int MaxAsking = 4;
};

class PinAgent {
public:
    // Registered (and the default agent when asked), or nothing with the
    // D-Bus error name in `error`.
    static std::unique_ptr<PinAgent> Start(const AgentOptions& options, PinAsker asker,
                                           std::string* error = nullptr);
    // Unregisters; requests still waiting are answered "Canceled", bondings
    // under way end with ECANCELED.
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
