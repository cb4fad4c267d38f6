#include "bluetooth/bluez/bluez_discovery.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <systemd/sd-bus.h>

namespace tumoli::bluez {
namespace {

using Clock = std::chrono::steady_clock;

// Object paths of the devices that answered, in the order they did.
struct Answers {
    std::vector<std::string> Paths;
    void Note(const char* path) {
        if (!path || std::find(Paths.begin(), Paths.end(), path) != Paths.end()) return;
        Paths.emplace_back(path);
    }
};

int OnInterfacesAdded(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* path = nullptr;
    InterfaceMap interfaces;
    if (sd_bus_message_read_basic(m, 'o', &path) < 0 || ReadInterfaces(m, interfaces) < 0)
        return 0; // a signal of another shape is not ours to read
    if (interfaces.count(kDeviceInterface)) static_cast<Answers*>(userdata)->Note(path);
    return 0;
}

int OnPropertiesChanged(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* interface = nullptr;
    Properties changed;
    if (sd_bus_message_read_basic(m, 's', &interface) < 0 || ReadProperties(m, changed) < 0)
        return 0;
    if (interface && std::strcmp(interface, kDeviceInterface) == 0 && ShowsPresence(changed))
        static_cast<Answers*>(userdata)->Note(sd_bus_message_get_path(m));
    return 0;
}

// Classic Bluetooth only: a device found over Low Energy alone cannot take
// an RFCOMM link. An adapter that refuses the filter discovers all.
void PreferClassicDevices(sd_bus* bus, const std::string& adapter) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_call_method(bus, kBluezService, adapter.c_str(), kAdapterInterface, "SetDiscoveryFilter",
                       &error, nullptr, "a{sv}", 1, "Transport", "s", "bredr");
    sd_bus_error_free(&error);
}

} // namespace

std::optional<BluezInventory> ReadInventory() {
    auto bus = BusConnection::OpenSystem();
    if (!bus) return std::nullopt;
    const auto objects = bus->ManagedObjects();
    if (!objects) return std::nullopt;
    return InventoryFromObjects(*objects);
}

TBFAddress LinkSource(const TBFAddress& device) {
    const auto inventory = ReadInventory();
    const BluezDevice* known = inventory ? inventory->LinkDevice(device) : nullptr;
    return known ? inventory->AdapterAddress(known->AdapterPath).value_or(TBFAddress{})
                 : TBFAddress{};
}

std::optional<std::vector<BluezDevice>> FreshInquiry(int inquiryMs) {
    auto bus = BusConnection::OpenSystem();
    if (!bus) return std::nullopt;
    // Only bluetoothd's signals are answers, so the match names the unique
    // name that owns org.bluez: sd-bus takes a well-known sender name on
    // trust for whatever the bus hands over, and a signal addressed to this
    // connection is handed over whatever the match rules say.
    const std::string owner = NameOwner(bus->Get(), kBluezService);
    if (owner.empty()) return std::nullopt;
    const auto before = bus->ManagedObjects();
    if (!before) return std::nullopt;

    // Listening before discovery starts, so no answer is missed.
    Answers answers;
    sd_bus_slot* added = nullptr;
    sd_bus_slot* changed = nullptr;
    const std::string fromBluez = "type='signal',sender='" + owner + "',";
    if (sd_bus_add_match(bus->Get(), &added,
                         (fromBluez + "interface='org.freedesktop.DBus.ObjectManager',"
                                      "member='InterfacesAdded'")
                             .c_str(),
                         OnInterfacesAdded, &answers) < 0 ||
        sd_bus_add_match(bus->Get(), &changed,
                         (fromBluez + "interface='org.freedesktop.DBus.Properties',"
                                      "member='PropertiesChanged',arg0='org.bluez.Device1'")
                             .c_str(),
                         OnPropertiesChanged, &answers) < 0) {
        sd_bus_slot_unref(added);
        return std::nullopt;
    }

    std::vector<std::string> discovering;
    for (const auto& radio : InventoryFromObjects(*before).Radios()) {
        PreferClassicDevices(bus->Get(), radio.Path);
        if (!bus->Call(radio.Path, kAdapterInterface, "StartDiscovery"))
            discovering.push_back(radio.Path);
    }

    const auto deadline =
        Clock::now() + std::chrono::milliseconds(discovering.empty() ? 0 : inquiryMs);
    while (Clock::now() < deadline) {
        const int r = sd_bus_process(bus->Get(), nullptr);
        if (r > 0) continue;
        if (r < 0) break; // the bus went away: what was heard stands
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        if (sd_bus_wait(bus->Get(), static_cast<uint64_t>(left.count())) < 0) break;
    }
    // Read before discovery stops, which drops the RSSIs: a device another
    // program's discovery heard before ours began tells nothing new while
    // it stays in reach, but still has its RSSI.
    const auto heard = discovering.empty() ? std::nullopt : bus->ManagedObjects();
    for (const auto& path : discovering)
        bus->Call(path, kAdapterInterface, "StopDiscovery");
    sd_bus_slot_unref(added);
    sd_bus_slot_unref(changed);
    if (!heard) return std::nullopt;

    const BluezInventory inventory = InventoryFromObjects(*heard);
    for (const auto& path : inventory.HeardPaths())
        answers.Note(path.c_str());
    return inventory.AnsweredDevices(answers.Paths);
}

} // namespace tumoli::bluez
