#pragma once
// The cable copy's temporary files that a pulled stick kept: a copy cut off
// by the pull cannot remove its temporary file (the stick is gone), so the
// folders where a copy failed are kept in mind and cleared of the copy's
// own temporary files (platform::RemoveCopyLeftovers) when a volume
// holding them is mounted again. A pass clears its folder as it begins,
// which also takes what an earlier run of the program left.
//
// Thread-safe; the data-cable page uses the program's one (Process()).

#include "app/volumes.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tumoli::app {

class CopyLeftovers {
public:
    // A pass into `folder` begins: what earlier copies left there goes.
    void PassBegins(const std::string& folder);
    // A copy into `folder` failed: it may have left its temporary file.
    void CopyFailed(const std::string& folder);
    // Volumes were mounted: the folders on them where a copy failed are
    // cleared, and forgotten.
    void VolumesArrived(const std::vector<Volume>& volumes);

    static CopyLeftovers& Process();

private:
    std::mutex mutex_;
    std::set<std::string> failed_;
};

} // namespace tumoli::app
