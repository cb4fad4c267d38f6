#include "service/update_check.h"

#include "platform/process.h"

#include <unistd.h>

namespace tumoli::service {

std::string VersionCaption() {
    return "版本号  " + std::string(kProgramVersion);
}

std::optional<std::string> VersionOf(std::string_view line) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    // Blanks are dropped both before and after the byte-order mark, so " 1.2.12\t" and a mark
    // followed by "1.2.12" both give "1.2.12".
    while (!line.empty() && isBlank(line.front()))
        line.remove_prefix(1);
    if (line.substr(0, bom.size()) == bom) line.remove_prefix(bom.size());
    while (!line.empty() && isBlank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back()))
        line.remove_suffix(1);
    bool digit = false;
    for (char c : line) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.')
            return std::nullopt;
    }
    // A line of dots alone, such as "..", has no digit and is refused.
    if (!digit) return std::nullopt;
    return std::string(line);
}

bool ShouldStartUpdater(const port::RemoteConfig& config, bool checkForUpdate,
                        std::string_view offeredVersion) {
    if (!checkForUpdate || !config.Loaded || config.UpdaterArgument.empty()) return false;
    const auto version = VersionOf(config.VersionLine);
    return version && *version != kProgramVersion && *version != offeredVersion;
}

std::optional<std::string> VersionOffered(const port::RemoteConfig& config) {
    if (!config.UpdaterStarted) return std::nullopt;
    return VersionOf(config.VersionLine);
}

std::vector<std::string> UpdaterArguments(const port::RemoteConfig& config) {
    return {config.UpdaterArgument, kUpdaterProgramArgument};
}

bool StartUpdater(const std::string& programFolder, const port::RemoteConfig& config) {
    // The environment variable carries this process's id, which the updater waits on.
    return platform::StartFromFolder(programFolder, kUpdaterProgram, UpdaterArguments(config),
                                     {{kWaitPidVariable, std::to_string(::getpid())}});
}

} // namespace tumoli::service
