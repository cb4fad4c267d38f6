#pragma once
// Small named values kept with a file itself (user extended attributes):
// they go where the file goes and vanish with it. A file system without
// them (FAT on a card) simply keeps none: Set fails and Get finds nothing.

#include <optional>
#include <string>

namespace tumoli::platform {

// `name` without the "user." namespace, which is added.
bool SetFileAttribute(const std::string& path, const std::string& name, const std::string& value);
std::optional<std::string> GetFileAttribute(const std::string& path, const std::string& name);
// Nothing happens when there is no such value.
void RemoveFileAttribute(const std::string& path, const std::string& name);

} // namespace tumoli::platform
