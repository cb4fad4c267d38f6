#pragma once
// The scan worker (one per process): finds the local radio and the devices
// in reach, fills the phone list and tells the window. It runs one pass as
// soon as it starts, then sleeps until woken for the next one (the scan
// button, the automatic scan timer).
//
// Each pass holds RadioLock, so a scan never shares the radio with a send.
// Lock order: RadioLock -> TaskLock -> ViewLock. Under TaskLock only port
// calls that do not wait for the GUI thread are made, and the pass makes no
// waiting call at all: the GUI thread may wait for it to end.

#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/radios.h"
#include "bluetooth/stack/stack_set.h"
#include "platform/waitable_event.h"
#include "port/main_window_port.h"
#include "records/file_lists.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tumoli::bluetooth {

inline constexpr const char* kTextScanning = "扫描中";
inline constexpr const char* kTextRadioConnected = "已连接";
inline constexpr const char* kTextRadioNotConnected = "未连接";

// The phone-list line of a device found by a scan: the type digit, the
// address text and the name (or "<Without name>").
std::string DeviceEntry(const TBFBluetoothDevice& device);

class BTRun {
public:
    BTRun(TBFAPI& api, records::FileLists& lists, port::MainWindowPort& port);
    // Terminates and joins.
    ~BTRun();
    BTRun(const BTRun&) = delete;
    BTRun& operator=(const BTRun&) = delete;

    // Starts the thread, which scans at once.
    void Start();
    // One more pass when the worker sleeps between passes; false while it
    // scans (or before Start, or once terminated).
    bool Wake();
    bool Idle() const;
    // No pass after the running one; returns at once.
    void RequestTerminate();
    // RequestTerminate, then waits for the thread.
    void Terminate();
    // True once the thread has ended (or never started).
    bool Ended() const;
    // Set when the thread ends (and before Start).
    platform::WaitableEvent& EndedEvent() { return endedEvent_; }

    // Passes finished since start.
    uint64_t Passes() const;
    // Waits until `passes` passes have finished, at most `timeoutMs`.
    bool WaitForPasses(uint64_t passes, int timeoutMs) const;

    // A radio was found and the inquiry answered in the last pass.
    bool RadioReady() const { return radioReady_; }
    // A copy of the radio the last pass found; none before a pass found one
    // and after a pass that found none.
    std::optional<TBFBluetoothRadio> LocalRadio() const;
    // Set once the window switched to the data-cable page by itself: a pass
    // without a radio no longer asks for Timer8.
    void SetDatalineSwitched() { datalineSwitched_ = true; }
    bool DatalineSwitched() const { return datalineSwitched_; }

    // One pass on the calling thread, with its discovery component.
    void Pass(TBFBluetoothDiscovery& discovery);

private:
    void Loop();
    // The first radio, copied into the shared one; false when there is none.
    bool FindRadio();

    TBFAPI& api_;
    records::FileLists& lists_;
    port::MainWindowPort& port_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::optional<TBFBluetoothRadio> radio_;
    bool started_ = false;
    bool scanning_ = false;
    bool wake_ = false;
    bool terminate_ = false;
    bool ended_ = true;
    uint64_t passes_ = 0;
    std::atomic<bool> radioReady_{false};
    std::atomic<bool> datalineSwitched_{false};
    platform::WaitableEvent endedEvent_{true, true};
    std::thread thread_;
};

} // namespace tumoli::bluetooth
