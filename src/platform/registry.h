#pragma once
// A small persisted key store in the shape of the system registry: hives,
// backslash-separated key paths matched without regard to letter case, and
// named string or 32-bit values. Every change is saved atomically at once.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tumoli::platform {

enum class Hive { LocalMachine, CurrentUser, ClassesRoot };

class Registry {
public:
    explicit Registry(std::string filePath);

    // $XDG_CONFIG_HOME/tumoli/registry.ini (by default ~/.config/tumoli/).
    static std::string DefaultPath();

    bool KeyExists(Hive hive, std::string_view key) const;
    bool CreateKey(Hive hive, std::string_view key);
    std::optional<std::string> ReadString(Hive hive, std::string_view key,
                                          std::string_view name) const;
    bool WriteString(Hive hive, std::string_view key, std::string_view name,
                     std::string_view value);
    std::optional<uint32_t> ReadDword(Hive hive, std::string_view key, std::string_view name) const;
    bool WriteDword(Hive hive, std::string_view key, std::string_view name, uint32_t value);
    bool DeleteValue(Hive hive, std::string_view key, std::string_view name);

private:
    std::optional<std::string> ReadRaw(Hive hive, std::string_view key,
                                       std::string_view name) const;
    bool WriteRaw(Hive hive, std::string_view key, std::string_view name, std::string_view raw);

    std::string path_;
    mutable std::mutex mutex_;
};

} // namespace tumoli::platform
