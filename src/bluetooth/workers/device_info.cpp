#include "bluetooth/workers/device_info.h"

#include "bluetooth/stack/discovery.h"

#include <cstdio>
#include <exception>

namespace tumoli::bluetooth {

namespace {

const char* DriverText(TBFBluetoothAPI api) {
    switch (api) {
    case baBlueSoleil:
        return "蓝牙驱动: BlueSoleil";
    case baWinSock:
        return "蓝牙驱动: Microsoft";
    case baWidComm:
        return "蓝牙驱动: WidComm";
    case baToshiba:
        return "蓝牙驱动: Toshiba";
    }
    return "";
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
            std::snprintf(cod, sizeof cod, "0x%08X", r.ClassOfDevice);
            text += "==== 设备 " + std::to_string(number) + " 信息 ====\r\n";
            text += "蓝牙服务器名称:" + r.Name + "\r\n";
            text += "蓝牙服务器蓝牙地址: " + r.Address + "\r\n";
            text += std::string("ClassOfDevice : ") + cod + "\r\n";
            text += "ClassOfDeviceName: " + r.DeviceClassText() + "\r\n";
            text += std::string(DriverText(r.API)) + "\r\n";
            text += "Server Name:" + r.Name + "\r\n";
            address = r.Address.substr(0, 19);
        }
        localRadioAddress = address;
        return text;
    } catch (const std::exception&) {
        return kTextNoBluetoothDriver;
    }
}

} // namespace tumoli::bluetooth
