/*
 * Reads an object's bytes through one read-only POSIX descriptor held from construction to
 * destruction. Size asks that descriptor on each call, and Read retries reads cut short by a
 * signal.
 */
#include "bluetooth/transfer/obex/object_stream.h"

#include "bluetooth/stack/bf_types.h"
#include "bluetooth/transfer/link/client_errors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tumoli::bluetooth {

FileObjectStream::FileObjectStream(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A directory, FIFO or device that opened fine is closed again and reported the same way as a
    // missing file.
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) throw BFError("File not found.");
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

FileObjectStream::~FileObjectStream() {
    if (fd_ >= 0) ::close(fd_);
}

uint64_t FileObjectStream::Size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) RaiseErrno(errno);
    return static_cast<uint64_t>(st.st_size);
}

void FileObjectStream::Rewind() {
    if (::lseek(fd_, 0, SEEK_SET) < 0) RaiseErrno(errno);
}

size_t FileObjectStream::Read(uint8_t* into, size_t max) {
    for (;;) {
        const ssize_t n = ::read(fd_, into, max);
        // Returns 0 at end of file; any error other than EINTR raises.
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) RaiseErrno(errno);
    }
}

} // namespace tumoli::bluetooth
