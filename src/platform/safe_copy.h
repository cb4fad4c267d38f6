#pragma once
// Copies one file so that the target is either the old file or the whole new
// one, also on a stick pulled right after: the bytes go to a temporary file
// in the target's folder, reach the disk, replace the target by rename, and
// the folder's entry reaches the disk before the copy counts as done. A
// symbolic link at the target is replaced, never written through.
//
// Any thread; blocking.

#include <atomic>
#include <cstdint>
#include <functional>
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

// `progress` gets (bytes copied, total) after each block. Once `abort` is set
// (from any thread) the copy stops before its next block and leaves nothing
// behind, the target untouched.
CopyResult CopyFileReplacing(const std::string& source, const std::string& target, bool overwrite,
                             const std::function<void(uint64_t, uint64_t)>& progress = {},
                             const std::atomic<bool>* abort = nullptr);

} // namespace tumoli::platform
