/*
 * Builds the fake sysfs tree. AddDisk and AddPartition create the device folders and their flag
 * files, then LinkDev points dev/block/MAJ:MIN at them. Folders and links go under root_, which
 * must end with "/".
 */
#include "fixture_sysfs.h"

#include "temp_dir.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace tumoli::test {

void FixtureSysfs::LinkDev(unsigned major, unsigned minor, const std::string& target) {
    fs::create_directories(root_ + "dev/block");
    // The target is relative to dev/block, so "../../devices/..." resolves inside root_ wherever
    // the tree sits.
    fs::create_symlink("../../devices/" + target,
                       root_ + "dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
}

void FixtureSysfs::AddDisk(const std::string& busPath, const std::string& bus,
                           const std::string& disk, unsigned major, unsigned minor,
                           bool removable) {
    const std::string dir = root_ + "devices/" + busPath + "/block/" + disk;
    fs::create_directories(dir);
    WriteFile(dir + "/removable", removable ? "1\n" : "0\n");
    if (!bus.empty()) {
        fs::create_directories(root_ + "bus/" + bus);
        // The link sits on the controller's child (the second folder), so the
        // walk up from the disk has to find it.
        const size_t second = busPath.find('/', busPath.find('/') + 1);
        // For "pci0000:00/0000:00:14.0/usb1/1-1" this keeps "pci0000:00/0000:00:14.0". With fewer
        // than two slashes, `second` is npos and the whole path is kept.
        const std::string top = root_ + "devices/" + busPath.substr(0, second);
        // A second disk on the same controller finds the link already there, and create_symlink
        // would throw on it.
        if (!fs::exists(top + "/subsystem"))
            fs::create_symlink(root_ + "bus/" + bus, top + "/subsystem");
    }
    LinkDev(major, minor, busPath + "/block/" + disk);
}

void FixtureSysfs::AddPartition(const std::string& busPath, const std::string& disk,
                                const std::string& part, unsigned major, unsigned minor) {
    const std::string dir = root_ + "devices/" + busPath + "/block/" + disk + "/" + part;
    fs::create_directories(dir);
    // The flag marks this folder as a partition rather than a disk.
    WriteFile(dir + "/partition", "1\n");
    LinkDev(major, minor, busPath + "/block/" + disk + "/" + part);
}

} // namespace tumoli::test
