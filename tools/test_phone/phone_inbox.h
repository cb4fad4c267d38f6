#pragma once
// Where a phone keeps what it receives: one folder, each object under its
// own name once it is complete. A name from the wire never leaves the folder:
// separators become "_", control characters go, "." and ".." and the empty
// name become "unnamed". While an object arrives it is written to a hidden
// ".NAME.part" file, so the inbox never shows half an object.

#include <cstdint>
#include <cstdio>
#include <string>

namespace tumoli::phone {

// The file name an object name (UTF-8) is kept under.
std::string SafeObjectName(const std::string& name);

class InboxObject {
public:
    InboxObject(const std::string& folder, const std::string& name);
    ~InboxObject(); // an unfinished object is deleted
    InboxObject(const InboxObject&) = delete;
    InboxObject& operator=(const InboxObject&) = delete;

    bool Write(const uint8_t* data, size_t size);
    // Renames the part file to the object's name.
    bool Finish();
    uint64_t Received() const { return received_; }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    std::string part_;
    std::string final_;
    FILE* file_ = nullptr;
    uint64_t received_ = 0;
};

} // namespace tumoli::phone
