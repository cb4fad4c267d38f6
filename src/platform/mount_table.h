#pragma once
// Mounted volumes, read from the kernel's mount table (/proc/self/mountinfo),
// and which of them sit on removable media (sysfs). These stand where the
// drive roots and their drive types stood. KEST_MOUNTINFO and KEST_SYSFS_ROOT
// point both at fixture files for tests.
//
// Any thread; nothing here caches.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumoli::platform {

struct MountEntry {
    int MountId = 0;
    int ParentId = 0;
    uint32_t Major = 0;
    uint32_t Minor = 0;
    std::string Root;       // the folder of the filesystem mounted here ("/" for all of it)
    std::string MountPoint; // unescaped
    std::string FsType;
    std::string Source; // unescaped, such as "/dev/sdb1"
};

// One mountinfo line; nothing when it is malformed. Octal escapes (\040 for
// a blank) in paths are decoded.
std::optional<MountEntry> ParseMountInfoLine(std::string_view line);
// Every well-formed line, in table order; malformed lines are left out.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The mount table path (KEST_MOUNTINFO or /proc/self/mountinfo) and the
// sysfs root (KEST_SYSFS_ROOT or /sys).
std::string MountTablePath();
std::string SysfsRoot();

// The current table; empty when it cannot be read.
std::vector<MountEntry> ReadMountTable();

// True when sysfs knows the mount's device as a block device.
bool IsBlockBacked(const MountEntry& entry, const std::string& sysfsRoot);
// True when the disk holding the mount's device says removable=1 or sits on
// a USB, MMC or SDIO bus.
bool IsRemovable(const MountEntry& entry, const std::string& sysfsRoot);

// Watches the mount table: the kernel marks its file with POLLPRI when a
// mount comes or goes. Fd() is for a poll loop or a socket notifier (its
// exceptional condition); Rearm() after each change.
class MountTableWatch {
public:
    MountTableWatch();
    ~MountTableWatch();
    MountTableWatch(const MountTableWatch&) = delete;
    MountTableWatch& operator=(const MountTableWatch&) = delete;

    int Fd() const { return fd_; }
    // Waits up to timeoutMs for a change; true when one came.
    bool Wait(int timeoutMs);
    // Reads the file through, which is what clears the change mark.
    void Rearm();

private:
    int fd_ = -1;
};

} // namespace tumoli::platform
