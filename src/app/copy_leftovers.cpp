#include "app/copy_leftovers.h"

#include "platform/safe_copy.h"

namespace tumoli::app {

namespace {

// "/" never comes back as a volume does; a folder under the mount point of
// one not mounted now is the empty folder beneath, not the stick.
bool OnVolume(const std::string& folder, const std::string& mountPoint) {
    if (mountPoint.empty() || mountPoint == "/") return false;
    return folder == mountPoint ||
           (folder.size() > mountPoint.size() && folder.starts_with(mountPoint) &&
            folder[mountPoint.size()] == '/');
}

} // namespace

void CopyLeftovers::PassBegins(const std::string& folder) {
    std::lock_guard lock(mutex_);
    platform::RemoveCopyLeftovers(folder);
    // Cleared now: an arrival noticed later must not take the temporary
    // file of the copy this pass is about to make.
    failed_.erase(folder);
}

void CopyLeftovers::CopyFailed(const std::string& folder) {
    std::lock_guard lock(mutex_);
    failed_.insert(folder);
}

void CopyLeftovers::VolumesArrived(const std::vector<Volume>& volumes) {
    std::lock_guard lock(mutex_);
    for (auto it = failed_.begin(); it != failed_.end();) {
        bool cleared = false;
        for (const auto& volume : volumes) {
            if (!OnVolume(*it, volume.MountPoint)) continue;
            platform::RemoveCopyLeftovers(*it);
            cleared = true;
            break;
        }
        it = cleared ? failed_.erase(it) : std::next(it);
    }
}

CopyLeftovers& CopyLeftovers::Process() {
    static CopyLeftovers leftovers;
    return leftovers;
}

} // namespace tumoli::app
