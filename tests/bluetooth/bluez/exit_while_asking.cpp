// A program that ends while the BlueZ stack still asks its authentication
// callback, which never returns (a user who never answers):
//   exit_while_asking STACK_DIR ADDRESS
// loads STACK_DIR/bthprops.so with its agent as the default one, reaches
// ADDRESS (a device the mock bluetoothd knows paired), has the mock ask the
// agent for that device's PIN, and returns from main once the callback
// runs. Exit status 0 then; 2 to 5 when a step before failed.

#include "bluetooth/bluez/bond_first.h"
#include "bluetooth/stack/stack_entry_points.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <systemd/sd-bus.h>
#include <thread>

namespace abi = tumoli::bluetooth::abi;

namespace {

std::atomic<bool> asking{false};

abi::BOOL32 NeverAnswers(void*, abi::ms::DeviceInfo*) {
    asking = true;
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string address = argv[2];
    void* lib = ::dlopen((std::string(argv[1]) + "bthprops.so").c_str(),
                         RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib) return 3;
    const auto attach = reinterpret_cast<abi::KestStackAttachFn>(::dlsym(lib, "KestStackAttach"));
    const auto registerFor = reinterpret_cast<abi::ms::RegisterForAuthenticationFn>(
        ::dlsym(lib, "BluetoothRegisterForAuthentication"));
    const auto bondFirst =
        reinterpret_cast<tumoli::bluez::BondFirstFn>(::dlsym(lib, tumoli::bluez::kBondFirstName));
    unsigned b[6];
    if (!attach || !registerFor || !bondFirst ||
        std::sscanf(address.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[5], &b[4], &b[3], &b[2], &b[1],
                    &b[0]) != 6)
        return 3;
    const abi::KestStackHost host{sizeof host, nullptr, abi::kHostDefaultAgent};
    attach(&host);
    abi::ms::DeviceInfo any{};
    any.Size = sizeof any;
    void* registration = nullptr;
    if (registerFor(&any, &registration, &NeverAnswers, nullptr) != 0) return 4;
    const uint8_t device[6] = {uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]),
                               uint8_t(b[3]), uint8_t(b[4]), uint8_t(b[5])};
    // Paired already: the device is reached without a bonding.
    if (bondFirst(device, 5000) != 0) return 4;
    // The device's side asks, as the kernel's link would; this thread waits
    // for the answer until the process ends.
    std::thread([address] {
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0) return;
        sd_bus_call_method(bus, "org.bluez", "/", "org.bluez.Mock", "AskAgent", nullptr, nullptr,
                           "sss", "RequestPinCode", "hci0", address.c_str());
        sd_bus_flush_close_unref(bus);
    }).detach();
    for (int i = 0; i < 1000 && !asking; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!asking) return 5;
    std::puts("asking");
    return 0;
}
