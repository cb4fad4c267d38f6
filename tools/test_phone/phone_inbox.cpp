/*
 * Turns wire names into file names that stay in the inbox folder, and writes each object to a part
 * file that Finish renames to the final name; destroying an unfinished object deletes the part
 * file.
 */
#include "phone_inbox.h"

#include <cstdio>

namespace tumoli::phone {

std::string SafeObjectName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes below 0x20 and 0x7F are dropped, and UTF-8 bytes are kept: "a/b\n" becomes "a_b".
        if (c == '/' || c == '\\')
            out.push_back('_');
        else if (u >= 0x20 && u != 0x7F)
            out.push_back(c);
    }
    if (out.empty() || out == "." || out == "..") return "unnamed";
    return out;
}

InboxObject::InboxObject(const std::string& folder, const std::string& name)
    : name_(SafeObjectName(name)) {
    part_ = folder + "/." + name_ + ".part";
    final_ = folder + "/" + name_;
    // If fopen fails, file_ stays null, so Write and Finish return false.
    file_ = std::fopen(part_.c_str(), "wb");
}

InboxObject::~InboxObject() {
    if (file_) {
        std::fclose(file_);
        std::remove(part_.c_str());
    }
}

bool InboxObject::Write(const uint8_t* data, size_t size) {
    // Counted even when the write fails.
    received_ += size;
    return file_ && std::fwrite(data, 1, size, file_) == size;
}

bool InboxObject::Finish() {
    if (!file_) return false;
    const bool ok = std::fclose(file_) == 0;
    // Clearing file_ keeps the destructor from deleting the part file, even if the rename below
    // fails.
    file_ = nullptr;
    return ok && std::rename(part_.c_str(), final_.c_str()) == 0;
}

} // namespace tumoli::phone
