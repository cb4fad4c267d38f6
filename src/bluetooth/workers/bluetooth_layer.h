#pragma once
// The program's Bluetooth layer as one piece: the stacks found in the stack
// folders, the authenticator with its PIN answer, the scan worker, and the
// send worker of the current send (at most one). Made at start-up and shut
// down before the usage report and the saving of the lists.
//
// Made, used and destroyed on the GUI thread, whose message loop runs
// (the authenticator answers PIN requests there, and the stacks post to the
// layer's window). With no stack installed it is a computer without
// Bluetooth: no radio, the phone list stays, sends are refused by the window.

#include "bluetooth/stack/authenticator.h"
#include "bluetooth/stack/dl_stack_provider.h"
#include "bluetooth/stack/pin_answer.h"
#include "bluetooth/stack/stack_set.h"
#include "bluetooth/workers/send_worker.h"
#include "bluetooth/workers/scan_worker.h"
#include "platform/waitable_event.h"
#include "port/main_window_port.h"
#include "records/file_lists.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tumoli::platform {
class Registry;
}

namespace tumoli::bluetooth {

class BluetoothLayer {
public:
    // Waits for the event at most that long; by default with the calling
    // thread's message loop running (the authenticator's window is there).
    using Wait = std::function<void(platform::WaitableEvent& done, int timeoutMs)>;

    struct Setup {
        std::vector<std::string> StackFolders;  // searched in order
        bool DefaultAgent = false;              // the user lets our PIN agent stand in
        platform::Registry* Registry = nullptr; // the agent switch; may be null
        std::string DevPINCode;                 // the setting; empty: the usual PIN
        records::FileLists* Lists = nullptr;
        port::MainWindowPort* Port = nullptr;
        Wait WaitFor; // empty: the default
        // How long the exit waits for a send still running.
        int SendExitWaitMs = 10000;
    };

    // Loads the stacks, restores an agent switch a previous run left
    // changed, and opens the authenticator when there is a radio. The scan
    // worker waits for StartScanWorker.
    BluetoothLayer(Setup setup, SendCounters counters);
    // Shutdown, then the authenticator and the stacks are released.
    ~BluetoothLayer();
    BluetoothLayer(const BluetoothLayer&) = delete;
    BluetoothLayer& operator=(const BluetoothLayer&) = delete;

    // The scan worker starts and scans once.
    void StartScanWorker();
    // One more scan when the worker is idle; false otherwise.
    bool WakeScan();
    bool ScanIdle() const { return scan_.Idle(); }
    bool RadioReady() const { return scan_.RadioReady(); }
    BTRun& ScanWorker() { return scan_; }

    // Starts a send of the to-send list to the phone with that address
    // text, on a thread of its own; false while another send runs.
    bool StartSend(const std::string& target);
    bool Sending() const { return sending_; }
    // Waits (with the layer's wait) until no send runs; false on time-out.
    bool WaitSendEnd(int timeoutMs);

    // The device-information text; sets `localRadioAddress` as it goes.
    std::string DescribeRadios(std::string& localRadioAddress);

    // Stops the workers: the scan ends after its pass, a file on its way is
    // aborted and the rest stay in the to-send list. Waits until the scan
    // is done, and for the send at most Setup::SendExitWaitMs. Runs once;
    // later calls return at once.
    void Shutdown();

    TBFAPI& Api() { return *api_; }
    TBFAuthenticator& Authenticator() { return *authenticator_; }
    PinAnswer& Pins() { return pins_; }

private:
    void JoinSend();

    Setup setup_;
    SendCounters counters_;
    DlStackProvider provider_;
    std::unique_ptr<TBFAPI> api_;
    PinAnswer pins_;
    std::unique_ptr<TBFAuthenticator> authenticator_;
    BTRun scan_;

    std::atomic<bool> sending_{false};
    std::atomic<bool> stopping_{false};
    platform::WaitableEvent sendDone_{true, true};
    // Set at shutdown: ends the send's waits for the phone.
    platform::WaitableEvent cancel_{true, false};
    std::thread send_;
    bool shutDown_ = false;
};

} // namespace tumoli::bluetooth
