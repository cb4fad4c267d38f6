#include "download/engine/local_file.h"

#include "platform/file_io.h"

#include <cerrno>
#include <fcntl.h> // splice
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tumoli::download {

bool LocalFile::Open(const std::string& path, bool seekToStart, int64_t startPos) {
    Close();
    path_ = path;
    if (const std::string dir = platform::ExtractFileDir(path); !dir.empty())
        platform::ForceDirectories(dir); // a failure shows when the file cannot be opened
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        Close();
        return false;
    }
    // The null device takes spliced bytes as cheaply as it takes written
    // ones: a body fetched only to be dropped never needs copying out.
    spliceable_ = S_ISREG(st.st_mode) || (S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3));
    if (seekToStart) {
        if (startPos < 0) startPos = 0;
        if (st.st_size < startPos && ::ftruncate(fd_, startPos) != 0) {
            Close();
            return false;
        }
    }
    // Writing anywhere but where the download stands would corrupt the file;
    // a stream such as a pipe has no place to stand on.
    if (::lseek(fd_, seekToStart ? startPos : 0, seekToStart ? SEEK_SET : SEEK_END) < 0 &&
        errno != ESPIPE) {
        Close();
        return false;
    }
    return true;
}

bool LocalFile::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool LocalFile::Write(std::string_view bytes, int64_t position) {
    if (fd_ < 0) return false;
    if (WriteAll(bytes)) return true;
    Close();
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    if (position >= 0 && ::lseek(fd_, position, SEEK_SET) < 0 && errno != ESPIPE) return false;
    return WriteAll(bytes);
}

bool LocalFile::WriteFromPipe(int pipeRead, size_t length, int64_t position) {
    if (fd_ < 0) return false;
    size_t moved = 0;
    while (moved < length) {
        const ssize_t n = ::splice(pipeRead, nullptr, fd_, nullptr, length - moved, SPLICE_F_MOVE);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        moved += static_cast<size_t>(n);
    }
    if (moved == length) return true;
    // What is left goes the ordinary way, so a failing splice fails exactly
    // as a failing write would, after the same retry; and a file that
    // refused once is written the ordinary way from now on.
    spliceable_ = false;
    std::string rest(length - moved, '\0');
    for (size_t got = 0; got < rest.size();) {
        const ssize_t n = ::read(pipeRead, rest.data() + got, rest.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return Write(rest, position >= 0 ? position + static_cast<int64_t>(moved) : position);
}

bool LocalFile::Restart() {
    if (fd_ < 0) return false;
    return ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

void LocalFile::Close() {
    // The bytes went to the kernel with each write; a failing close leaves
    // nothing to retry, and the descriptor is gone either way.
    if (fd_ >= 0) (void)::close(fd_);
    fd_ = -1;
    spliceable_ = false;
}

int64_t LocalFileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_size);
}

} // namespace tumoli::download
