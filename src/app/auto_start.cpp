#include "app/auto_start.h"

#include "app/app_dir.h"
#include "platform/file_io.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// A path as a plain string value (TryExec=): only the backslash escapes.
// Called after ExecArgument accepted the path, so it has no control
// character.
std::string StringValue(const std::string& s) {
    std::string v;
    for (char c : s) {
        if (c == '\\') v += '\\';
        v += c;
    }
    return v;
}

// How the entry written for a build begins. The desktop passes the link as
// one argument; the program wants "1" in front of it, as a click on a
// portal link always gave it.
constexpr std::string_view kLinkEntryStart = "[Desktop Entry]\n"
                                             "Type=Application\n"
                                             "Name=Tumoli手机平台\n"
                                             "Exec=sh -c 'exec \"$0\" \"1$1\"' ";

bool WriteIfChanged(const std::string& path, const std::string& text) {
    if (const auto old = platform::ReadFileBytes(path); old && *old == text) return true;
    platform::ForceDirectories(platform::ExtractFileDir(path));
    return platform::WriteFileAtomically(path, text);
}

} // namespace

std::string SessionCommand(const std::string& programPath) {
    const std::string_view libDir = "/lib/tumoli/";
    const size_t at = programPath.rfind(libDir);
    if (at == std::string::npos || programPath.find('/', at + libDir.size()) != std::string::npos)
        return programPath;
    const std::string command =
        programPath.substr(0, at) + "/bin/" + programPath.substr(at + libDir.size());
    char* commandFile = ::realpath(command.c_str(), nullptr);
    char* programFile = ::realpath(programPath.c_str(), nullptr);
    const bool same = commandFile && programFile && std::strcmp(commandFile, programFile) == 0;
    std::free(commandFile);
    std::free(programFile);
    return same ? command : programPath;
}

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
    const std::string command = SessionCommand(programPath);
    const auto exec = ExecArgument(command);
    // TryExec: once the program is removed the session skips the entry
    // instead of failing to start it at every login.
    const bool entry = exec && WriteIfChanged(autostartDir + "/" + kAutostartFile,
                                              "[Desktop Entry]\n"
                                              "Type=Application\n"
                                              "Name=Tumoli\n"
                                              "TryExec=" +
                                                  StringValue(command) +
                                                  "\n"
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
    const std::string path = applicationsDir + "/tumoli.desktop";
    if (IsInstalledFolder(platform::ExtractFileDir(programPath))) {
        const auto old = platform::ReadFileBytes(path);
        if (!old || old->rfind(kLinkEntryStart, 0) != 0) return true;
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    }
    const auto exec = ExecArgument(programPath);
    return exec && WriteIfChanged(path, std::string(kLinkEntryStart) + *exec +
                                            " %u\n"
                                            "MimeType=x-scheme-handler/kestdown;\n"
                                            "NoDisplay=false\n"
                                            "Categories=Network;\n");
}

} // namespace tumoli::app
