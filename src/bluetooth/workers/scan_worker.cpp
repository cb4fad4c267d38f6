/*
 * BTRun runs scan passes on a thread of its own. Start launches Loop, which runs Pass, counts it,
 * then sleeps on the condition variable until Wake or RequestTerminate. mutex_ guards the flags,
 * the pass count and the radio copy, while radioReady_ and datalineSwitched_ are atomics read
 * without it. Each pass refreshes the stacks, takes the first radio, runs an inquiry, replaces the
 * phone list under TaskLock and sets the window's controls.
 */
#include "bluetooth/workers/scan_worker.h"

#include "records/locks.h"
#include "records/phone_line.h"

#include <chrono>
#include <exception>

namespace tumoli::bluetooth {

std::string DeviceEntry(const TBFBluetoothDevice& device) {
    return records::FormatPhoneLine(records::DeviceTypeDigit(device.ClassOfDevice), device.Address,
                                    device.DisplayName());
}

BTRun::BTRun(TBFAPI& api, records::FileLists& lists, port::MainWindowPort& port)
    : api_(api), lists_(lists), port_(port) {}

BTRun::~BTRun() {
    Terminate();
}

void BTRun::Start() {
    std::lock_guard lock(mutex_);
    if (started_) return;
    started_ = true;
    // scanning_ is set before the thread exists, so a Wake right after Start is refused instead of
    // queuing a second pass behind the first.
    ended_ = false;
    endedEvent_.Reset();
    scanning_ = true;
    thread_ = std::thread([this] { Loop(); });
}

bool BTRun::Wake() {
    std::lock_guard lock(mutex_);
    // A wake during a pass is dropped, not queued: the caller sees false and must ask again once
    // Idle.
    if (!started_ || ended_ || terminate_ || scanning_) return false;
    scanning_ = true;
    wake_ = true;
    changed_.notify_all();
    return true;
}

bool BTRun::Idle() const {
    std::lock_guard lock(mutex_);
    return started_ && !ended_ && !scanning_;
}

void BTRun::RequestTerminate() {
    std::lock_guard lock(mutex_);
    terminate_ = true;
    changed_.notify_all();
}

void BTRun::Terminate() {
    RequestTerminate();
    // Before Start nothing is joinable, so the destructor's call is harmless on a worker that
    // never ran.
    if (thread_.joinable()) thread_.join();
}

bool BTRun::Ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

uint64_t BTRun::Passes() const {
    std::lock_guard lock(mutex_);
    return passes_;
}

bool BTRun::WaitForPasses(uint64_t passes, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return passes_ >= passes; });
}

std::optional<TBFBluetoothRadio> BTRun::LocalRadio() const {
    std::lock_guard lock(mutex_);
    return radio_;
}

void BTRun::Loop() {
    // The discovery's window belongs to this thread: a stack that completes
    // an inquiry by message completes it here.
    TBFBluetoothDiscovery discovery(api_);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // A terminate requested mid-pass lets that pass finish; the wait below then returns at
            // once and the loop ends here.
            if (terminate_) break;
        }
        Pass(discovery);
        std::unique_lock lock(mutex_);
        ++passes_;
        scanning_ = false;
        changed_.notify_all();
        changed_.wait(lock, [&] { return wake_ || terminate_; });
        wake_ = false;
    }
    std::lock_guard lock(mutex_);
    scanning_ = false;
    ended_ = true;
    changed_.notify_all();
    // The event is set after ended_ under the mutex, so a waiter woken by it finds Ended true.
    endedEvent_.Set();
}

bool BTRun::FindRadio() {
    std::optional<TBFBluetoothRadio> found;
    try {
        // Refused while a stack call outlasts the reload's wait (a connect
        // left behind): the stacks as they are still serve this pass.
        api_.Refresh();
        // Either call throwing leaves found empty, which clears radio_. The mutex is taken only
        // for the copy, so slow stack calls never block LocalRadio or Idle.
        found = FirstRadio(api_);
    } catch (const std::exception&) {
        // A stack that fails to load or to list its radios: no radio.
    }
    std::lock_guard lock(mutex_);
    radio_ = found;
    return found.has_value();
}

void BTRun::Pass(TBFBluetoothDiscovery& discovery) {
    std::lock_guard radioLock(records::RadioLock());
    const bool present = FindRadio();
    radioReady_ = present;
    if (present) {
        {
            std::lock_guard task(records::TaskLock());
            port_.SetEnabled(port::WindowControl::ScanButton, false);
            port_.SetEnabled(port::WindowControl::SendButton, false);
            port_.SetVisible(port::WindowControl::ScanPicture, true);
            port_.SetCaption(port::WindowControl::RadioStatus, kTextScanning);
        }
        std::optional<TBFBluetoothDevices> devices;
        try {
            const auto radio = LocalRadio();
            // The copy just stored by FindRadio, taken under the mutex rather than read directly.
            devices = discovery.Discover(radio ? &*radio : nullptr, false, true, false);
        } catch (const std::exception&) {
            // A failed inquiry counts as no answer; the worker stays for the
            // next pass.
        }
        if (devices) {
            records::TextList entries;
            for (const auto& d : *devices)
                entries.push_back(DeviceEntry(d));
            std::lock_guard task(records::TaskLock());
            // The list is replaced only when the inquiry returned. A failed one keeps the previous
            // list and clears radioReady_ below.
            lists_.BtDevList = std::move(entries);
        } else {
            radioReady_ = false;
        }
    }
    std::lock_guard task(records::TaskLock());
    // Example: a radio is found but Discover throws, so devices stays empty and radioReady_
    // becomes false. The caption shows not connected, and the cable-page timer starts unless the
    // window already switched.
    if (radioReady_) {
        port_.SetCaption(port::WindowControl::RadioStatus, kTextRadioConnected);
    } else {
        port_.SetCaption(port::WindowControl::RadioStatus, kTextRadioNotConnected);
        port_.SetVisible(port::WindowControl::ScanPicture, false);
        // Not waiting: the window's Timer8 is set to its 500 ms.
        if (!datalineSwitched_) port_.EnableTimer(port::WindowTimer::SwitchToCablePage, true);
    }
    // Done in both branches: a pass without a radio never disabled the buttons but still ends with
    // them enabled.
    port_.SetVisible(port::WindowControl::ScanPicture, false);
    port_.SetEnabled(port::WindowControl::ScanButton, true);
    port_.SetEnabled(port::WindowControl::SendButton, true);
    port_.RefreshDevView();
}

} // namespace tumoli::bluetooth
