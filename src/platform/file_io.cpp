/*
 * Reads and writes whole files with POSIX calls, and creates and tests folders.
 * WriteFileAtomically writes a temporary sibling, syncs and closes it, renames it over the target
 * and then syncs the folder through SyncFolderOf. Any failure removes the temporary file and
 * leaves errno set. ForceDirectories splits paths at the last "/" through ExtractFileDir, and
 * SyncFolderOf does the same split itself.
 */
#include "platform/file_io.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tumoli::platform {

std::optional<std::string> ReadFileBytes(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            errno = EISDIR;
            return std::nullopt;
        }
        // The size only reserves room: reading goes on until read returns 0, so a file reporting
        // size 0 or growing meanwhile is still read to its end.
        if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            // A read interrupted by a signal is retried; any other error's errno is saved, because
            // close may change it.
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            errno = e;
            return std::nullopt;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

namespace {

// The rename lives in the folder's entries: until they reach the disk, a
// power cut can bring back the old file, or none. A file system that cannot
// sync a folder still has the new file in place, so that is no failure.
void SyncFolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

} // namespace

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) {
            errno = EACCES;
            return false;
        }
        // An existing file's permission bits, setuid, setgid and sticky included, carry over to
        // the replacement; a new file gets 0644.
        mode = st.st_mode & 07777;
    }
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    // mkstemp creates the file with mode 0600, so fchmod sets the wanted mode before any bytes are
    // written.
    bool ok = ::fchmod(fd, mode) == 0;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // The errno of a failed write or fsync is kept here, before close can overwrite it.
    const int e = errno;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) {
        SyncFolderOf(path);
        return true;
    }
    ::unlink(tmp.c_str());
    // A saved errno of 0 is reported as EIO, so a failure never leaves errno at 0.
    errno = e ? e : EIO;
    return false;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
    std::string dir = path;
    // Trailing slashes are dropped but a lone "/" is kept, so "a/b//" is handled as "a/b".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir.empty()) return false;
    if (DirectoryExists(dir)) return true;
    const std::string parent = ExtractFileDir(dir);
    // Parents are made first by recursion; e.g. "a/b/c" creates "a", then "a/b", then "a/b/c". The
    // parent != dir test stops the recursion at "/".
    if (!parent.empty() && parent != dir && !ForceDirectories(parent)) return false;
    // If mkdir fails because another process made the folder meanwhile, the final check still
    // finds it and reports success.
    return ::mkdir(dir.c_str(), 0755) == 0 || DirectoryExists(dir);
}

std::string ExtractFileDir(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // A file directly under the root gives "/", not an empty string.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace tumoli::platform
