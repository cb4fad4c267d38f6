#include "bluetooth/stack/authenticator.h"

#include "bluetooth/stack/conversions.h"
#include "bluetooth/stack/error_texts.h"
#include "bluetooth/stack/name_text.h"
#include "bluetooth/stack/record_bytes.h"
#include "bluetooth/stack/stack_drivers.h"
#include "platform/registry.h"
#include "platform/waitable_event.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace tumoli::bluetooth {

using platform::Hive;

namespace {

// The open authenticator and the callbacks running on it. A callback takes
// a hold while it uses the authenticator; Close waits until none is left.
std::mutex activeMutex;
TBFAuthenticator* activeAuthenticator = nullptr;
bool callbacksAccepted = false;
int runningCallbacks = 0;
platform::WaitableEvent* callbacksDone = nullptr;

class CallbackHold {
public:
    // param: the authenticator a Microsoft registration named, or nullptr
    // for the BlueSoleil callback, which answers for the open one.
    explicit CallbackHold(void* param, bool byParam) {
        std::lock_guard lock(activeMutex);
        if (!callbacksAccepted || !activeAuthenticator) return;
        if (byParam && param != activeAuthenticator) return;
        auth_ = activeAuthenticator;
        ++runningCallbacks;
    }
    ~CallbackHold() {
        if (!auth_) return;
        std::lock_guard lock(activeMutex);
        if (--runningCallbacks == 0 && callbacksDone) callbacksDone->Set();
    }
    TBFAuthenticator* Get() const { return auth_; }

private:
    TBFAuthenticator* auth_ = nullptr;
};

void WaitForCallbacks() {
    platform::WaitableEvent done;
    {
        std::lock_guard lock(activeMutex);
        if (runningCallbacks == 0) return;
        callbacksDone = &done;
    }
    // Pumping: a callback may be waiting for this very thread to answer.
    for (;;) {
        platform::MessageLoop::Current().WaitPumping(done, 50);
        std::lock_guard lock(activeMutex);
        if (runningCallbacks == 0) {
            callbacksDone = nullptr;
            return;
        }
    }
}

} // namespace

void RestoreAgentSwitch(platform::Registry& registry) {
    const auto saved = registry.ReadDword(Hive::CurrentUser, kSavedAgentKey, kSavedAgentValue);
    if (!saved) return;
    if (registry.KeyExists(Hive::CurrentUser, kAgentKey))
        registry.WriteDword(Hive::CurrentUser, kAgentKey, kAgentValue, *saved ? 1 : 0);
    registry.DeleteValue(Hive::CurrentUser, kSavedAgentKey, kSavedAgentValue);
}

TBFAuthenticator::TBFAuthenticator(TBFAPI& api, port::MainWindowPort* port)
    : api_(api), port_(port),
      window_([this](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
          return msg == BFM_PIN_REQUEST ? HandlePinRequest(w, l) : platform::LRESULT{0};
      }) {}

TBFAuthenticator::~TBFAuthenticator() {
    Close();
}

void TBFAuthenticator::Open() {
    api_.CheckTransport(atBluetooth);
    {
        std::lock_guard lock(activeMutex);
        if (activeAuthenticator)
            throw BFError("Only one instance of the active Authenticator allowed.");
    }
    if (active_) return;
    {
        StackUse use(api_);
        Register(true);
    }
    {
        std::lock_guard lock(activeMutex);
        activeAuthenticator = this;
        callbacksAccepted = true;
    }
    api_.AddClient(this);
    active_ = true;
    BeginAnsweringStackCallbacks();
}

void TBFAuthenticator::Close() {
    // Refuse new requests and let the running ones finish before the stacks
    // are told: a stack's unregistration waits for its running callbacks,
    // and those wait for this thread to answer them.
    {
        std::lock_guard lock(activeMutex);
        if (activeAuthenticator == this) {
            activeAuthenticator = nullptr;
            callbacksAccepted = false;
        }
    }
    WaitForCallbacks();
    if (!active_) return;
    EndAnsweringStackCallbacks();
    // Held before leaving the clients, so no reload comes between the two.
    StackUse use(api_);
    api_.RemoveClient(this);
    Unregister();
    active_ = false;
}

