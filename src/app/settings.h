#pragma once
// The user's settings: held in variables named after their keys in
// "Config.ini", read once at start-up and written once at shutdown.

#include "port/main_window_port.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tumoli::app {

using port::MainWindowPort;

// Initial values are those used when Config.ini does not exist at all.
struct Settings {
    bool AutoUpdate = false;
    // The newer version the user was last told of: offered once, not at
    // every start.
    std::string OfferedVersion;
    std::string PortalHost; // host[:port] of the portal; empty: none set
    bool Devlock = false;
    std::string DevlockAddress;
    bool AutoScan = false;
    int32_t AutoScanSec = 0; // minutes, despite the name
    std::string DevPINCode;
    // The program's PIN agent may become the system's default one (BlueZ),
    // answering pairings started elsewhere on this computer too.
    bool DefaultAgent = false;
    std::string DefaultDownPath;
    std::string DownloadPaths;
    bool DefaultDownFlag = true;
    bool DefaultTextType = false;
    bool AutoStart = true; // start with the session
    int32_t SkinType = 0;  // written only
};

// Every "|"-terminated segment is a folder; text after the last "|" is ignored.
std::vector<std::string> SplitDownloadPaths(std::string_view value);
std::string JoinDownloadPaths(const std::vector<std::string>& folders);

// Reads the keys in file order (SkinType is never read). A file that cannot
// be read leaves every variable as it was. False then.
bool LoadSettings(const std::string& path, Settings& settings);

// Puts the values read into effect: the phone lock controls, the default
// download folder fallback and the automatic-scan timer.
void ApplySettings(Settings& settings, const std::string& appDir, MainWindowPort& port);

// Programs and starts Timer1 for AutoScanSec minutes. A period the timer
// cannot take (none, or past 32 bits of milliseconds) turns auto scan off
// with 30 minutes: false then.
bool StartAutoScanTimer(Settings& settings, MainWindowPort& port);

// Writes every key in its order, the folder history from the given list.
// Keys and sections the program does not know survive. Either the whole new
// file is in place afterwards or the old one is untouched (false then).
bool SaveSettings(const std::string& path, const Settings& settings,
                  const std::vector<std::string>& downloadFolders);

} // namespace tumoli::app
