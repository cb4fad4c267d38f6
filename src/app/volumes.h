#pragma once
// The drives the data-cable page offers: "/" and the real mounted volumes
// (no pseudo or system mounts), which of them are removable, and what came
// and went between two looks at the mount table. Plain values: the page
// reads the table, this decides.

#include "platform/mount_table.h"

#include <optional>
#include <string>
#include <vector>

namespace tumoli::app {

struct Volume {
    int MountId = 0;
    std::string MountPoint;
    std::string Label;
    bool Removable = false;

    // The drive box's text: "label (mount point)".
    std::string BoxText() const { return Label + " (" + MountPoint + ")"; }
    bool operator==(const Volume&) const = default;
};

// The volumes of the table in table order, "/" first. Labels come from
// `labelDir` (links named after the label, as /dev/disk/by-label holds),
// else the device's name.
std::vector<Volume> ListVolumes(const std::vector<platform::MountEntry>& table,
                                const std::string& sysfsRoot,
                                const std::string& labelDir = "/dev/disk/by-label");

// The volumes as the system sees them now.
std::vector<Volume> CurrentVolumes();

// The first removable volume in list order.
std::optional<Volume> FirstRemovable(const std::vector<Volume>& volumes);

// The volume whose mount point holds `path` (the longest that does), as the
// box's text; "/" always holds it.
std::optional<Volume> VolumeHolding(const std::vector<Volume>& volumes, const std::string& path);

// What came and went, keyed on the mount (its id and mount point), so the
// same device mounted again counts as a new arrival.
struct VolumeChanges {
    std::vector<Volume> Arrived;
    std::vector<Volume> Removed;
};
VolumeChanges DiffVolumes(const std::vector<Volume>& before, const std::vector<Volume>& after);

} // namespace tumoli::app
