#pragma once
// Radios, devices in reach and the services of a device, whatever stack is
// installed. The stack that serves a request is the stack of the radio used;
// with no radio given, the first radio (BlueSoleil's, else WidComm's, else
// the first Microsoft one, else Toshiba's).
//
// Blocking calls run on the caller's thread; a Toshiba inquiry or service
// search there waits on a window of that thread, so its loop runs meanwhile.

#include "bluetooth/stack/radios.h"
#include "bluetooth/stack/stack_set.h"
#include "platform/message_loop.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tumoli::bluetooth {

class TBFBluetoothDiscovery {
public:
    using CompleteEvent = std::function<void(TBFBluetoothDiscovery& sender,
                                             std::optional<TBFBluetoothDevices> devices)>;

    // The window of the component belongs to the calling thread.
    explicit TBFBluetoothDiscovery(TBFAPI& api);
    ~TBFBluetoothDiscovery();
    TBFBluetoothDiscovery(const TBFBluetoothDiscovery&) = delete;
    TBFBluetoothDiscovery& operator=(const TBFBluetoothDiscovery&) = delete;

    // Every radio of every detected stack, in stack order.
    TBFBluetoothRadios EnumRadios();
    // Blocking: the devices (nothing when the WidComm inquiry fails).
    // Non-blocking: nothing; the result arrives through OnComplete on this
    // component's thread.
    std::optional<TBFBluetoothDevices> Discover(const TBFBluetoothRadio* radio, bool useCache,
                                                bool blocking, bool withServices);
    bool Busy() const { return busy_; }

    int Delay = 1000;
    CompleteEvent OnComplete;

private:
    platform::LRESULT Handle(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);

    TBFAPI& api_;
    platform::FunctionWindow window_;
    bool busy_ = false;
    // A non-blocking discovery's result, set by its thread before it posts.
    std::mutex resultMutex_;
    std::optional<std::optional<TBFBluetoothDevices>> result_;
    std::thread thread_;
};

// The services of the device with that address text; nothing for a radio of
// no known stack; an empty list when there is no radio or the search fails.
std::optional<TBFBluetoothServices> EnumServices(TBFAPI& api, const std::string& address,
                                                 bool useCache, const TBFBluetoothRadio* radio);

// A copy of the first radio, or nothing.
std::optional<TBFBluetoothRadio> FirstRadio(TBFAPI& api);

} // namespace tumoli::bluetooth