void TBFAuthenticator::Register(bool allOrNothing) {
    const auto apis = api_.BluetoothAPIs();
    for (const StackDriver& d : StackDrivers()) {
        if (!d.RegisterPin || !apis.Contains(d.Api)) continue;
        PinRegistration registration;
        try {
            d.RegisterPin(api_, *this, registration);
        } catch (const BFError&) {
            if (!allOrNothing) continue;
            // Leave nothing half registered: the authenticator stays closed.
            Unregister();
            throw;
        }
        pinRegistrations_[d.Api] = registration;
    }
}

void TBFAuthenticator::Unregister() {
    const auto apis = api_.BluetoothAPIs();
    for (const StackDriver& d : StackDrivers()) {
        auto& registration = pinRegistrations_[d.Api];
        if (registration && apis.Contains(d.Api)) d.UnregisterPin(api_, *registration);
        registration.reset();
    }
}

void TBFAuthenticator::BeforeUnload(TBFAPI&) {
    {
        std::lock_guard lock(activeMutex);
        callbacksAccepted = false;
    }
    // Running callbacks first (they may wait for this thread), then the
    // stacks, whose unregistration waits for them.
    WaitForCallbacks();
    Unregister();
}

void TBFAuthenticator::AfterLoad(TBFAPI&) {
    if (!active_ || !api_.Transports().Contains(atBluetooth)) return;
    {
        // Closing already: stays unregistered.
        std::lock_guard lock(activeMutex);
        if (activeAuthenticator != this) return;
    }
    // A stack that refuses after a reload leaves the others registered; the
    // next reload tries it again.
    Register(false);
    std::lock_guard lock(activeMutex);
    if (activeAuthenticator == this) callbacksAccepted = true;
}

bool TurnOffAgentSwitch(platform::Registry* reg) {
    if (!reg) return false;
    // Registry errors are ignored: pairing works without the switch.
    reg->CreateKey(Hive::CurrentUser, kAgentKey);
    const auto value = reg->ReadDword(Hive::CurrentUser, kAgentKey, kAgentValue);
    const bool saved = value ? *value != 0 : true;
    reg->WriteDword(Hive::CurrentUser, kSavedAgentKey, kSavedAgentValue, saved);
    reg->WriteDword(Hive::CurrentUser, kAgentKey, kAgentValue, 0);
    return saved;
}

void PutBackAgentSwitch(platform::Registry* reg, bool acceptIncoming) {
    if (reg && reg->KeyExists(Hive::CurrentUser, kAgentKey)) {
        reg->WriteDword(Hive::CurrentUser, kAgentKey, kAgentValue, acceptIncoming ? 1 : 0);
        reg->DeleteValue(Hive::CurrentUser, kSavedAgentKey, kSavedAgentValue);
    }
}

void TBFAuthenticator::Pair(const TBFAddress& address) {
    if (!active_) return;
    api_.CheckTransport(atBluetooth);
    StackUse use(api_);
    for (const StackDriver& d : StackDrivers())
        if (d.PairFirst && api_.BluetoothAPIs().Contains(d.Api))
            d.PairFirst(api_, address, [&] { return RequestPIN(AddressToText(address)); });
}

void TBFAuthenticator::PairWithActive(const TBFAddress& address) {
    CallbackHold hold(nullptr, false);
    if (hold.Get()) hold.Get()->Pair(address);
}

std::string TBFAuthenticator::RequestPIN(const std::string& address) {
    std::string pin;
    if (OnPINRequest) {
        try {
            OnPINRequest(*this, address, pin);
        } catch (...) {
            // A failing handler refuses nothing by itself: whatever PIN it set
            // before it failed stands.
        }
        return pin;
    }
    if (!confirming_.empty())
        return port_ && port_->ConfirmPasskey(address, confirming_) ? confirming_ : pin;
    if (port_) return port_->RequestPin(address).value_or("");
    return pin;
}

