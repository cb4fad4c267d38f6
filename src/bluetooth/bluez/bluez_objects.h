#pragma once
// BlueZ's adapters and devices as the Microsoft stack's records see them:
// a radio per powered adapter (address, name, class), a device per Device1
// object (address, name or alias, class, paired, trusted, connected;
// remembered when paired or trusted), never one of the computer's own
// adapters. Pure: built from the property maps the
// bus gave, so every rule runs in a test without a bus.

#include "bluetooth/bluez/bd_address.h"
#include "bluetooth/bluez/bus_connection.h"

#include <optional>
#include <string>
#include <vector>

namespace tumoli::bluez {

struct BluezAdapter {
    std::string Path;
    TBFAddress Address{};
    std::string Name; // UTF-8
    uint32_t ClassOfDevice = 0;
    bool Powered = false;
};

struct BluezDevice {
    std::string Path;
    std::string AdapterPath;
    TBFAddress Address{};
    std::string Name; // UTF-8; empty when the device never told its name
    uint32_t ClassOfDevice = 0;
    bool Paired = false;
    bool Trusted = false;
    bool Connected = false;
    // BlueZ keeps an RSSI only for a device the discovery under way heard.
    bool Heard = false;
    bool Remembered() const { return Paired || Trusted; }
};

struct BluezInventory {
    std::vector<BluezAdapter> Adapters; // in object path order
    std::vector<BluezDevice> Devices;   // in object path order

    // Powered adapters, the usable radios, in path order.
    std::vector<BluezAdapter> Radios() const;
    // Devices of powered adapters; one per address (the first adapter's).
    std::vector<BluezDevice> KnownDevices() const;
    // The devices at these object paths (those that answered an inquiry) on
    // powered adapters, in the paths' order; once per address, however many
    // adapters it answered on.
    std::vector<BluezDevice> AnsweredDevices(const std::vector<std::string>& paths) const;
    // Object paths of the Classic devices the discovery under way has heard
    // (BlueZ keeps their RSSI), in path order; a Low Energy one has no class.
    std::vector<std::string> HeardPaths() const;
    const BluezDevice* FindDevice(const TBFAddress& address,
                                  const std::string& adapterPath = {}) const;
    // The device's entry a link to it goes through: on a powered adapter,
    // one where it is paired first (its key is kept with that adapter),
    // else the first.
    const BluezDevice* LinkDevice(const TBFAddress& address) const;
    // The address of the adapter at that object path, if there is one.
    std::optional<TBFAddress> AdapterAddress(const std::string& path) const;
};

std::optional<BluezAdapter> AdapterFromProperties(const std::string& path, const Properties& p);
std::optional<BluezDevice> DeviceFromProperties(const std::string& path, const Properties& p);
BluezInventory InventoryFromObjects(const std::vector<ManagedObject>& objects);

// Whether a change of these device properties means the device answered an
// inquiry (it is in reach), rather than a change of its pairing or link.
bool ShowsPresence(const Properties& changed);

} // namespace tumoli::bluez
