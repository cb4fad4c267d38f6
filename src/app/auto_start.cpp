#include "app/auto_start.h"

#include "platform/file_io.h"

#include <cstdlib>

namespace tumoli::app {
namespace {

std::string Home() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/tmp";
}

// Quotes a path for the Exec line of a desktop entry.
std::string Quoted(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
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
    const bool value = registry.WriteString(platform::Hive::LocalMachine, kRunKey, "Tumoli",
                                            appDir + "keststart.exe");
    const bool entry =
        WriteIfChanged(autostartDir + "/tumoli.desktop", "[Desktop Entry]\n"
                                                         "Type=Application\n"
                                                         "Name=Tumoli\n"
                                                         "Exec=" +
                                                             Quoted(programPath) +
                                                             "\n"
                                                             "X-GNOME-Autostart-enabled=true\n");
    return value && entry;
}

bool InstallLinkHandler(const std::string& applicationsDir, const std::string& programPath) {
    // The desktop passes the link as one argument; the program wants "1" in
    // front of it, as a click on a portal link always gave it.
    return WriteIfChanged(applicationsDir + "/tumoli.desktop",
                          "[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tumoli手机平台\n"
                          "Exec=sh -c 'exec \"$0\" \"1$1\"' " +
                              Quoted(programPath) +
                              " %u\n"
                              "MimeType=x-scheme-handler/kestdown;\n"
                              "NoDisplay=false\n"
                              "Categories=Network;\n");
}

} // namespace tumoli::app
