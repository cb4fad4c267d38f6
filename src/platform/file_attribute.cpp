#include "platform/file_attribute.h"

#include <sys/types.h>
#include <sys/xattr.h>

namespace tumoli::platform {

namespace {
// More is never written here: a larger value is someone else's.
constexpr size_t kMaxValue = 4096;
} // namespace

bool SetFileAttribute(const std::string& path, const std::string& name, const std::string& value) {
    if (value.size() > kMaxValue) return false;
    return ::setxattr(path.c_str(), ("user." + name).c_str(), value.data(), value.size(), 0) == 0;
}

std::optional<std::string> GetFileAttribute(const std::string& path, const std::string& name) {
    std::string value(kMaxValue, '\0');
    const ssize_t n =
        ::getxattr(path.c_str(), ("user." + name).c_str(), value.data(), value.size());
    if (n < 0) return std::nullopt;
    value.resize(static_cast<size_t>(n));
    return value;
}

void RemoveFileAttribute(const std::string& path, const std::string& name) {
    // Missing already, or a file system without attributes: nothing to remove.
    (void)::removexattr(path.c_str(), ("user." + name).c_str());
}

} // namespace tumoli::platform
