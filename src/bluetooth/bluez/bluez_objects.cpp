/*
 * Turns the property maps read from BlueZ's managed objects into adapter and device records, drops
 * devices that are the computer's own adapters, and answers lookups against the result. Each
 * lookup walks the powered adapters in path order and, within each, the devices, so the entry
 * chosen for an address seen on several adapters follows path order. KnownDevices and
 * AnsweredDevices keep one entry per address through a set of 48-bit values, while LinkDevice
 * prefers a paired entry.
 */
#include "bluetooth/bluez/bluez_objects.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace tumoli::bluez {
namespace {

// BlueZ's alias of a device that never told its name: its address with
// dashes ("00-1A-2B-3C-4D-5E").
bool IsAddressAlias(const std::string& alias, const TBFAddress& address) {
    // AddressText gives upper-case hex, and each alias character is upper-cased before the
    // compare, so "00-1a-2b-3c-4d-5e" matches too.
    std::string dashed = AddressText(address);
    std::replace(dashed.begin(), dashed.end(), ':', '-');
    return alias.size() == dashed.size() &&
           std::equal(alias.begin(), alias.end(), dashed.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

uint32_t ClassOf(const Properties& p) {
    // The class of device is 24 bits; the mask keeps only those bits of whatever integer the
    // property held.
    return static_cast<uint32_t>(IntProperty(p, "Class")) & 0xFFFFFF;
}

} // namespace

std::optional<BluezAdapter> AdapterFromProperties(const std::string& path, const Properties& p) {
    const auto address = ParseAddressText(StringProperty(p, "Address"));
    // An adapter without a parseable address is skipped, unlike a device, which can fall back on
    // its object path.
    if (!address) return std::nullopt;
    BluezAdapter a;
    a.Path = path;
    a.Address = *address;
    // The alias is the name other devices see; the name is the system's.
    a.Name = StringProperty(p, "Alias");
    if (a.Name.empty()) a.Name = StringProperty(p, "Name");
    a.ClassOfDevice = ClassOf(p);
    a.Powered = BoolProperty(p, "Powered");
    return a;
}

std::optional<BluezDevice> DeviceFromProperties(const std::string& path, const Properties& p) {
    auto address = ParseAddressText(StringProperty(p, "Address"));
    // Falls back on the path's dev_ suffix when the Address property is missing or unparseable.
    if (!address) address = AddressOfDevicePath(path);
    if (!address) return std::nullopt;
    BluezDevice d;
    d.Path = path;
    d.AdapterPath = StringProperty(p, "Adapter");
    // Without an Adapter property, the parent object path is used: "/org/bluez/hci0/dev_..." gives
    // "/org/bluez/hci0".
    if (d.AdapterPath.empty()) d.AdapterPath = path.substr(0, path.rfind('/'));
    d.Address = *address;
    // The alias: the user's name for the device, else the name it gave;
    // without either BlueZ makes one of the address, which is no name.
    const std::string alias = StringProperty(p, "Alias");
    d.Name =
        !alias.empty() && !IsAddressAlias(alias, d.Address) ? alias : StringProperty(p, "Name");
    d.ClassOfDevice = ClassOf(p);
    d.Paired = BoolProperty(p, "Paired");
    d.Trusted = BoolProperty(p, "Trusted");
    d.Connected = BoolProperty(p, "Connected");
    // Only whether an RSSI is present matters, not its value.
    d.Heard = HasProperty(p, "RSSI");
    return d;
}

BluezInventory InventoryFromObjects(const std::vector<ManagedObject>& objects) {
    BluezInventory inv;
    for (const auto& o : objects) {
        if (const auto it = o.Interfaces.find(kAdapterInterface); it != o.Interfaces.end())
            if (auto a = AdapterFromProperties(o.Path, it->second)) inv.Adapters.push_back(*a);
        if (const auto it = o.Interfaces.find(kDeviceInterface); it != o.Interfaces.end())
            if (auto d = DeviceFromProperties(o.Path, it->second)) inv.Devices.push_back(*d);
    }
    // Two adapters of this computer hear each other and BlueZ keeps each as
    // a device of the other: none of them is ever a phone.
    std::set<uint64_t> own;
    for (const auto& a : inv.Adapters)
        own.insert(AddressValue(a.Address));
    // An address on both lists, such as adapter hci1 kept as a device of hci0, is erased from
    // Devices.
    std::erase_if(inv.Devices,
                  [&](const BluezDevice& d) { return own.count(AddressValue(d.Address)); });
    const auto byPath = [](const auto& x, const auto& y) { return x.Path < y.Path; };
    // Sorting by path makes the lookups' first-match choices and the output order independent of
    // the order the bus listed the objects in.
    std::sort(inv.Adapters.begin(), inv.Adapters.end(), byPath);
    std::sort(inv.Devices.begin(), inv.Devices.end(), byPath);
    return inv;
}

std::vector<BluezAdapter> BluezInventory::Radios() const {
    std::vector<BluezAdapter> out;
    for (const auto& a : Adapters)
        if (a.Powered) out.push_back(a);
    return out;
}

std::vector<BluezDevice> BluezInventory::KnownDevices() const {
    std::vector<BluezDevice> out;
    // Radios outer, devices inner: for an address on two powered adapters, the entry of the
    // adapter with the lower path is kept.
    std::set<uint64_t> seen;
    for (const auto& radio : Radios())
        for (const auto& d : Devices)
            if (d.AdapterPath == radio.Path && seen.insert(AddressValue(d.Address)).second)
                out.push_back(d);
    return out;
}

std::vector<BluezDevice>
BluezInventory::AnsweredDevices(const std::vector<std::string>& paths) const {
    std::set<std::string> powered;
    for (const auto& radio : Radios())
        powered.insert(radio.Path);
    std::vector<BluezDevice> out;
    std::set<uint64_t> seen;
    // Paths outer, so the result follows the order the devices answered rather than path order; a
    // path listed twice still yields one entry because of the address set.
    for (const auto& path : paths)
        for (const auto& d : Devices)
            if (d.Path == path && powered.count(d.AdapterPath) &&
                seen.insert(AddressValue(d.Address)).second)
                out.push_back(d);
    return out;
}

std::vector<std::string> BluezInventory::HeardPaths() const {
    std::vector<std::string> out;
    for (const auto& d : Devices)
        if (d.Heard && d.ClassOfDevice != 0) out.push_back(d.Path);
    return out;
}

const BluezDevice* BluezInventory::FindDevice(const TBFAddress& address,
                                              const std::string& adapterPath) const {
    // An empty adapterPath means any powered adapter; the path of an unpowered or unknown adapter
    // finds nothing.
    for (const auto& radio : Radios())
        if (adapterPath.empty() || radio.Path == adapterPath)
            for (const auto& d : Devices)
                if (d.AdapterPath == radio.Path && d.Address == address) return &d;
    return nullptr;
}

const BluezDevice* BluezInventory::LinkDevice(const TBFAddress& address) const {
    const BluezDevice* first = nullptr;
    for (const auto& radio : Radios())
        for (const auto& d : Devices)
            if (d.AdapterPath == radio.Path && d.Address == address) {
                // A paired entry is returned at once, even after an unpaired one on an earlier
                // adapter; otherwise the earliest match, or null.
                if (d.Paired) return &d;
                if (!first) first = &d;
            }
    return first;
}

std::optional<TBFAddress> BluezInventory::AdapterAddress(const std::string& path) const {
    // Searches all adapters, powered or not.
    for (const auto& a : Adapters)
        if (a.Path == path) return a.Address;
    return std::nullopt;
}

bool ShowsPresence(const Properties& changed) {
    static const std::set<std::string> presence = {"RSSI",
                                                   "TxPower",
                                                   "Name",
                                                   "Class",
                                                   "Appearance",
                                                   "UUIDs",
                                                   "ServiceData",
                                                   "ManufacturerData",
                                                   "AdvertisingData",
                                                   "AdvertisingFlags"};
    // True as soon as any one changed name is in the set; a change of only Paired or Connected
    // gives false.
    for (const auto& [name, value] : changed)
        if (presence.count(name)) return true;
    return false;
}

} // namespace tumoli::bluez
