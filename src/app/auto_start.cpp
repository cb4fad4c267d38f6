#include "app/auto_start.h"

#include "platform/file_io.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace tumoli::app {
namespace {

std::string Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/tmp";
}

// One argument of an Exec line. The value is read twice: first as a string
// of the desktop entry (where "\\" stands for a backslash), then as a quoted
// argument (where a backslash escapes '"', '`', '$' and itself). So a
// backslash in the path is written as four, a quote as backslash backslash
// quote, and "%" as "%%" since a lone "%" starts a field code. A path with a
// control character cannot be written on one line: nothing then.
std::optional<std::string> ExecArgument(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        if (c == '"' || c == '`' || c == '$') q += "\\\\";
        if (c == '\\') q += "\\\\\\";
        if (c == '%') q += '%';
        q += c;
    }
    return q + "\"";
}

bool WriteIfChanged(const std::string& path, const std::string& text) {
    if (const auto old = platform::ReadFileBytes(path); old && *old == text) return true;
    platform::ForceDirectories(platform::ExtractFileDir(path));
    return platform::WriteFileAtomically(path, text);
}

} // namespace

std::string AutostartDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    return (xdg && *xdg == '/' ? std::string(xdg) : Home() + "/.config") + "/autostart";
}

std::string ApplicationsDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    return (xdg && *xdg == '/' ? std::string(xdg) : Home() + "/.local/share") + "/applications";
}

bool RegisterAutoStart(platform::Registry& registry, const std::string& appDir,
                       const std::string& autostartDir, const std::string& programPath) {
    // The value is rewritten only when it says something else.
    const std::string data = appDir + "keststart.exe";
    const bool value =
        registry.ReadString(platform::Hive::LocalMachine, kRunKey, "Tumoli") == data ||
        registry.WriteString(platform::Hive::LocalMachine, kRunKey, "Tumoli", data);
    const auto exec = ExecArgument(programPath);
    const bool entry = exec && WriteIfChanged(autostartDir + "/" + kAutostartFile,
                                              "[Desktop Entry]\n"
                                              "Type=Application\n"
                                              "Name=Tumoli\n"
                                              "Exec=" +
                                                  *exec +
                                                  "\n"
                                                  "X-GNOME-Autostart-enabled=true\n");
    return value && entry;
}

bool UnregisterAutoStart(platform::Registry& registry, const std::string& autostartDir) {
    const bool value = !registry.ReadString(platform::Hive::LocalMachine, kRunKey, "Tumoli") ||
                       registry.DeleteValue(platform::Hive::LocalMachine, kRunKey, "Tumoli");
    const std::string entry = autostartDir + "/" + kAutostartFile;
    return value && (::unlink(entry.c_str()) == 0 || errno == ENOENT);
}

bool InstallLinkHandler(const std::string& applicationsDir, const std::string& programPath) {
    // The desktop passes the link as one argument; the program wants "1" in
    // front of it, as a click on a portal link always gave it.
    const auto exec = ExecArgument(programPath);
    return exec && WriteIfChanged(applicationsDir + "/tumoli.desktop",
                                  "[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Tumoli手机平台\n"
                                  "Exec=sh -c 'exec \"$0\" \"1$1\"' " +
                                      *exec +
                                      " %u\n"
                                      "MimeType=x-scheme-handler/kestdown;\n"
                                      "NoDisplay=false\n"
                                      "Categories=Network;\n");
}

} // namespace tumoli::app
