#include "service/ad_load.h"

#include "platform/file_io.h"
#include "service/remote_config_file.h"
#include "service/update_check.h"

namespace tumoli::service {
namespace {

// HEAD, then GET into the Ads folder; false when either fails.
bool FetchAdFile(const std::string& url, const std::string& path, const FetchLimits& limits) {
    return FetchHead(url, limits) && FetchToFile(url, path, limits);
}

// Fetches each file of the list and keeps the entries whose file is there;
// `always` false keeps a file already in the folder without asking again.
void FetchFiles(std::vector<port::FlashBanner>& list, const std::string& adsDir, bool always,
                const FetchLimits& limits, const std::atomic<bool>& abort) {
    std::vector<port::FlashBanner> kept;
    for (auto& entry : list) {
        if (abort) break;
        const std::string path = adsDir + entry.FileName;
        if ((!always && platform::FileExists(path)) || FetchAdFile(entry.Url, path, limits)) {
            entry.File = path;
            kept.push_back(std::move(entry));
        }
    }
    list = std::move(kept);
}

} // namespace

port::RemoteConfig RunAdLoad(const AdLoadSetup& setup, const std::atomic<bool>& abort) {
    // "http:///config/..." would ask a host named "config"; and the copy
    // the last run saved is kept.
    if (setup.PortalHost.empty()) return {};
    FetchLimits limits;
    limits.StallSeconds = setup.StallSeconds;
    limits.ConnectSeconds = setup.StallSeconds;
    limits.Abort = &abort;

    const std::string paraDir = setup.AppDir + "ParaFile/";
    const std::string saved = paraDir + kFallbackConfigFileName;
    platform::ForceDirectories(paraDir);
    const std::string base = "http://" + setup.PortalHost + kConfigFolder;
    limits.MaxBytes = kConfigMaxBytes;
    if (!FetchToFile(base + kConfigFileName, saved, limits) && !abort &&
        !FetchToFile(base + kFallbackConfigFileName, saved, limits) && !abort) {
        // Nothing came: the saved copy says so too, as an empty file.
        platform::WriteFileAtomically(saved, "");
    }
    if (abort) return {};
    const auto bytes = platform::ReadFileBytes(saved);
    port::RemoteConfig config = ParseRemoteConfig(bytes ? *bytes : std::string());

    if (ShouldStartUpdater(config, setup.CheckForUpdate, setup.OfferedVersion) && !abort) {
        config.UpdaterStarted = setup.StartUpdater ? setup.StartUpdater(config)
                                                   : StartUpdater(setup.ProgramFolder, config);
    }

    const std::string adsDir = setup.AppDir + "Ads/";
    if (!config.AdFiles.empty() || !config.MainBanners.empty() || !config.NewTaskBanners.empty())
        platform::ForceDirectories(adsDir);
    limits.MaxBytes = kAdFileMaxBytes;
    FetchFiles(config.AdFiles, adsDir, true, limits, abort);
    FetchFiles(config.MainBanners, adsDir, false, limits, abort);
    FetchFiles(config.NewTaskBanners, adsDir, true, limits, abort);
    return config;
}

TAdLoad::TAdLoad(AdLoadSetup setup, port::MainWindowPort& port)
    : setup_(std::move(setup)), port_(&port) {
    thread_ = std::thread([this] { Run(); });
}

TAdLoad::~TAdLoad() {
    Abort();
    // Every request checks the flag at least once a second, so this is short.
    if (thread_.joinable()) thread_.join();
}

void TAdLoad::Abort() {
    abort_ = true;
    std::lock_guard lock(portMutex_);
    port_ = nullptr;
}

void TAdLoad::Run() {
    port::RemoteConfig config = RunAdLoad(setup_, abort_);
    {
        std::lock_guard lock(portMutex_);
        if (port_ && !abort_) port_->RemoteConfigReady(std::move(config));
    }
    finished_ = true;
}

} // namespace tumoli::service
