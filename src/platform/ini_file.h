#pragma once
// An INI file on disk with the profile-function rules: read once, changed in
// memory, saved atomically in one go.

#include "platform/ini_document.h"

#include <cstdint>
#include <string>

namespace tumoli::platform {

class IniFile {
public:
    IniFile(std::string path, TextEncoding encoding = TextEncoding::Gbk);

    // False when the file exists but could not be read; a missing file is an
    // empty document.
    bool Load();
    bool Save() const;

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    // Decimal, "0x"/"0X" or "$" hexadecimal; anything else gives the fallback.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    bool DeleteKey(std::string_view section, std::string_view key);

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    IniDocument doc_;
};

// Single-key calls with the semantics of the Windows profile functions. Each
// write reads the file, changes the one line and saves the file atomically.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view fallback, const std::string& path);
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path);

} // namespace tumoli::platform
