#include "bluetooth/workers/bluetooth_layer.h"

#include "bluetooth/stack/discovery.h"
#include "bluetooth/transfer/link/client_paths.h"
#include "bluetooth/workers/device_info.h"
#include "platform/message_loop.h"
#include "platform/waitable_event.h"
#include "records/locks.h"

#include <chrono>
#include <exception>
#include <mutex>

namespace tumoli::bluetooth {

BluetoothLayer::BluetoothLayer(Setup setup, SendCounters counters)
    : setup_(std::move(setup)), counters_(counters),
      provider_(setup_.StackFolders, setup_.DefaultAgent ? abi::kHostDefaultAgent : 0),
      api_(std::make_unique<TBFAPI>(provider_, setup_.Registry)),
      pins_(*setup_.Port, setup_.DevPINCode),
      authenticator_(std::make_unique<TBFAuthenticator>(*api_, setup_.Port)),
      scan_(*api_, *setup_.Lists, *setup_.Port) {
    if (!setup_.WaitFor)
        setup_.WaitFor = [](platform::WaitableEvent& done, int ms) {
            platform::MessageLoop::Current().WaitPumping(done, ms);
        };
    authenticator_->OnPINRequest = [this](TBFAuthenticator& auth, const std::string& address,
                                          std::string& pin) {
        if (const std::string& digits = auth.ConfirmingNumber(); !digits.empty())
            pin = pins_.Confirm(address, digits) ? digits : std::string();
        else
            pin = pins_.Answer(address, auth.AskingForPasskey() ? PinKind::Passkey : PinKind::Pin);
    };
    try {
        if (FirstRadio(*api_)) authenticator_->Open();
    } catch (const std::exception&) {
        // A stack that refuses the registration: pairing asks nobody, the
        // rest of Bluetooth works.
    }
}

BluetoothLayer::~BluetoothLayer() {
    Shutdown();
    // A send the exit gave up on still uses the stacks: it ends within the
    // client's connect time-out, since every connect call is bounded.
    JoinSend();
    authenticator_.reset();
    api_.reset();
}

void BluetoothLayer::StartScanWorker() {
    if (!shutDown_) scan_.Start();
}

bool BluetoothLayer::WakeScan() {
    // The radio is the send's while it runs.
    return !sending_ && scan_.Wake();
}

bool BluetoothLayer::StartSend(const std::string& target) {
    if (sending_ || shutDown_) return false;
    JoinSend();
    sending_ = true;
    sendDone_.Reset();
    const std::optional<TBFBluetoothRadio> radio = scan_.LocalRadio();
    send_ = std::thread([this, target, radio] {
        try {
            // Only this phone is answered with the configured PIN.
            PinTarget aim(pins_, target);
            TBFClientPaths paths(api_.get());
            BTSend send(paths, target, radio ? &*radio : nullptr, *setup_.Lists, *setup_.Port,
                        counters_);
            send.SetStopFlag(&stopping_);
            send.SetCancel(cancel_.Fd());
            send.Run();
        } catch (const std::exception&) {
            // The pass catches what a push raises; whatever else escaped,
            // the buttons come back.
            std::lock_guard task(records::TaskLock());
            setup_.Port->SetVisible(port::WindowControl::SendProgress, false);
            setup_.Port->SetVisible(port::WindowControl::ScanPicture, false);
            setup_.Port->SetEnabled(port::WindowControl::SendButton, true);
            setup_.Port->SetEnabled(port::WindowControl::ScanButton, true);
        }
        sending_ = false;
        sendDone_.Set();
    });
    return true;
}

bool BluetoothLayer::WaitSendEnd(int timeoutMs) {
    if (sending_) setup_.WaitFor(sendDone_, timeoutMs);
    return !sending_;
}

void BluetoothLayer::JoinSend() {
    if (send_.joinable()) send_.join();
}

std::string BluetoothLayer::DescribeRadios(std::string& localRadioAddress) {
    // Called on the window's thread, which answers PIN requests: while a
    // scan pass reloads the stacks (and waits for such an answer), wait
    // with the messages handled rather than on the lock.
    StackUse use(*api_, StackUse::Pumping, setup_.WaitFor);
    return DeviceInformationText(*api_, localRadioAddress);
}

void BluetoothLayer::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    stopping_ = true;
    // A push waiting for the phone (its accept, an answer to the abort, the
    // goodbye) stops waiting: the user has left.
    cancel_.Set();
    scan_.RequestTerminate();
    // The wait keeps this thread's message loop running: a stack asking for
    // a PIN meanwhile is answered here. The send's waits end within the
    // client's time-outs, but the exit waits for it only so long: a send
    // still running then (a connect that outlasts the wait) goes on alone,
    // records nothing once stopped, and is joined when the layer ends.
    const auto sendGiveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(setup_.SendExitWaitMs);
    while (sending_ && std::chrono::steady_clock::now() < sendGiveUp)
        setup_.WaitFor(sendDone_, 100);
    if (!sending_) JoinSend();
    while (!scan_.Ended())
        setup_.WaitFor(scan_.EndedEvent(), 1000);
    scan_.Terminate();
}

} // namespace tumoli::bluetooth
