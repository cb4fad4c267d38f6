#pragma once
// A small sysfs tree for the removable-volume probe: block devices under
// dev/block/MAJ:MIN linked into a devices/ tree whose folders name their bus
// through a "subsystem" link, as the kernel's does.

#include <string>

namespace tumoli::test {

class FixtureSysfs {
public:
    // `root` is an existing empty folder ending with "/".
    explicit FixtureSysfs(std::string root) : root_(std::move(root)) {}

    // A disk at devices/<busPath>/block/<disk> with dev MAJ:MIN, its removable
    // flag, and "subsystem" links to bus/<bus> on the first folder of busPath
    // when `bus` is not empty.
    void AddDisk(const std::string& busPath, const std::string& bus, const std::string& disk,
                 unsigned major, unsigned minor, bool removable);
    // A partition of that disk with its own dev MAJ:MIN.
    void AddPartition(const std::string& busPath, const std::string& disk, const std::string& part,
                      unsigned major, unsigned minor);

    const std::string& Root() const { return root_; }

private:
    void LinkDev(unsigned major, unsigned minor, const std::string& target);
    std::string root_;
};

} // namespace tumoli::test
