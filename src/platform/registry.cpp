/*
 * Keeps registry-shaped keys and values in one INI file. Each key becomes a section named by its
 * hive and its path with empty parts dropped. Each value becomes an entry whose name starts with
 * "@", and a marker entry records that the key exists. Every public call takes the mutex and loads
 * the whole file afresh; changes save it before returning, so only the path is kept between calls.
 */
#include "platform/registry.h"

#include "platform/file_io.h"
#include "platform/ini_file.h"

#include <cstdio>
#include <cstdlib>

namespace tumoli::platform {
namespace {

const char* HiveName(Hive hive) {
    switch (hive) {
    case Hive::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case Hive::CurrentUser:
        return "HKEY_CURRENT_USER";
    case Hive::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    }
    // Reached only for a value outside the three enumerators, giving a section name that starts
    // with the backslash.
    return "";
}

// "HIVE\a\b" with empty path parts removed, so "\Software\X\" and
// "Software\X" are the same key.
std::string Section(Hive hive, std::string_view key) {
    std::string s = HiveName(hive);
    size_t pos = 0;
    // Looping while pos <= size lets a trailing "\" reach its empty last part. For example,
    // "\Software\X\" under CurrentUser yields the parts "", "Software", "X" and "", and the
    // section "HKEY_CURRENT_USER\Software\X". An empty key gives the hive name alone.
    while (pos <= key.size()) {
        const auto bs = key.find('\\', pos);
        const auto part =
            key.substr(pos, bs == std::string_view::npos ? key.size() - pos : bs - pos);
        if (!part.empty()) {
            s += '\\';
            s += part;
        }
        if (bs == std::string_view::npos) break;
        pos = bs + 1;
    }
    return s;
}

// Every value's INI key starts with "@", so this one cannot meet a value.
constexpr const char* kKeyMarker = "exists";

// Value names may be empty (the key's default value) and may hold "=".
std::string ValueKey(std::string_view name) {
    std::string k = "@";
    for (char c : name) {
        // Only "=" and "%" are escaped, as %3D and %25. A name holding "=" thus stays one INI key,
        // and a literal "%3D" in a name (written "%253D") stays distinct from an escaped "=". The
        // empty name gives "@" alone.
        if (c == '=' || c == '%') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
            k += buf;
        } else {
            k += c;
        }
    }
    return k;
}

// Strings are kept in quotes with escapes so blanks at either end and line
// breaks survive the INI form.
std::string QuoteString(std::string_view v) {
    std::string q = "\"";
    for (char c : v) {
        switch (c) {
        case '\\':
            q += "\\\\";
            break;
        case '"':
            q += "\\\"";
            break;
        case '\r':
            q += "\\r";
            break;
        case '\n':
            q += "\\n";
            break;
        case '\0':
            q += "\\0";
            break;
        default:
            q += c;
        }
    }
    return q + "\"";
}

std::optional<std::string> UnquoteString(std::string_view raw) {
    // Anything not wrapped in quotes, such as a stored dword, is no string and gives nothing, so
    // ReadString on a dword value is empty.
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') return std::nullopt;
    std::string v;
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\' && i + 2 < raw.size()) {
            c = raw[++i];
            c = c == 'r' ? '\r' : c == 'n' ? '\n' : c == '0' ? '\0' : c;
        }
        v += c;
    }
    return v;
}

} // namespace

Registry::Registry(std::string filePath) : path_(std::move(filePath)) {}

std::string Registry::DefaultPath() {
    std::string base;
    // XDG_CONFIG_HOME counts only when it is an absolute path. Otherwise HOME, or "/tmp" when HOME
    // is unset or empty, gets "/.config" added.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    return base + "/tumoli/registry.ini";
}

bool Registry::KeyExists(Hive hive, std::string_view key) const {
    std::lock_guard lock(mutex_);
    IniFile ini(path_, TextEncoding::Utf8);
    ini.Load();
    // Any non-empty marker counts; a section without one reads as absent.
    return ini.ReadString(Section(hive, key), kKeyMarker, "").size() > 0;
}

bool Registry::CreateKey(Hive hive, std::string_view key) {
    if (KeyExists(hive, key)) return true;
    // An empty raw value writes only the marker. KeyExists and WriteRaw each take the mutex in
    // turn, so the check and the write are two separate steps.
    return WriteRaw(hive, key, {}, {});
}

std::optional<std::string> Registry::ReadRaw(Hive hive, std::string_view key,
                                             std::string_view name) const {
    std::lock_guard lock(mutex_);
    IniFile ini(path_, TextEncoding::Utf8);
    ini.Load();
    const std::string raw = ini.ReadString(Section(hive, key), ValueKey(name), "");
    // A missing entry and an empty one look alike. WriteRaw never stores an empty value, and what
    // the writers store always holds quotes or the "dword:" prefix.
    if (raw.empty()) return std::nullopt;
    return raw;
}

bool Registry::WriteRaw(Hive hive, std::string_view key, std::string_view name,
                        std::string_view raw) {
    std::lock_guard lock(mutex_);
    // The folder is made first so that the file can be saved into it; the result of making it is
    // not checked here.
    ForceDirectories(ExtractFileDir(path_));
    IniFile ini(path_, TextEncoding::Utf8);
    // When Load fails, the call ends with false and nothing is saved.
    if (!ini.Load()) return false;
    const std::string section = Section(hive, key);
    // Marks the key as existing even while it holds no value.
    ini.WriteString(section, kKeyMarker, "1");
    // The marker is written on every change, so writing a value also creates its key.
    if (!raw.empty()) ini.WriteString(section, ValueKey(name), raw);
    return ini.Save();
}

std::optional<std::string> Registry::ReadString(Hive hive, std::string_view key,
                                                std::string_view name) const {
    const auto raw = ReadRaw(hive, key, name);
    return raw ? UnquoteString(*raw) : std::nullopt;
}

bool Registry::WriteString(Hive hive, std::string_view key, std::string_view name,
                           std::string_view value) {
    return WriteRaw(hive, key, name, QuoteString(value));
}

std::optional<uint32_t> Registry::ReadDword(Hive hive, std::string_view key,
                                            std::string_view name) const {
    const auto raw = ReadRaw(hive, key, name);
    // Only "dword:" followed by exactly eight characters is taken, the form WriteDword produces.
    if (!raw || raw->rfind("dword:", 0) != 0 || raw->size() != 14) return std::nullopt;
    char* end = nullptr;
    const unsigned long v = std::strtoul(raw->c_str() + 6, &end, 16);
    // strtoul stops at the first character that is not hexadecimal; anything left over refuses the
    // value.
    if (*end != '\0') return std::nullopt;
    return static_cast<uint32_t>(v);
}

bool Registry::WriteDword(Hive hive, std::string_view key, std::string_view name, uint32_t value) {
    char buf[16];
    // Always "dword:" plus eight lower-case hex digits, 14 characters: 42 gives "dword:0000002a".
    std::snprintf(buf, sizeof buf, "dword:%08x", value);
    return WriteRaw(hive, key, name, buf);
}

bool Registry::DeleteValue(Hive hive, std::string_view key, std::string_view name) {
    std::lock_guard lock(mutex_);
    IniFile ini(path_, TextEncoding::Utf8);
    if (!ini.Load()) return false;
    // When DeleteKey reports false, nothing is saved. The key's marker is never removed here, so
    // the key still exists with no values.
    if (!ini.DeleteKey(Section(hive, key), ValueKey(name))) return false;
    return ini.Save();
}

} // namespace tumoli::platform