platform::LRESULT TBFAuthenticator::HandlePinRequest(platform::WPARAM wParam,
                                                     platform::LPARAM lParam) {
    if ((wParam == kPinRequestAsk || wParam == kPasskeyRequestAsk ||
         wParam == kConfirmRequestAsk) &&
        lParam != 0) {
        const MutableByteSpan block(reinterpret_cast<uint8_t*>(lParam), kPinRequestBlockSize);
        const std::string shown =
            wParam == kConfirmRequestAsk ? ReadTextField(block, 0, kMaxPinBytes) : std::string();
        std::memset(block.data(), 0, kMaxPinBytes);
        // A confirmation without its number has nothing to confirm.
        if (wParam == kConfirmRequestAsk && shown.empty()) return 1;
        const std::string address = ReadTextField(block, kMaxPinBytes, 257);
        askingPasskey_ = wParam == kPasskeyRequestAsk;
        confirming_ = shown;
        std::string answer = RequestPIN(address);
        askingPasskey_ = false;
        confirming_.clear();
        const std::string pin = Utf8Prefix(answer, kMaxPinBytes);
        std::memcpy(block.data(), pin.data(), pin.size());
    }
    // kPinRequestRefused: the stack refused a response; nothing to do.
    return 1;
}

std::string TBFAuthenticator::AskOwnThread(TBFAuthenticator& auth, const TBFAddress& address,
                                           bool passkey, int32_t confirm) {
    uint8_t block[kPinRequestBlockSize] = {};
    const std::string text = AddressToText(address);
    std::memcpy(block + kMaxPinBytes, text.data(), text.size());
    platform::WPARAM ask = passkey ? kPasskeyRequestAsk : kPinRequestAsk;
    if (confirm >= 0) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%06d", confirm % 1000000);
        std::memcpy(block, digits, 6);
        ask = kConfirmRequestAsk;
    }
    platform::SendMessage(auth.Window(), BFM_PIN_REQUEST, ask,
                          reinterpret_cast<platform::LPARAM>(block));
    return ReadTextField(ByteSpan(block), 0, kMaxPinBytes);
}

int32_t TBFAuthenticator::BlueSoleilPinCallback(const uint8_t address[6], uint8_t* pinLength,
                                                char* pin) {
    CallbackHold hold(nullptr, false);
    if (!hold.Get() || !address || !pinLength || !pin) return 0;
    TBFAddress a;
    std::memcpy(a.data(), address, 6);
    const std::string answer = AskOwnThread(*hold.Get(), a);
    if (answer.empty()) return 0;
    // The stack's place holds the PIN and its NUL.
    *pinLength = static_cast<uint8_t>(answer.size());
    std::memcpy(pin, answer.data(), answer.size());
    pin[answer.size()] = 0;
    return 1;
}

abi::BOOL32 TBFAuthenticator::MsAuthCallback(void* param, abi::ms::DeviceInfo* device) {
    if (!param || !device) return 0;
    CallbackHold hold(param, true);
    if (!hold.Get()) return 0;
    try {
        TBFAuthenticator& auth = *hold.Get();
        const auto address = Int64ToAddress(
            ReadField<uint64_t>(BytesOf(*device), offsetof(abi::ms::DeviceInfo, Address)));
        const std::string answer =
            AskOwnThread(auth, address, auth.api_.MsBluetooth().AskingForPasskey(),
                         auth.api_.MsBluetooth().ConfirmingNumber());
        if (answer.empty()) return 0;
        const std::u16string wide = Utf8ToUtf16(answer);
        // The stack's library stays loaded while a callback holds on: an
        // unload waits for the holds before it releases anything.
        if (auth.api_.MsBluetooth().SendAuthenticationResponse(-1, *device, wide.c_str()) ==
            abi::ms::kErrorSuccess)
            return 1;
        platform::PostMessage(auth.Window(), BFM_PIN_REQUEST, kPinRequestRefused, 0);
        return 0;
    } catch (...) {
        // Nothing may leave a callback into the stack's thread.
        return 0;
    }
}

} // namespace tumoli::bluetooth
