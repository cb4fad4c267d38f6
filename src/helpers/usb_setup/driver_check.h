#pragma once
// What "安装万能驱动" needs on Linux: nothing is installed, the kernel and
// BlueZ bring the drivers. USBSetup only looks whether USB mass storage and
// a Bluetooth stack are there and names the Debian package that is missing.

#include <string>
#include <vector>

namespace tumoli::helpers {

struct DriverCheck {
    bool UsbStorage = false;      // kernel module usb_storage, loaded, built in or installed
    bool BluetoothKernel = false; // kernel module bluetooth
    bool BluetoothDaemon = false; // BlueZ's bluetoothd
    std::string KernelRelease;
};

// Looks under `root` ("/" on a live system): /sys/module, the kernel's
// module tree and built-in list for `kernelRelease`, and the places Debian
// puts bluetoothd.
DriverCheck CheckDrivers(const std::string& root, const std::string& kernelRelease);

// The Debian packages to install, in order: the kernel's image package for
// a missing module, bluez for a missing daemon.
std::vector<std::string> MissingPackages(const DriverCheck& check);

// The message shown to the user.
std::string DriverReport(const DriverCheck& check);

} // namespace tumoli::helpers
