#include "app/volumes.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

namespace tumoli::app {

namespace fs = std::filesystem;

namespace {

// Filesystems that hold no user's files even when a block device backs them.
bool IsSystemFs(std::string_view type) {
    static constexpr std::array<std::string_view, 4> kTypes{"squashfs", "swap", "iso9660-boot",
                                                            "efivarfs"};
    return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

bool IsSystemMountPoint(std::string_view mp) {
    static constexpr std::array<std::string_view, 5> kPrefixes{"/proc", "/sys", "/dev", "/boot",
                                                               "/snap"};
    for (auto p : kPrefixes)
        if (mp == p || (mp.size() > p.size() && mp.substr(0, p.size()) == p && mp[p.size()] == '/'))
            return true;
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// udev writes blanks and other bytes of a label as \xHH.
std::string DecodeLabel(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && HexDigit(s[i + 2]) >= 0 &&
            HexDigit(s[i + 3]) >= 0) {
            out.push_back(static_cast<char>(HexDigit(s[i + 2]) * 16 + HexDigit(s[i + 3])));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string LabelOf(const platform::MountEntry& e, const std::string& labelDir) {
    std::error_code ec;
    if (e.Source.rfind("/dev/", 0) == 0) {
        const fs::path device = fs::weakly_canonical(e.Source, ec);
        for (fs::directory_iterator it(labelDir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code ec2;
            fs::path target = fs::read_symlink(it->path(), ec2);
            if (ec2) continue;
            if (target.is_relative()) target = it->path().parent_path() / target;
            if (fs::weakly_canonical(target, ec2) == device && !ec2)
                return DecodeLabel(it->path().filename().string());
        }
        return fs::path(e.Source).filename().string();
    }
    return e.Source.empty() ? e.FsType : e.Source;
}

bool SameMount(const Volume& a, const Volume& b) {
    return a.MountId == b.MountId && a.MountPoint == b.MountPoint;
}

} // namespace

std::vector<Volume> ListVolumes(const std::vector<platform::MountEntry>& table,
                                const std::string& sysfsRoot, const std::string& labelDir) {
    std::vector<Volume> out;
    Volume root{0, "/", "/", false};
    for (const auto& e : table) {
        if (e.MountPoint == "/") {
            root = {e.MountId, "/", LabelOf(e, labelDir), platform::IsRemovable(e, sysfsRoot)};
            continue;
        }
        // A bind mount of a folder is not a volume of its own.
        if (e.Root != "/" || IsSystemFs(e.FsType) || IsSystemMountPoint(e.MountPoint) ||
            !platform::IsBlockBacked(e, sysfsRoot))
            continue;
        out.push_back(
            {e.MountId, e.MountPoint, LabelOf(e, labelDir), platform::IsRemovable(e, sysfsRoot)});
    }
    out.insert(out.begin(), root);
    return out;
}

std::vector<Volume> CurrentVolumes() {
    return ListVolumes(platform::ReadMountTable(), platform::SysfsRoot());
}

std::optional<Volume> FirstRemovable(const std::vector<Volume>& volumes) {
    for (const auto& v : volumes)
        if (v.Removable) return v;
    return std::nullopt;
}

std::optional<Volume> VolumeHolding(const std::vector<Volume>& volumes, const std::string& path) {
    const Volume* best = nullptr;
    for (const auto& v : volumes) {
        const bool holds = v.MountPoint == "/" || path == v.MountPoint ||
                           (path.size() > v.MountPoint.size() && path.rfind(v.MountPoint, 0) == 0 &&
                            path[v.MountPoint.size()] == '/');
        if (holds && (!best || v.MountPoint.size() > best->MountPoint.size())) best = &v;
    }
    if (!best) return std::nullopt;
    return *best;
}

VolumeChanges DiffVolumes(const std::vector<Volume>& before, const std::vector<Volume>& after) {
    VolumeChanges c;
    for (const auto& v : after)
        if (std::none_of(before.begin(), before.end(),
                         [&](const Volume& b) { return SameMount(b, v); }))
            c.Arrived.push_back(v);
    for (const auto& v : before)
        if (std::none_of(after.begin(), after.end(),
                         [&](const Volume& a) { return SameMount(a, v); }))
            c.Removed.push_back(v);
    return c;
}

} // namespace tumoli::app
