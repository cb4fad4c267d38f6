/*
 * Ties an IniDocument to a path. Load reads the whole file into it, the read and write methods go
 * through the document, and Save writes the serialized text back atomically, so nothing reaches
 * disk until Save. The profile functions each build a fresh IniFile, so every call reads the file
 * again.
 */
#include "platform/ini_file.h"

#include "platform/file_io.h"
#include "platform/number_text.h"

#include <cerrno>

namespace tumoli::platform {

IniFile::IniFile(std::string path, TextEncoding encoding)
    : path_(std::move(path)), doc_(encoding) {}

bool IniFile::Load() {
    const auto bytes = ReadFileBytes(path_);
    if (!bytes) {
        doc_.Parse({});
        // Any read failure leaves an empty document, but only a missing file counts as success, so
        // a later Save can create it.
        return errno == ENOENT;
    }
    doc_.Parse(*bytes);
    return true;
}

bool IniFile::Save() const {
    return WriteFileAtomically(path_, doc_.Serialize());
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    auto v = doc_.Read(section, key);
    return v ? std::move(*v) : std::string(fallback);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                             int32_t fallback) const {
    const auto v = doc_.Read(section, key);
    return v ? StrToIntDef(*v, fallback) : fallback;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    // Any nonzero number is true, so "2" reads as true; text that is no number gives the fallback
    // as 1 or 0.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    doc_.Write(section, key, value);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    doc_.Write(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    doc_.Write(section, key, value ? "1" : "0");
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
    return doc_.DeleteKey(section, key);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view fallback, const std::string& path) {
    IniFile ini(path);
    // A failed Load still leaves an empty document, so an unreadable file gives the fallback.
    ini.Load();
    return ini.ReadString(section, key, fallback);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& path) {
    IniFile ini(path);
    // Saving after a failed Load would replace an unreadable file with one holding only this key,
    // so the write is refused.
    if (!ini.Load()) return false;
    ini.WriteString(section, key, value);
    return ini.Save();
}

} // namespace tumoli::platform
