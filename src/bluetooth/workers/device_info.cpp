/*
 * Builds the device-information text by listing the local radios through a discovery component and
 * appending one block per radio, with its class of device as eight hex digits and its stack's
 * driver name. Any exception from the listing gives the no-driver text instead.
 */
#include "bluetooth/workers/device_info.h"

#include "bluetooth/stack/discovery.h"
#include "bluetooth/stack/stack_drivers.h"

#include <cstdio>
#include <exception>

namespace tumoli::bluetooth {

namespace {

std::string DriverText(TBFBluetoothAPI api) {
    return std::string("蓝牙驱动: ") + StackDriverOf(api).DriverName;
}

} // namespace

std::string DeviceInformationText(TBFAPI& api, std::string& localRadioAddress) {
    try {
        TBFBluetoothDiscovery discovery(api);
        const TBFBluetoothRadios radios = discovery.EnumRadios();
        std::string text;
        std::string address = localRadioAddress;
        int number = 0;
        for (const TBFBluetoothRadio& r : radios) {
            ++number;
            char cod[16];
            // Zero-padded to eight digits, so a class of 0x5A020C prints as "0x005A020C": ten
            // characters, well inside the buffer.
            std::snprintf(cod, sizeof cod, "0x%08X", r.ClassOfDevice);
            text += "==== 设备 " + std::to_string(number) + " 信息 ====\r\n";
            text += "蓝牙服务器名称:" + r.Name + "\r\n";
            text += "蓝牙服务器蓝牙地址: " + r.Address + "\r\n";
            text += std::string("ClassOfDevice : ") + cod + "\r\n";
            text += "ClassOfDeviceName: " + r.DeviceClassText() + "\r\n";
            text += DriverText(r.API) + "\r\n";
            text += "Server Name:" + r.Name + "\r\n";
            address = r.Address.substr(0, 19);
        }
        // Written only after the loop, so a listing that throws leaves the caller's address
        // untouched, like an empty one.
        localRadioAddress = address;
        return text;
    } catch (const std::exception&) {
        return kTextNoBluetoothDriver;
    }
}

} // namespace tumoli::bluetooth
