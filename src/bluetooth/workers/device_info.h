#pragma once
// The device-information text of the options window's Bluetooth page: one
// block per local radio, and the address of the last radio described, which
// the usage report carries.

#include "bluetooth/stack/stack_set.h"

#include <string>

namespace tumoli::bluetooth {

inline constexpr const char* kTextNoBluetoothDriver = "蓝牙设备未连接，请查看是否安装蓝牙驱动软件";

// Never raises: any failure gives its text instead. `localRadioAddress`
// becomes the first 19 characters of each described radio's address (the
// last one stays); it is left alone when no radio is described. Runs on the
// calling thread (the GUI thread in the program).
std::string DeviceInformationText(TBFAPI& api, std::string& localRadioAddress);

} // namespace tumoli::bluetooth
