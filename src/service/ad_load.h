#pragma once
// TAdLoad: one run of the remote configuration on a thread of its own. It
// fetches the configuration file from the portal into ParaFile/mvconfig.txt,
// starts the updater when the file names another version, fetches the
// advertising files into Ads/, and hands the resulting RemoteConfig to the
// GUI thread through the main-window port (RemoteConfigReady). It never
// touches window state or timers: the GUI thread merges the value and enables
// Timer4 or Timer7 (see ad_rotation.h).
//
// Made and destroyed on the GUI thread. Abort() (and the destructor) stop a
// running run: after Abort() returns the port is never called again, so a
// worker still running at shutdown holds no reference to the window.

#include "port/main_window_port.h"
#include "port/remote_config.h"
#include "service/http_get.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tumoli::service {

struct AdLoadSetup {
    std::string PortalHost;    // host[:port]
    std::string AppDir;        // ends with "/"; holds ParaFile/ and Ads/
    std::string ProgramFolder; // where the updater lives
    bool CheckForUpdate = true;
    std::string OfferedVersion; // the version the user was told of before
    long StallSeconds = 60; // the read time-out of each request
    // Starts the updater for a configuration that offers one; true when it
    // runs. StartUpdater(ProgramFolder, ...) when empty.
    std::function<bool(const port::RemoteConfig&)> StartUpdater;
};

// The run itself, on the calling thread: what TAdLoad's thread does before it
// hands the value over. Stops early (returning what it has) once `abort` is
// set; the updater is never started after that. Without a portal host it
// asks nobody and returns a run that did not load.
port::RemoteConfig RunAdLoad(const AdLoadSetup& setup, const std::atomic<bool>& abort);

class TAdLoad {
public:
    // Starts the run at once.
    TAdLoad(AdLoadSetup setup, port::MainWindowPort& port);
    ~TAdLoad();
    TAdLoad(const TAdLoad&) = delete;
    TAdLoad& operator=(const TAdLoad&) = delete;

    void Abort();
    // True once the run has ended (handed over or aborted).
    bool Finished() const { return finished_; }

private:
    void Run();

    AdLoadSetup setup_;
    std::mutex portMutex_;
    port::MainWindowPort* port_; // null once aborted
    std::atomic<bool> abort_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace tumoli::service
