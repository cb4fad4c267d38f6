#pragma once
// Radios, remote devices and their services: plain values once built, with
// no link to the stack that found them.

#include "bluetooth/stack/bf_types.h"
#include "bluetooth/stack/conversions.h"

#include <string>
#include <vector>

namespace tumoli::bluetooth {

struct TBFBluetoothRadio {
    std::string Address = kNoAddressText;
    TBFBluetoothAPI API = baBlueSoleil;
    uint64_t AddressValue = 0;
    uint32_t ClassOfDevice = 0;
    uint16_t Manufacturer = 0;
    std::string Name; // UTF-8
    uint16_t Subversion = 0;

    void Clear() { *this = TBFBluetoothRadio{}; }
    // Clears, then copies every field of other when given.
    void Assign(const TBFBluetoothRadio* other) {
        Clear();
        if (other) *this = *other;
    }
    std::string DeviceClassText() const { return ClassOfDeviceText(ClassOfDevice); }
};

struct TBFBluetoothService {
    uint8_t Channel = 0; // RFCOMM server channel, 0 when none was found
    std::string Comment;
    std::string Name;
    TGUID UUID{};
    uint16_t UUID16 = 0;
};
using TBFBluetoothServices = std::vector<TBFBluetoothService>;

struct TBFBluetoothDevice {
    explicit TBFBluetoothDevice(const TBFBluetoothRadio& radio) { Radio.Assign(&radio); }

    std::string Address = kNoAddressText;
    bool Paired = false;
    uint64_t AddressValue = 0;
    bool Connected = false;
    uint32_t ClassOfDevice = 0;
    double LastSeen = 0; // date-time: days since 1899-12-30; Microsoft stack only
    double LastUsed = 0;
    std::string Name; // UTF-8, control characters replaced; may be empty
    TBFBluetoothRadio Radio;
    bool Remembered = false;
    TBFBluetoothServices Services;

    std::string DisplayName() const { return Name.empty() ? "<Without name>" : Name; }
};

using TBFBluetoothRadios = std::vector<TBFBluetoothRadio>;
using TBFBluetoothDevices = std::vector<TBFBluetoothDevice>;

} // namespace tumoli::bluetooth
