#pragma once
// Copies one file so that the target is either the old file or the whole new
// one, also on a stick pulled right after: the bytes go to a temporary file
// in the target's folder, reach the disk, replace the target by rename, and
// the folder's entry reaches the disk before the copy counts as done. A
// symbolic link at the target is replaced, never written through.
//
// Any thread; blocking.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace tumoli::platform {

enum class CopyResult {
    Copied,
    SameFile,     // source and target are one file: copying would empty it
    TargetExists, // and overwriting was not allowed
    Failed,       // the source could not be read or the target not written
    Cancelled,    // `abort` was set: the target is as it was
};

// True when `target` (not following a link there) is the very file `source` is.
bool IsSameFile(const std::string& source, const std::string& target);

// True when anything (a file, a folder, a link, even a dangling one) has the name.
bool EntryExists(const std::string& path);

// Shared by one copy and whoever may cut it short. What the stop tells and
// what is on the disk agree in every order, even while the copy's thread
// hangs in a write or a sync on a stick gone bad.
class CopyStop {
public:
    // From any thread. True when the copy will leave nothing at the target:
    // its temporary file is removed here and now, and it never puts its
    // file in place (it ends Cancelled, or as it had already ended). False
    // when it had already begun to put its whole, synced file in place: it
    // ends with its own result, normally Copied.
    bool Stop();
    bool Stopped() const;

private:
    friend CopyResult CopyFileReplacing(const std::string&, const std::string&, bool,
                                        const std::function<void(uint64_t, uint64_t)>&, CopyStop*);
    // The copy's side: false once stopped, when the file is its to remove.
    bool Begin(const std::string& temp);
    // False once stopped; from then on the stop leaves the file alone.
    bool Commit();
    // Removes the temporary file unless the stop did.
    void Discard();

    mutable std::mutex mutex_;
    std::string temp_;
    bool stopped_ = false;
    bool committing_ = false;
};

// `progress` gets (bytes copied, total) after each block. Once `stop` is
// stopped (from any thread) the copy ends before its next step and leaves
// nothing behind, the target untouched, unless it was already putting its
// file in place (see CopyStop::Stop). A sync that fails after the rename (a
// stick pulled then) removes the file from the target: Failed never leaves
// a file of the copy under the target's name, though an old file it
// replaced is gone by then.
CopyResult CopyFileReplacing(const std::string& source, const std::string& target, bool overwrite,
                             const std::function<void(uint64_t, uint64_t)>& progress = {},
                             CopyStop* stop = nullptr);

// Removes what copies into `folder` left there when they were cut off (a
// stick pulled in the middle keeps the temporary file): only plain files
// named as a copy names its temporary file, right in `folder`, never in the
// folders under it. How many went. Not while a copy into `folder` runs.
size_t RemoveCopyLeftovers(const std::string& folder);

} // namespace tumoli::platform
