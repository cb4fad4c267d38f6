#pragma once
// The program folder every working folder hangs from, and those folders.

#include <array>
#include <string>
#include <string_view>

namespace tumoli::app {

// KEST_APPDIR when set; else the folder of the program file when it is
// writable and not an installed one (a portable copy); else
// $XDG_DATA_HOME/tumoli/ (by default ~/.local/share/tumoli/). Always ends
// with "/".
std::string ResolveAppDir(const std::string& programPath);

// A folder under /usr holds an installed program: nothing is ever written
// there, whoever runs it (root could).
bool IsInstalledFolder(const std::string& folder);

// The working folders directly under AppDir, in the order they are made.
inline constexpr std::array<std::string_view, 5> kWorkingFolders = {
    "Ads/", "downloads/", "TmpFile/", "ParaFile/", "gameIcons/"};

// Makes each working folder that does not exist yet (one level each);
// failures are left for the later users of the folder to meet.
void PrepareFolders(const std::string& appDir);

} // namespace tumoli::app
