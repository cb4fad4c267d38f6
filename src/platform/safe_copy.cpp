#include "platform/safe_copy.h"

#include "platform/file_io.h"

#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tumoli::platform {

namespace {

// mkostemp puts six letters or digits in place of the X's.
constexpr std::string_view kTempPrefix = ".tumoli-copy-";
constexpr size_t kTempRandom = 6;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SyncFolder(const std::string& folder) {
    Fd dir(::open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Some filesystems refuse fsync on a folder; their entries are written
    // with the file.
    return dir.get() >= 0 && (::fsync(dir.get()) == 0 || errno == EINVAL);
}

bool IsTempName(std::string_view name) {
    if (name.size() != kTempPrefix.size() + kTempRandom || !name.starts_with(kTempPrefix))
        return false;
    for (const char c : name.substr(kTempPrefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

} // namespace

size_t RemoveCopyLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (!dir) return 0;
    size_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        // Not through a link: a link of that name is not ours.
        if (IsTempName(entry->d_name) &&
            ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

bool EntryExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsSameFile(const std::string& source, const std::string& target) {
    struct stat a {
    }, b{};
    return ::stat(source.c_str(), &a) == 0 && ::lstat(target.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool CopyStop::Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (committing_) return false;
    // Removed while the copy may still write into it: the writes go to a
    // file without a name, and nothing is left at the target.
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    return true;
}

bool CopyStop::Stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

bool CopyStop::Begin(const std::string& temp) {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    temp_ = temp;
    return true;
}

bool CopyStop::Commit() {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    committing_ = true;
    temp_.clear();
    return true;
}

void CopyStop::Discard() {
    std::lock_guard lock(mutex_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

CopyResult CopyFileReplacing(const std::string& source, const std::string& target, bool overwrite,
                             const std::function<void(uint64_t, uint64_t)>& progress,
                             CopyStop* stop) {
    if (IsSameFile(source, target)) return CopyResult::SameFile;
    struct stat existing {};
    if (!overwrite && ::lstat(target.c_str(), &existing) == 0) return CopyResult::TargetExists;
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return CopyResult::Failed;
    const std::string folder = ExtractFileDir(target);
    std::string temp = (folder.empty() ? std::string() : folder + "/") + std::string(kTempPrefix) +
                       std::string(kTempRandom, 'X');
    // Never executable, whatever the source's mode.
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) return CopyResult::Failed;
    // Without a stop of the caller's, one of its own keeps a single path.
    CopyStop own;
    if (!stop) stop = &own;
    if (!stop->Begin(temp)) {
        ::unlink(temp.c_str());
        return CopyResult::Cancelled;
    }
    const auto total = static_cast<uint64_t>(st.st_size);
    uint64_t done = 0;
    std::vector<char> buf(1 << 17);
    bool ok = true;
    for (;;) {
        if (stop->Stopped()) {
            stop->Discard();
            return CopyResult::Cancelled;
        }
        const ssize_t n = ::read(in.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!WriteAll(out.get(), buf.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
        done += static_cast<uint64_t>(n);
        if (progress) progress(done, total);
    }
    // vfat cannot hold these bits and refuses; its files take the mount's mode.
    (void)::fchmod(out.get(), 0644);
    ok = ok && ::fsync(out.get()) == 0;
    if (!ok) {
        (void)out.Close();
        stop->Discard();
        return CopyResult::Failed;
    }
    // A stop during the sync (a slow stick) wins: the file is gone already.
    // Past this point the stop leaves the file to this copy.
    if (!stop->Commit()) {
        (void)out.Close();
        return CopyResult::Cancelled;
    }
    if (!overwrite && ::lstat(target.c_str(), &existing) == 0) {
        ::unlink(temp.c_str());
        return CopyResult::TargetExists;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return CopyResult::Failed;
    }
    // vfat gives the renamed file a new folder entry of size 0 and fills in
    // its size and first cluster only when the file itself is written back:
    // syncing the folder alone leaves an empty file on a stick pulled now.
    ok = ::fsync(out.get()) == 0;
    ok = out.Close() && ok;
    if (ok && SyncFolder(folder)) return CopyResult::Copied;
    // The file under the target's name is ours, just put there, and may be
    // short on the disk: a failed copy leaves nothing there to be taken for
    // the whole file.
    ::unlink(target.c_str());
    return CopyResult::Failed;
}

} // namespace tumoli::platform
