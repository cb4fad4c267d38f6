#include "helpers/usb_setup/driver_check.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tumoli::helpers;
using namespace tumoli::test;

namespace {
const std::string kRelease = "6.1.0-99-amd64";

void Touch(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFile(path, "");
}
} // namespace

TEST(DriverCheck, EachPartIsFoundWhereDebianPutsIt) {
    struct Case {
        std::vector<std::string> files; // under the root; a trailing "/" makes a folder
        bool usb, btKernel, btDaemon;
    };
    const std::string mods = "lib/modules/" + kRelease + "/";
    const Case cases[] = {
        {{}, false, false, false},
        {{"sys/module/usb_storage/", "sys/module/bluetooth/", "usr/libexec/bluetooth/bluetoothd"},
         true,
         true,
         true},
        {{mods + "kernel/drivers/usb/storage/usb-storage.ko.xz",
          "usr/lib/modules/" + kRelease + "/kernel/net/bluetooth/bluetooth.ko",
          "usr/sbin/bluetoothd"},
         true,
         true,
         true},
        {{mods + "modules.builtin"}, true, false, false}, // lists usb-storage only
        // Another kernel's modules do not count.
        {{"lib/modules/5.10.0-1-amd64/kernel/drivers/usb/storage/usb-storage.ko"},
         false,
         false,
         false},
    };
    for (const auto& c : cases) {
        TempDir root;
        for (const auto& f : c.files) {
            if (f.back() == '/')
                std::filesystem::create_directories(root / f);
            else
                Touch(root / f);
        }
        if (std::filesystem::exists(root / (mods + "modules.builtin")))
            WriteFile(root / (mods + "modules.builtin"),
                      "kernel/drivers/usb/storage/usb-storage.ko\nkernel/fs/ext4/ext4.ko\n");
        const auto check = CheckDrivers(root.Path(), kRelease);
        EXPECT_EQ(check.UsbStorage, c.usb) << testing::PrintToString(c.files);
        EXPECT_EQ(check.BluetoothKernel, c.btKernel) << testing::PrintToString(c.files);
        EXPECT_EQ(check.BluetoothDaemon, c.btDaemon) << testing::PrintToString(c.files);
    }
}

TEST(DriverCheck, TheReportNamesTheMissingPackages) {
    DriverCheck all{true, true, true, kRelease};
    EXPECT_TRUE(MissingPackages(all).empty());
    EXPECT_EQ(DriverReport(all), "USB 存储和蓝牙所需的驱动都已就绪，不需要另外安装驱动。");

    DriverCheck noBluez{true, true, false, kRelease};
    EXPECT_EQ(MissingPackages(noBluez), std::vector<std::string>{"bluez"});
    EXPECT_NE(DriverReport(noBluez).find("sudo apt install bluez"), std::string::npos);

    DriverCheck nothing{false, false, false, kRelease};
    EXPECT_EQ(MissingPackages(nothing),
              (std::vector<std::string>{"linux-image-" + kRelease, "bluez"}));
    const auto report = DriverReport(nothing);
    EXPECT_NE(report.find("usb_storage"), std::string::npos);
    EXPECT_NE(report.find("bluetoothd"), std::string::npos);
}

TEST(DriverCheck, USBSetupSaysWhatIsMissingAndExitsByIt) {
    TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    WriteFile(dir / "bin/zenity",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/asked\"\n");
    ::chmod((dir / "bin/zenity").c_str(), 0755);
    std::filesystem::create_directories(dir / "root/sys/module/usb_storage");
    std::filesystem::create_directories(dir / "root/sys/module/bluetooth");
    const ChildRun run{
        USB_SETUP_PATH,
        {},
        {{"KEST_SYSROOT", dir / "root"}, {"DISPLAY", ":99"}, {"PATH", dir / "bin:/usr/bin:/bin"}}};
    EXPECT_EQ(WaitChild(StartChild(run), run.TimeoutMs), 1);
    const auto asked = ReadFile(dir / "bin/asked");
    EXPECT_EQ(asked.substr(0, asked.find('\n')), "--warning");
    EXPECT_NE(asked.find("--no-markup\n"), std::string::npos);
    EXPECT_NE(asked.find("sudo apt install bluez"), std::string::npos);

    Touch(dir / "root/usr/sbin/bluetoothd");
    EXPECT_EQ(WaitChild(StartChild(run), run.TimeoutMs), 0);
    EXPECT_EQ(ReadFile(dir / "bin/asked").substr(0, 7), "--info\n");
}
