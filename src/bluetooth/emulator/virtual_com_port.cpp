/*
 * Publishes a pseudo-terminal under a COM name and bridges it to a remote link on demand. Publish
 * claims a free name as a symlink to the terminal's device. Attach hands the terminal to a
 * LinkBridge, first making a new terminal and repointing the name when an earlier bridge took it.
 * Detach and the destructor stop the bridge. mutex_ guards terminal_, devicePath_ and bridge_.
 */
#include "bluetooth/emulator/virtual_com_port.h"

#include "platform/com_port_folder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace tumoli::emulator {
namespace {

constexpr int kHighestPort = 255;

std::string HeldTarget(const std::string& path) {
    char buf[PATH_MAX];
    // readlink does not null-terminate, so the length it returns builds the string; an error gives
    // an empty string.
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Creates the name as a link to device. A name left behind by a port whose
// device no longer exists is taken over.
bool TakeName(const std::string& path, const std::string& device) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::symlink(device.c_str(), path.c_str()) == 0) return true;
        if (errno != EEXIST) return false;
        struct stat st {};
        const std::string held = HeldTarget(path);
        // The name stays taken if it is not a readable link or its target still exists; only a
        // dead link is unlinked and retried, once.
        if (held.empty() || ::stat(held.c_str(), &st) == 0) return false;
        ::unlink(path.c_str());
    }
    return false;
}

} // namespace

std::unique_ptr<VirtualComPort> VirtualComPort::Publish(int number, bool exact,
                                                        std::string& error) {
    if (number < 1 || number > kHighestPort) {
        error = "no such COM number";
        return nullptr;
    }
    if (!platform::PrepareComPortFolder(error)) return nullptr;
    auto terminal = PseudoTerminal::Open(error);
    if (!terminal) return nullptr;
    // With exact false, number 3 tries COM3 up to COM255; with exact true, only COM3.
    for (int n = number; n <= (exact ? number : kHighestPort); ++n) {
        const std::string path = platform::ComPortLinkPath(n);
        if (!TakeName(path, terminal->SlavePath())) continue;
        // Copied before terminal is moved into the constructor.
        std::string device = terminal->SlavePath();
        auto port =
            std::unique_ptr<VirtualComPort>(new VirtualComPort(n, path, std::move(terminal)));
        port->devicePath_ = std::move(device);
        return port;
    }
    error = exact ? "COM" + std::to_string(number) + " is taken" : "no free COM number";
    return nullptr;
}

VirtualComPort::~VirtualComPort() {
    Detach();
    std::lock_guard lock(mutex_);
    terminal_.reset();
    // Kept when another port has since repointed the name.
    if (HeldTarget(linkPath_) == devicePath_) ::unlink(linkPath_.c_str());
}

bool VirtualComPort::Attach(int remote, const LinkFault& fault) {
    std::lock_guard lock(mutex_);
    if (bridge_ && bridge_->Up()) {
        ::close(remote);
        return false;
    }
    if (bridge_) {
        bridge_->Stop();
        bridge_.reset();
    }
    if (!terminal_) {
        // The last link hung the terminal up: the name moves to a new one.
        std::string error;
        auto fresh = PseudoTerminal::Open(error);
        // The staging link is renamed over the old one, so the name never vanishes; refused if the
        // name no longer points here.
        const std::string staging = linkPath_ + ".new" + std::to_string(::getpid());
        if (!fresh || HeldTarget(linkPath_) != devicePath_ ||
            ::symlink(fresh->SlavePath().c_str(), staging.c_str()) != 0) {
            ::close(remote);
            return false;
        }
        if (::rename(staging.c_str(), linkPath_.c_str()) != 0) {
            ::unlink(staging.c_str());
            ::close(remote);
            return false;
        }
        devicePath_ = fresh->SlavePath();
        terminal_ = std::move(fresh);
    }
    // The bridge takes the terminal, so the next Attach opens a fresh one.
    bridge_ = LinkBridge::Start(std::move(terminal_), remote, fault);
    return bridge_ != nullptr;
}

void VirtualComPort::Detach() {
    std::unique_ptr<LinkBridge> bridge;
    {
        std::lock_guard lock(mutex_);
        bridge = std::move(bridge_);
    }
    // Stopped outside mutex_, so Connected is not blocked meanwhile.
    if (bridge) bridge->Stop();
}

bool VirtualComPort::Connected() const {
    std::lock_guard lock(mutex_);
    return bridge_ && bridge_->Up();
}

} // namespace tumoli::emulator
