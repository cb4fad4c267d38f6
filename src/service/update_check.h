#pragma once
// Whether a remote configuration offers a newer program, and how the updater
// is started: our own helper beside the program, never through a shell.

#include "port/remote_config.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumoli::service {

// The running program's version, as the configuration's line 1 names it.
inline constexpr std::string_view kProgramVersion = "1.2.11";

// "版本号  1.2.11": the version caption of the options and about windows.
std::string VersionCaption();

// Line 1 as a version: a leading byte-order mark and blanks around it
// dropped, then digits and dots only (at least one digit). Nothing for any
// other text, such as an error page that slipped through.
std::optional<std::string> VersionOf(std::string_view line);

// The updater is offered when the check is on (two program arguments turn it
// off), the file loaded, line 1 is a version other than ours and line 2 is
// not empty. Any other version counts, not only a higher one. A version
// offered once (`offeredVersion`, kept in Config.ini) is not offered again:
// the updater only tells the user, and telling at every start would nag.
bool ShouldStartUpdater(const port::RemoteConfig& config, bool checkForUpdate,
                        std::string_view offeredVersion = {});

// The version a run offered the user: line 1 as a version once the updater
// runs; nothing otherwise.
std::optional<std::string> VersionOffered(const port::RemoteConfig& config);

inline constexpr const char* kUpdaterProgram = "UpdateApp";
inline constexpr const char* kUpdaterProgramArgument = "Morvane.exe";
// The updater learns which process started it from this variable: the one
// it may ask to end when the user wants to install the new version.
inline constexpr const char* kWaitPidVariable = "KEST_WAIT_PID";

// The updater's arguments: line 2, then the program's name.
std::vector<std::string> UpdaterArguments(const port::RemoteConfig& config);

// Starts `programFolder`/UpdateApp with those arguments, telling it to wait
// for this process. True only when it really runs.
bool StartUpdater(const std::string& programFolder, const port::RemoteConfig& config);

} // namespace tumoli::service
