#pragma once
// The remote configuration file: line 1 the newest version, line 2 the
// updater's argument, then one advertising entry per line. Pure functions on
// the file's bytes (GBK); nothing here fetches or touches a window.

#include "port/remote_config.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumoli::service {

using port::RemoteConfig;

inline constexpr const char* kConfigFolder = "/config/";
inline constexpr const char* kConfigFileName = "pq77config1211.txt";
inline constexpr const char* kFallbackConfigFileName = "mvconfig.txt";

// An advertising entry cut at its fixed byte positions: the kind is byte 1,
// bytes 2..9 are not examined, the value runs from byte 10 up to the first
// "clickurl=" and the link follows it. Without "clickurl=" the value is empty
// and the link is everything from byte 9 on. Views into `line` (GBK bytes).
struct AdEntry {
    char Kind = '\0';
    std::string_view Value;
    std::string_view Link;
};
AdEntry SplitAdEntry(std::string_view line);

// The name a fetched file gets in the Ads folder: the address's text after
// its last "/". Refused (nothing) when it is empty, "." or "..", holds a "\"
// or a control character, or is longer than 255 bytes, so a name from the
// server can never leave the folder or make an unusable file.
std::optional<std::string> AdFileName(std::string_view url);

// The whole file, split into lines as list files are (CR LF, CR or LF; a
// zero byte ends the text). Entries that cannot act (an empty value or link, a bad
// banner digit, a file name refused above, an unknown kind) are left out.
// Files of kinds b, m and n come back with their names but no local path:
// fetching them is the worker's job.
RemoteConfig ParseRemoteConfig(std::string_view bytes);

} // namespace tumoli::service
