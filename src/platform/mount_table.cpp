/*
 * Reads and parses the kernel mount table, tells through sysfs which mounts are block-backed or
 * removable, and watches the table for changes. Each line is split on blanks, the separator field
 * after the optional fields is located, and octal escapes in paths are decoded. Classification
 * finds the device's sysfs folder from its major:minor numbers, steps from a partition up to its
 * disk, then checks the removable flag or the bus of an ancestor. The watch keeps the table open;
 * Wait polls for POLLPRI and Rearm reads the table through.
 */
#include "platform/mount_table.h"

#include "platform/file_io.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <unistd.h>

namespace tumoli::platform {

namespace fs = std::filesystem;

namespace {

// Paths in the table escape blank, TAB, LF and backslash as \ooo.
std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded: \040 gives 4*8+0 = 32, a
        // blank. Anything else, including a backslash with fewer than three characters after it,
        // is copied unchanged.
        if (s[i] == '\\' && i + 3 < s.size()) {
            int v = 0;
            bool octal = true;
            for (size_t k = 1; k <= 3; ++k) {
                const char c = s[i + k];
                if (c < '0' || c > '7') {
                    octal = false;
                    break;
                }
                v = v * 8 + (c - '0');
            }
            // Three octal digits can reach 0777 = 511; values of 256 and above are copied
            // literally.
            if (octal && v < 256) {
                out.push_back(static_cast<char>(v));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Only blanks separate fields; runs of blanks yield no empty fields.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

template <class T> bool Number(std::string_view s, T& value) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole field must be a number, so "12x" fails rather than reading 12.
    return ec == std::errc() && end == s.data() + s.size();
}

std::string ReadSmallFile(const fs::path& path) {
    auto bytes = ReadFileBytes(path.string());
    if (!bytes) return {};
    // Trailing newlines and blanks are stripped so a value such as "1\n" compares equal to "1". An
    // unreadable file gives an empty string.
    while (!bytes->empty() && (bytes->back() == '\n' || bytes->back() == ' '))
        bytes->pop_back();
    return *bytes;
}

fs::path DeviceDir(const MountEntry& entry, const std::string& sysfsRoot) {
    // Major 8 and minor 17, for example, give <sysfsRoot>/dev/block/8:17.
    return fs::path(sysfsRoot) / "dev" / "block" /
           (std::to_string(entry.Major) + ":" + std::to_string(entry.Minor));
}

} // namespace

std::optional<MountEntry> ParseMountInfoLine(std::string_view line) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const auto f = Fields(line);
    // The number of optional fields varies, so the "-" separator is searched from the seventh
    // field on; type and source are the two fields after it.
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-")
        ++dash;
    // A line with no dash leaves dash equal to f.size() and is rejected, as is one with fewer than
    // six fields or fewer than two after the dash.
    if (f.size() < 6 || dash + 2 >= f.size()) return std::nullopt;
    MountEntry e;
    const auto colon = f[2].find(':');
    if (colon == std::string_view::npos || !Number(f[0], e.MountId) || !Number(f[1], e.ParentId) ||
        !Number(f[2].substr(0, colon), e.Major) || !Number(f[2].substr(colon + 1), e.Minor))
        return std::nullopt;
    e.Root = Unescape(f[3]);
    e.MountPoint = Unescape(f[4]);
    e.FsType = Unescape(f[dash + 1]);
    e.Source = Unescape(f[dash + 2]);
    return e;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (auto e = ParseMountInfoLine(text.substr(start, end - start)))
            out.push_back(std::move(*e));
        // end + 1 steps past the newline; text without a final newline ends the loop at
        // text.size().
        start = end + 1;
    }
    return out;
}

std::string MountTablePath() {
    const char* v = std::getenv("KEST_MOUNTINFO");
    // An empty variable counts as unset.
    return v && *v ? v : "/proc/self/mountinfo";
}

std::string SysfsRoot() {
    const char* v = std::getenv("KEST_SYSFS_ROOT");
    return v && *v ? v : "/sys";
}

std::vector<MountEntry> ReadMountTable() {
    const auto bytes = ReadFileBytes(MountTablePath());
    return bytes ? ParseMountInfo(*bytes) : std::vector<MountEntry>{};
}

bool IsBlockBacked(const MountEntry& entry, const std::string& sysfsRoot) {
    std::error_code ec;
    // The error_code overload turns a failure into false instead of throwing.
    return fs::exists(DeviceDir(entry, sysfsRoot), ec);
}

bool IsRemovable(const MountEntry& entry, const std::string& sysfsRoot) {
    std::error_code ec;
    // Both paths are made canonical so the upward walk below can compare against the root.
    const fs::path root = fs::canonical(sysfsRoot, ec);
    if (ec) return false;
    fs::path dev = fs::canonical(DeviceDir(entry, sysfsRoot), ec);
    if (ec) return false;
    // A partition's disk is the folder above it.
    const fs::path disk = fs::exists(dev / "partition", ec) ? dev.parent_path() : dev;
    if (ReadSmallFile(disk / "removable") == "1") return true;
    // Walks from the disk toward the filesystem root, stopping at the sysfs root, and takes the
    // bus name from each subsystem link found.
    for (fs::path p = disk; p != root && p.has_relative_path() && p != p.parent_path();
         p = p.parent_path()) {
        const fs::path subsystem = p / "subsystem";
        if (!fs::is_symlink(subsystem, ec)) continue;
        const std::string bus = fs::read_symlink(subsystem, ec).filename().string();
        if (bus == "usb" || bus == "mmc" || bus == "sdio") return true;
    }
    return false;
}

MountTableWatch::MountTableWatch() {
    // A failed open leaves fd_ at -1, so Wait returns false and Rearm does nothing.
    fd_ = ::open(MountTablePath().c_str(), O_RDONLY | O_CLOEXEC);
    // Reading once at construction clears the initial mark, so the first Wait reports only later
    // changes.
    Rearm();
}

MountTableWatch::~MountTableWatch() {
    if (fd_ >= 0) ::close(fd_);
}

bool MountTableWatch::Wait(int timeoutMs) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLPRI, 0};
    int n;
    do
        n = ::poll(&p, 1, timeoutMs);
    while (n < 0 && errno == EINTR);
    // Polling is retried when a signal interrupts it; POLLERR in the result counts as a change
    // too.
    return n > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
}

void MountTableWatch::Rearm() {
    if (fd_ < 0) return;
    char buf[4096];
    ::lseek(fd_, 0, SEEK_SET);
    while (::read(fd_, buf, sizeof buf) > 0) {
    }
}

} // namespace tumoli::platform
