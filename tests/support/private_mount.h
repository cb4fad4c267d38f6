#pragma once
// A real mounted volume for one test, in a mount namespace of its own so the
// machine's table never sees it: a small vfat image on a loop device where
// the machine allows (root, mkfs.vfat, loop devices, vfat in the kernel),
// else an ext2 image on a loop device, else a tmpfs. The body
// runs in a forked child inside the namespace; the namespace, the mount and
// the loop device go away with the child.

#include <functional>
#include <string>

namespace tumoli::test {

enum class MountKind { Vfat, Ext2, Tmpfs, None };

struct PrivateMountResult {
    MountKind Kind = MountKind::None;
    // What the body returned (empty when it held), or why nothing was mounted.
    std::string Error;
};

// `work` is a folder of the test; the volume is mounted at work + "stick".
// The body gets the mount point and returns an error text, empty for success.
PrivateMountResult RunWithPrivateMount(const std::string& work,
                                       const std::function<std::string(const std::string&)>& body,
                                       int timeoutMs = 60000);

const char* KindName(MountKind kind);

} // namespace tumoli::test
