/*
 * Gives a test a mounted volume inside a forked child that first enters a mount namespace of its
 * own, then mounts the best filesystem the machine allows and runs the test's body there. The
 * child sends one byte for the mount kind followed by the body's error text through a pipe; the
 * parent reads it, reaps the child with WaitChild and decodes it. Run and LoopMount drive the
 * truncate, mkfs and mount programs through StartChild.
 */
#include "support/private_mount.h"

#include "support/child_process.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tumoli::test {

namespace {

// True only when the program exited with status 0 within 30 seconds.
bool Run(const std::string& program, std::vector<std::string> args) {
    ChildRun run{program, std::move(args), {}, 30000};
    const auto rc = WaitChild(StartChild(run), run.TimeoutMs);
    return rc && *rc == 0;
}

// Removes any old image, makes an 8 MB sparse file, formats it and loop-mounts it at `mp`; each
// step runs only if the previous one succeeded.
bool LoopMount(const std::string& mkfs, std::vector<std::string> mkfsArgs, const std::string& image,
               const std::string& mp) {
    if (::access(mkfs.c_str(), X_OK) != 0) return false;
    ::unlink(image.c_str());
    mkfsArgs.push_back(image);
    return Run("/usr/bin/truncate", {"-s", "8M", image}) && Run(mkfs, std::move(mkfsArgs)) &&
           Run("/usr/bin/mount", {"-o", "loop", image, mp});
}

MountKind MountVolume(const std::string& work, const std::string& mp) {
    const std::string image = work + "stick.img";
    if (LoopMount("/usr/sbin/mkfs.vfat", {"-n", "TUMOLI"}, image, mp)) return MountKind::Vfat;
    // Kernels without vfat: still a real filesystem on a loop device.
    if (LoopMount("/usr/sbin/mkfs.ext2", {"-q", "-F", "-L", "TUMOLI"}, image, mp))
        return MountKind::Ext2;
    if (::mount("tumoli-test", mp.c_str(), "tmpfs", 0, "size=8m") == 0) return MountKind::Tmpfs;
    return MountKind::None;
}

void WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

} // namespace

const char* KindName(MountKind kind) {
    switch (kind) {
    case MountKind::Vfat:
        return "vfat image on a loop device";
    case MountKind::Ext2:
        return "ext2 image on a loop device (the kernel has no vfat)";
    case MountKind::Tmpfs:
        return "tmpfs";
    case MountKind::None:
        break;
    }
    return "nothing";
}

PrivateMountResult RunWithPrivateMount(const std::string& work,
                                       const std::function<std::string(const std::string&)>& body,
                                       int timeoutMs) {
    int fds[2];
    if (::pipe(fds) != 0) return {MountKind::None, "pipe failed"};
    const std::string mp = work + "stick";
    ::mkdir(mp.c_str(), 0755);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        MountKind kind = MountKind::None;
        std::string error;
        // Making / recursively private keeps the mounts made in this namespace from propagating to
        // the machine's mount table.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            error = std::string("no private mount namespace: ") + std::strerror(errno);
        else if ((kind = MountVolume(work, mp)) == MountKind::None)
            error = std::string("nothing could be mounted: ") + std::strerror(errno);
        else
            error = body(mp);
        // The first byte is '0' plus the kind's value, so Tmpfs (2) is sent as '2', followed by
        // the error text.
        WriteAll(fds[1], std::string(1, static_cast<char>('0' + static_cast<int>(kind))) + error);
        ::close(fds[1]);
        // The detach unmount happens after the reply is sent; _exit then skips the atexit handlers
        // and stdio buffers inherited from the test process.
        if (kind != MountKind::None) ::umount2(mp.c_str(), MNT_DETACH);
        ::_exit(0);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return {MountKind::None, "fork failed"};
    }
    std::string reply;
    char buf[512];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // The time-out applies to each wait for data, not to the whole reply; the loop ends at end
        // of file, after the child closes its write end.
        if (::poll(&p, 1, timeoutMs) <= 0) break;
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    WaitChild(pid, 10000);
    // No byte at all means the child died or timed out before writing.
    if (reply.empty()) return {MountKind::None, "the child gave no answer"};
    return {static_cast<MountKind>(reply[0] - '0'), reply.substr(1)};
}

} // namespace tumoli::test
