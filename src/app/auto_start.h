#pragma once
// Starting with the desktop session, and handing kestdown: links to the
// program: the registry value the options keep, an XDG autostart entry, and
// a desktop entry that registers the program for the link scheme.

#include "platform/registry.h"

#include <string>

namespace tumoli::app {

inline constexpr const char* kRunKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The value "Tumoli" = AppDir + "keststart.exe" under the Run key, and
// `autostartDir`/tumoli.desktop starting `programPath`.
bool RegisterAutoStart(platform::Registry& registry, const std::string& appDir,
                       const std::string& autostartDir, const std::string& programPath);

// `applicationsDir`/tumoli.desktop: starts the program with "1" + the link for
// every kestdown: link the desktop hands over. Written only when it changed.
bool InstallLinkHandler(const std::string& applicationsDir, const std::string& programPath);

// ~/.config/autostart and ~/.local/share/applications (XDG variables first).
std::string AutostartDir();
std::string ApplicationsDir();

} // namespace tumoli::app
