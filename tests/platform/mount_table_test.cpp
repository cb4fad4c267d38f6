/*
 * Tests reading mountinfo lines into MountEntry values, and the sysfs lookups that tell whether a
 * mount sits on a block device and whether that device is removable. A line holds mount id, parent
 * id, major:minor, root, mount point and options, then optional fields up to a lone "-", then file
 * system type, source and super options. ParseMountInfo splits text into lines and keeps the
 * entries that parse. IsBlockBacked and IsRemovable take an entry's device numbers and a sysfs
 * root, which FixtureSysfs builds as a fake tree in a temporary folder.
 */
#include "platform/mount_table.h"
#include "support/fixture_sysfs.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <vector>

using namespace tumoli::platform;
using tumoli::test::FixtureSysfs;
using tumoli::test::TempDir;

namespace {

TEST(MountInfo, ParsesLinesWithOptionalFieldsAndEscapes) {
    struct Case {
        const char* line;
        bool ok;
        int id;
        unsigned major, minor;
        const char* root;
        const char* mountPoint;
        const char* type;
        const char* source;
    };
    // Octal escapes such as \040 become their byte, so the second case yields "/media/u/MY STICK".
    // A line fails when it lacks the separator, lacks a source after the type, has a non-numeric
    // id or has a device without its colon.
    const Case cases[] = {
        {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue", true, 36,
         98, 0, "/mnt1", "/mnt2", "ext3", "/dev/root"},
        {"91 28 8:17 / /media/u/MY\\040STICK rw shared:50 master:2 - vfat /dev/sdb1 rw", true, 91,
         8, 17, "/", "/media/u/MY STICK", "vfat", "/dev/sdb1"},
        {"22 28 0:21 / /proc rw,relatime - proc proc rw", true, 22, 0, 21, "/", "/proc", "proc",
         "proc"},
        // A backslash that starts no octal escape stays as it is.
        {"5 1 8:1 / /a\\x rw - ext4 /dev/sda1 rw", true, 5, 8, 1, "/", "/a\\x", "ext4",
         "/dev/sda1"},
        {"5 1 8:1 / /a\\04", false, 0, 0, 0, "", "", "", ""}, // cut short: no separator
        {"5 1 8:1 / /a rw - ext4", false, 0, 0, 0, "", "", "", ""},
        {"x 1 8:1 / /a rw - ext4 /dev/sda1 rw", false, 0, 0, 0, "", "", "", ""},
        {"5 1 81 / /a rw - ext4 /dev/sda1 rw", false, 0, 0, 0, "", "", "", ""},
        {"", false, 0, 0, 0, "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto e = ParseMountInfoLine(c.line);
        ASSERT_EQ(e.has_value(), c.ok);
        if (!e) continue;
        EXPECT_EQ(e->MountId, c.id);
        EXPECT_EQ(e->Major, c.major);
        EXPECT_EQ(e->Minor, c.minor);
        EXPECT_EQ(e->Root, c.root);
        EXPECT_EQ(e->MountPoint, c.mountPoint);
        EXPECT_EQ(e->FsType, c.type);
        EXPECT_EQ(e->Source, c.source);
    }
    // An escape cut short by the end of the text stays as written and is
    // never read past (the bytes here have no terminator after them).
    const std::string text = "1 2 3:4 / / o - t a\\12";
    const std::vector<char> exact(text.begin(), text.end());
    // The string_view marks the end of the bytes only by its length, and \12 has just two of the
    // three octal digits.
    const auto e = ParseMountInfoLine(std::string_view(exact.data(), exact.size()));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->Source, "a\\12");
}

TEST(MountInfo, TableKeepsOrderAndSkipsBadLines) {
    // The middle line fails to parse and is dropped; the other two keep their order.
    const auto t = ParseMountInfo("28 1 254:0 / / rw - ext4 /dev/vda rw\n"
                                  "garbage\n"
                                  "91 28 8:17 / /media/s rw - vfat /dev/sdb1 rw");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].MountPoint, "/");
    EXPECT_EQ(t[1].MountPoint, "/media/s");
}

TEST(Removable, FlagOrBusOfTheDiskDecides) {
    TempDir dir;
    FixtureSysfs sys(dir.Path());
    sys.AddDisk("pci0000:00/ata1/host0/target0/0:0:0:0", "scsi", "sda", 8, 0, false);
    sys.AddPartition("pci0000:00/ata1/host0/target0/0:0:0:0", "sda", "sda1", 8, 1);
    sys.AddDisk("pci0000:00/usb1/1-1/host6/target6/6:0:0:0", "usb", "sdb", 8, 16, false);
    sys.AddPartition("pci0000:00/usb1/1-1/host6/target6/6:0:0:0", "sdb", "sdb1", 8, 17);
    sys.AddDisk("platform/mmc0/mmc0:0001", "mmc", "mmcblk0", 179, 0, false);
    sys.AddPartition("platform/mmc0/mmc0:0001", "mmcblk0", "mmcblk0p1", 179, 1);
    // The last AddDisk argument is the disk's own removable flag. It is set only for sdc, whose
    // scsi bus alone would not make it removable, as sda shows.
    sys.AddDisk("pci0000:00/ata2/host1/target1/1:0:0:0", "scsi", "sdc", 8, 32, true);
    struct Case {
        unsigned major, minor;
        bool block, removable;
    } const cases[] = {
        {8, 1, true, false},                        // fixed disk's partition
        {8, 0, true, false},   {8, 17, true, true}, // on USB
        {179, 1, true, true},                       // SD card
        {8, 32, true, true},                        // says removable=1 itself
        {0, 50, false, false},                      // tmpfs: no block device
    };
    // Partitions take the answer of their disk, usb and mmc buses count as removable, and 0:50 has
    // no entry in the tree, so it is neither block-backed nor removable.
    for (const auto& c : cases) {
        MountEntry e;
        e.Major = c.major;
        e.Minor = c.minor;
        SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
        EXPECT_EQ(IsBlockBacked(e, sys.Root()), c.block);
        EXPECT_EQ(IsRemovable(e, sys.Root()), c.removable);
    }
    MountEntry e;
    e.Major = 8;
    e.Minor = 17;
    // A sysfs root that does not exist gives false rather than an error.
    EXPECT_FALSE(IsRemovable(e, dir / "missing"));
}

} // namespace
