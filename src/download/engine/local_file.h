#pragma once
// The local file a download writes into.

#include <cstdint>
#include <string>
#include <string_view>

namespace tumoli::download {

class LocalFile {
public:
    LocalFile() = default;
    ~LocalFile() { Close(); }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    // seekToStart: the file (created when missing) is extended with zero
    // bytes up to startPos when shorter, and writing starts at startPos.
    // Otherwise writing appends to the file as it is (created empty when
    // missing). Missing folders are made first. False when it cannot be opened.
    bool Open(const std::string& path, bool seekToStart, int64_t startPos);
    // Writes all bytes at the file pointer. A short write is retried once
    // after reopening the file and moving to `position`; false when that
    // fails too.
    bool Write(std::string_view bytes, int64_t position);
    // Moves `length` bytes waiting in a pipe to the file pointer (splice(2)),
    // as Write does: a failure reads the rest out of the pipe and hands it to
    // Write, with its retry. False as Write; the pipe is empty either way
    // unless reading it failed too.
    bool WriteFromPipe(int pipeRead, size_t length, int64_t position);
    // A regular file or the null device that has not refused a splice:
    // the kernel moves bytes into it from a pipe.
    bool Spliceable() const { return fd_ >= 0 && spliceable_; }
    // Empties the file and starts writing at 0 again.
    bool Restart();
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

private:
    bool WriteAll(std::string_view bytes);
    std::string path_;
    int fd_ = -1;
    bool spliceable_ = false;
};

// Size of the file at the path, 0 when it does not exist.
int64_t LocalFileSize(const std::string& path);

} // namespace tumoli::download
