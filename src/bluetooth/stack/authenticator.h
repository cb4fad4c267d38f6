#pragma once
// The one place where PIN requests are answered, whatever stack asks. The
// authenticator registers with the BlueSoleil and Microsoft stacks, which
// call back on their own threads; each request is carried to the
// authenticator's window thread by a sent message and answered there, by
// OnPINRequest or, without a handler, by the main window's PIN dialog.
//
// Created, opened, closed and destroyed on one thread, whose message loop
// must run while pairing can happen. Close waits (pumping) for callbacks
// still running; a reload of the stacks unregisters and registers again.

#include "bluetooth/stack/layer_messages.h"
#include "bluetooth/stack/stack_ops.h"
#include "bluetooth/stack/stack_set.h"
#include "platform/message_loop.h"
#include "port/main_window_port.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace tumoli::platform {
class Registry;
}

namespace tumoli::bluetooth {

// Bytes 0..15 the PIN, 16..272 the device address text; NUL-terminated.
inline constexpr size_t kPinRequestBlockSize = 273;
inline constexpr size_t kMaxPinBytes = 16;

inline constexpr const char* kAgentKey = "Software\\Microsoft\\BluetoothAuthenticationAgent";
inline constexpr const char* kAgentValue = "AcceptIncomingRequests";
// Where the switch's value before Open is kept while it is changed.
inline constexpr const char* kSavedAgentKey = "Software\\Tumoli\\Bluetooth";
inline constexpr const char* kSavedAgentValue = "SavedAcceptIncomingRequests";

// At start: a run that ended while the switch was changed left its saved
// value behind; put it back.
void RestoreAgentSwitch(platform::Registry& registry);
// While the program answers the Microsoft stack's PIN requests, Windows' own
// agent must not: the switch is turned off and its value kept, also in the
// registry for a run that ends before it is put back. Gives the value before.
bool TurnOffAgentSwitch(platform::Registry* registry);
void PutBackAgentSwitch(platform::Registry* registry, bool acceptIncoming);

class TBFAuthenticator : private StackClient {
public:
    using PinRequestEvent =
        std::function<void(TBFAuthenticator& sender, const std::string& address, std::string& pin)>;

    TBFAuthenticator(TBFAPI& api, port::MainWindowPort* port);
    ~TBFAuthenticator() override;
    TBFAuthenticator(const TBFAuthenticator&) = delete;
    TBFAuthenticator& operator=(const TBFAuthenticator&) = delete;

    void Open();
    void Close();
    // Bonds the WidComm stack with the device, asking for a PIN if needed.
    void Pair(const TBFAddress& address);
    // Pair on the application's active authenticator, when there is one;
    // it stays alive (Close waits) until the pairing is done.
    static void PairWithActive(const TBFAddress& address);
    // The PIN for the device; empty means refused.
    std::string RequestPIN(const std::string& address);

    bool Active() const { return active_; }
    // True while OnPINRequest answers a device that asks for the passkey
    // it shows (Secure Simple Pairing) rather than for a PIN.
    bool AskingForPasskey() const { return askingPasskey_; }
    // The six digits the device asks to confirm while OnPINRequest answers
    // such a request, else empty. The handler confirms by setting the PIN
    // to these digits.
    const std::string& ConfirmingNumber() const { return confirming_; }
    platform::HWND Window() const { return window_.Handle(); }
    PinRequestEvent OnPINRequest;

    // The callbacks the stacks are given (public for tests that play a stack).
    static int32_t BlueSoleilPinCallback(const uint8_t address[6], uint8_t* pinLength, char* pin);
    static abi::BOOL32 MsAuthCallback(void* param, abi::ms::DeviceInfo* device);

private:
    void BeforeUnload(TBFAPI& api) override;
    void AfterLoad(TBFAPI& api) override;
    // Registers with every detected stack that calls back. allOrNothing:
    // a refusal undoes the others and raises; otherwise each stack that
    // accepts stays registered.
    void Register(bool allOrNothing);
    void Unregister();
    platform::LRESULT HandlePinRequest(platform::WPARAM wParam, platform::LPARAM lParam);
    // The PIN from bytes 0..15 of a block, at most 16 bytes.
    static std::string AskOwnThread(TBFAuthenticator& auth, const TBFAddress& address,
                                    bool passkey = false, int32_t confirm = -1);

    TBFAPI& api_;
    port::MainWindowPort* port_;
    platform::FunctionWindow window_;
    bool active_ = false;
    // Per stack, by TBFBluetoothAPI: registered while set.
    std::array<std::optional<PinRegistration>, kBluetoothApiCount> pinRegistrations_;
    bool askingPasskey_ = false; // the window's thread only
    std::string confirming_;     // the window's thread only
};

} // namespace tumoli::bluetooth
