#include "app/volumes.h"
#include "support/fixture_sysfs.h"
#include "support/private_mount.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace tumoli::app;
using namespace tumoli::test;
using tumoli::platform::MountTableWatch;
using tumoli::platform::ParseMountInfo;

namespace {

constexpr const char* kUsb = "pci0000:00/usb1/1-1/host6/target6/6:0:0:0";
constexpr const char* kAta = "pci0000:00/ata1/host0/target0/0:0:0:0";

struct Machine {
    TempDir dir;
    FixtureSysfs sys{dir.Path() + "sys/"};
    std::string labels = dir.Path() + "by-label/";
    Machine() {
        std::filesystem::create_directories(labels);
        sys.AddDisk(kAta, "scsi", "sda", 8, 0, false);
        sys.AddPartition(kAta, "sda", "sda1", 8, 1);
        sys.AddPartition(kAta, "sda", "sda2", 8, 2);
        sys.AddDisk(kUsb, "usb", "sdb", 8, 16, false);
        sys.AddPartition(kUsb, "sdb", "sdb1", 8, 17);
        // udev's link for a labelled stick, with its blank escaped.
        std::filesystem::create_symlink("/dev/sdb1", labels + "MY\\x20STICK");
    }
};

constexpr const char* kTable = "22 28 0:21 / /proc rw - proc proc rw\n"
                               "24 28 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
                               "28 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                               "29 28 8:2 / /home rw - ext4 /dev/sda2 rw\n"
                               "30 28 8:1 /srv/data /data rw - ext4 /dev/sda1 rw\n"
                               "31 28 0:40 / /run/user/0 rw - tmpfs tmpfs rw\n"
                               "32 28 8:2 / /boot rw - ext4 /dev/sda2 rw\n"
                               "91 28 8:17 / /media/u/MY\\040STICK rw - vfat /dev/sdb1 rw\n";

TEST(Volumes, RealVolumesWithRootFirstAndNoSystemMounts) {
    Machine m;
    const auto v = ListVolumes(ParseMountInfo(kTable), m.sys.Root(), m.labels);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], (Volume{28, "/", "sda1", false}));
    EXPECT_EQ(v[1], (Volume{29, "/home", "sda2", false}));
    EXPECT_EQ(v[2], (Volume{91, "/media/u/MY STICK", "MY STICK", true}));
    EXPECT_EQ(v[2].BoxText(), "MY STICK (/media/u/MY STICK)");
    EXPECT_EQ(FirstRemovable(v)->MountPoint, "/media/u/MY STICK");
    // The volume that takes the place of "drive C" after a removal.
    EXPECT_EQ(VolumeHolding(v, "/home/u")->MountPoint, "/home");
    EXPECT_EQ(VolumeHolding(v, "/homework")->MountPoint, "/");
    // A table without "/" still offers it.
    EXPECT_EQ(ListVolumes({}, m.sys.Root(), m.labels), (std::vector<Volume>{{0, "/", "/", false}}));
}

TEST(Volumes, ChangesAreKeyedOnTheMount) {
    const Volume root{28, "/", "sda1", false}, stick{91, "/media/s", "S", true},
        again{95, "/media/s", "S", true}, other{96, "/media/t", "T", true};
    auto c = DiffVolumes({root, stick}, {root, again, other});
    // The same device mounted again is a new mount: it left and came back.
    EXPECT_EQ(c.Arrived, (std::vector<Volume>{again, other}));
    EXPECT_EQ(c.Removed, (std::vector<Volume>{stick}));
    c = DiffVolumes({root, stick}, {root, stick});
    EXPECT_TRUE(c.Arrived.empty() && c.Removed.empty());
}

// A real mount in a namespace of the test's own: the watch sees it come, the
// table shows it, and with the fixture sysfs marking its device removable it
// is the first removable volume.
TEST(Volumes, RealMountIsSeenArrivingAndRemovable) {
    TempDir work;
    const auto result = RunWithPrivateMount(work.Path(), [&](const std::string& mp) -> std::string {
        auto table = tumoli::platform::ReadMountTable();
        const tumoli::platform::MountEntry* mine = nullptr;
        for (const auto& e : table)
            if (e.MountPoint == mp) mine = &e;
        if (!mine) return "the mount is not in the table";
        TempDir sysDir;
        FixtureSysfs sys(sysDir.Path());
        // Whatever backs the mount (a loop device, or nothing for tmpfs), the
        // fixture puts it on a USB bus.
        sys.AddDisk("pci0000:00/usb1/1-1/host6/target6/6:0:0:0", "usb", "stick", mine->Major,
                    mine->Minor, false);
        const auto v = ListVolumes(table, sys.Root());
        const auto first = FirstRemovable(v);
        if (!first || first->MountPoint != mp) return "not the first removable volume";
        // The kernel marks the table when a mount comes and when it goes.
        MountTableWatch watch;
        const std::string inner = mp + "/inner";
        if (::mkdir(inner.c_str(), 0755) != 0) return "no folder for the second mount";
        if (::mount("tumoli-inner", inner.c_str(), "tmpfs", 0, "size=1m") != 0)
            return "second mount refused";
        if (!watch.Wait(5000)) return "no change seen on mount";
        watch.Rearm();
        if (::umount2(inner.c_str(), 0) != 0) return "second mount would not go";
        if (!watch.Wait(5000)) return "no change seen on unmount";
        watch.Rearm();
        if (watch.Wait(0)) return "a change seen where there was none";
        return {};
    });
    if (result.Kind == MountKind::None) GTEST_SKIP() << result.Error;
    std::cout << "mounted: " << KindName(result.Kind) << "\n";
    RecordProperty("mount", KindName(result.Kind));
    EXPECT_EQ(result.Error, "");
}

} // namespace
