/*
 * Looks under a root folder for the usb_storage and bluetooth kernel modules and for bluetoothd,
 * then turns what it found into Debian package names and a message. DriverReport builds its
 * install command from MissingPackages, so the command names exactly the packages that list holds.
 */
#include "helpers/usb_setup/driver_check.h"

#include "platform/file_io.h"

#include <algorithm>

namespace tumoli::helpers {
namespace {

// A kernel module is there when it is loaded (or built in with parameters:
// both show in /sys/module), listed as built in, or installed in any of the
// compressions Debian uses.
bool HaveModule(const std::string& root, const std::string& release, const std::string& name,
                const std::string& treePath) {
    // A match in /sys/module ends the search before any module tree is read.
    if (platform::DirectoryExists(root + "sys/module/" + name)) return true;
    for (const char* modules : {"lib/modules/", "usr/lib/modules/"}) {
        const std::string dir = root + modules + release + "/";
        // This is a plain substring search: the tree path found anywhere in the list counts as
        // built in.
        if (const auto builtin = platform::ReadFileBytes(dir + "modules.builtin");
            builtin && builtin->find(treePath) != std::string::npos)
            return true;
        // The empty suffix checks for an uncompressed .ko file.
        for (const char* suffix : {"", ".xz", ".zst", ".gz"})
            if (platform::FileExists(dir + treePath + suffix)) return true;
    }
    return false;
}

} // namespace

DriverCheck CheckDrivers(const std::string& rootFolder, const std::string& kernelRelease) {
    std::string root = rootFolder;
    // Adding the slash lets "/srv/root" and "/srv/root/" give the same paths.
    if (root.empty() || root.back() != '/') root += '/';
    DriverCheck c;
    c.KernelRelease = kernelRelease;
    c.UsbStorage =
        HaveModule(root, kernelRelease, "usb_storage", "kernel/drivers/usb/storage/usb-storage.ko");
    c.BluetoothKernel =
        HaveModule(root, kernelRelease, "bluetooth", "kernel/net/bluetooth/bluetooth.ko");
    // Once one place has the daemon, the later places cannot clear the flag.
    for (const char* daemon : {"usr/libexec/bluetooth/bluetoothd", "usr/lib/bluetooth/bluetoothd",
                               "usr/sbin/bluetoothd"})
        c.BluetoothDaemon = c.BluetoothDaemon || platform::FileExists(root + daemon);
    return c;
}

std::vector<std::string> MissingPackages(const DriverCheck& c) {
    std::vector<std::string> packages;
    // Both modules come from the same kernel image, so the image is named once even when both are
    // missing.
    if (!c.UsbStorage || !c.BluetoothKernel) packages.push_back("linux-image-" + c.KernelRelease);
    if (!c.BluetoothDaemon) packages.push_back("bluez");
    return packages;
}

std::string DriverReport(const DriverCheck& c) {
    const auto packages = MissingPackages(c);
    if (packages.empty()) return "USB 存储和蓝牙所需的驱动都已就绪，不需要另外安装驱动。";
    const std::string image = "linux-image-" + c.KernelRelease;
    std::string text = "缺少以下组件：\n";
    if (!c.UsbStorage)
        text += "- USB 存储支持（内核模块 usb_storage）：在软件包 " + image + " 中\n";
    if (!c.BluetoothKernel)
        text += "- 蓝牙内核支持（内核模块 bluetooth）：在软件包 " + image + " 中\n";
    if (!c.BluetoothDaemon) text += "- 蓝牙服务 BlueZ（bluetoothd）：在软件包 bluez 中\n";
    text += "\n请用系统的软件包管理器安装，例如：\nsudo apt install";
    for (const auto& p : packages)
        text += " " + p;
    return text;
}

} // namespace tumoli::helpers
