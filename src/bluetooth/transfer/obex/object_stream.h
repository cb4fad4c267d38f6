#pragma once
// Where the bytes of a pushed object come from: an open file (its size taken
// from the open descriptor, so a rename or replacement after the open cannot
// change what is announced), or any other source a caller supplies.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tumoli::bluetooth {

class ObjectStream {
public:
    virtual ~ObjectStream() = default;
    virtual uint64_t Size() = 0;
    // Back to the first byte.
    virtual void Rewind() = 0;
    // Up to `max` bytes; 0 at the end. Raises on a read error.
    virtual size_t Read(uint8_t* into, size_t max) = 0;
};

class FileObjectStream : public ObjectStream {
public:
    // Raises "File not found." when the file cannot be opened for reading.
    explicit FileObjectStream(const std::string& path);
    ~FileObjectStream() override;
    FileObjectStream(const FileObjectStream&) = delete;
    FileObjectStream& operator=(const FileObjectStream&) = delete;

    uint64_t Size() override;
    void Rewind() override;
    size_t Read(uint8_t* into, size_t max) override;

private:
    int fd_ = -1;
};

} // namespace tumoli::bluetooth
