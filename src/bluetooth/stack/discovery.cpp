#include "bluetooth/stack/discovery.h"

#include "bluetooth/stack/stack_drivers.h"
#include "bluetooth/stack/toshiba_completion.h"

#include <exception>
#include <iterator>

namespace tumoli::bluetooth {

TBFBluetoothDiscovery::TBFBluetoothDiscovery(TBFAPI& api)
    : api_(api), window_([this](platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
          return Handle(m, w, l);
      }) {}

TBFBluetoothDiscovery::~TBFBluetoothDiscovery() {
    // The thread is waited for: it uses the stacks, which must outlive it.
    if (thread_.joinable()) thread_.join();
}

TBFBluetoothRadios TBFBluetoothDiscovery::EnumRadios() {
    api_.CheckTransport(atBluetooth);
    StackUse use(api_);
    TBFBluetoothRadios radios;
    const auto apis = api_.BluetoothAPIs();
    // A stack that fails to tell its radio, in whatever way, lists none: a
    // working radio of another stack must not be hidden by it. Its failure
    // is told only when no stack lists a radio.
    std::exception_ptr firstFailure;
    for (const StackDriver& driver : StackDrivers()) {
        if (!apis.Contains(driver.Api)) continue;
        TBFBluetoothRadios own;
        try {
            driver.Radios(api_, own);
        } catch (...) {
            if (!firstFailure) firstFailure = std::current_exception();
            continue;
        }
        radios.insert(radios.end(), std::make_move_iterator(own.begin()),
                      std::make_move_iterator(own.end()));
    }
    if (radios.empty() && firstFailure) std::rethrow_exception(firstFailure);
    return radios;
}

std::optional<TBFBluetoothRadio> FirstRadio(TBFAPI& api) {
    TBFBluetoothDiscovery discovery(api);
    const auto radios = discovery.EnumRadios();
    if (radios.empty()) return std::nullopt;
    return radios.front();
}

std::optional<TBFBluetoothDevices> TBFBluetoothDiscovery::Discover(const TBFBluetoothRadio* radio,
                                                                   bool useCache, bool blocking,
                                                                   bool withServices) {
    api_.CheckTransport(atBluetooth);
    std::optional<TBFBluetoothRadio> first;
    if (!radio) {
        first = FirstRadio(api_);
        if (!first) throw BFError("Radio module required");
        radio = &*first;
    }
    if (!blocking) {
        if (busy_) throw BFError("Non blocking discovery already started.");
        if (thread_.joinable()) thread_.join();
        busy_ = true;
        {
            std::lock_guard lock(resultMutex_);
            result_.reset();
        }
        // The result stays with the component, not in the message: a
        // component destroyed before its loop runs again loses nothing.
        thread_ =
            std::thread([this, r = *radio, useCache, withServices, target = window_.Handle()] {
                std::optional<TBFBluetoothDevices> devices;
                try {
                    TBFBluetoothDiscovery own(api_);
                    devices = own.Discover(&r, useCache, true, withServices);
                } catch (...) {
                    // The component hears of a failure as "no list".
                    devices.reset();
                }
                {
                    std::lock_guard lock(resultMutex_);
                    result_ = std::move(devices);
                }
                platform::PostMessage(target, BFM_DISCOVERY_COMPLETE, 0, 0);
            });
        return std::nullopt;
    }

    StackUse use(api_);
    ServicesFor services;
    if (withServices)
        services = [this, useCache](const TBFBluetoothDevice& d) {
            return EnumServices(api_, d.Address, useCache, &d.Radio)
                .value_or(TBFBluetoothServices{});
        };
    // A radio whose stack is gone since it was listed: nothing.
    if (!api_.BluetoothAPIs().Contains(radio->API)) return std::nullopt;
    return StackDriverOf(radio->API).Inquiry(api_, *radio, useCache, services);
}

platform::LRESULT TBFBluetoothDiscovery::Handle(platform::UINT msg, platform::WPARAM,
                                                platform::LPARAM) {
    if (msg != BFM_DISCOVERY_COMPLETE) return 0;
    std::optional<std::optional<TBFBluetoothDevices>> result;
    {
        std::lock_guard lock(resultMutex_);
        result.swap(result_);
    }
    if (!result) return 0;
    busy_ = false;
    if (OnComplete) OnComplete(*this, std::move(*result));
    return 0;
}

std::optional<TBFBluetoothServices> EnumServices(TBFAPI& api, const std::string& address,
                                                 bool useCache, const TBFBluetoothRadio* radio) {
    std::optional<TBFBluetoothRadio> first;
    if (!radio) {
        if (!api.Transports().Contains(atBluetooth)) return TBFBluetoothServices{};
        first = FirstRadio(api);
        if (!first) return TBFBluetoothServices{};
        radio = &*first;
    }
    StackUse use(api);
    if (!api.BluetoothAPIs().Contains(radio->API)) return TBFBluetoothServices{};
    return StackDriverOf(radio->API).Services(api, address, useCache);
}

} // namespace tumoli::bluetooth
