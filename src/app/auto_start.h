#pragma once
// Starting with the desktop session, and handing kestdown: links to the
// program: the registry value the options keep, an XDG autostart entry, and
// a desktop entry that registers the program for the link scheme.

#include "platform/registry.h"

#include <string>

namespace tumoli::app {

inline constexpr const char* kRunKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The entry's name in the user's autostart folder (never the system-wide one).
inline constexpr const char* kAutostartFile = "tumoli.desktop";

// The value "Tumoli" = AppDir + "keststart.exe" under the Run key (written
// only when it differs), and `autostartDir`/tumoli.desktop starting
// SessionCommand(programPath), written atomically. False when either could
// not be written.
bool RegisterAutoStart(platform::Registry& registry, const std::string& appDir,
                       const std::string& autostartDir, const std::string& programPath);

// Deletes the value and removes the entry; true when neither is left.
bool UnregisterAutoStart(platform::Registry& registry, const std::string& autostartDir);

// `applicationsDir`/tumoli.desktop: starts the program with "1" + the link for
// every kestdown: link the desktop hands over. Written only when it changed.
// An installed program (IsInstalledFolder) has the package's entry for
// that: an entry this function wrote for a build earlier would hide it and
// is removed instead; any other file of that name is left alone.
bool InstallLinkHandler(const std::string& applicationsDir, const std::string& programPath);

// What starts the program: for one installed as PREFIX/lib/tumoli/NAME,
// the command PREFIX/bin/NAME when that leads to the same file (it stays
// right when an upgrade moves the program file); else the program file.
std::string SessionCommand(const std::string& programPath);

// ~/.config/autostart and ~/.local/share/applications (XDG variables first).
std::string AutostartDir();
std::string ApplicationsDir();

} // namespace tumoli::app
