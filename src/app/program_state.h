#pragma once
// The process-wide state of one run that the main window owns: the program
// folder, the portal, the settings, the lists, the usage counters with the
// start time, and the command link waiting for its timer. Plain data with
// no Qt, so start-up and shutdown run in tests without a window. Touched on
// the GUI thread only, except the lists, which go under TaskLock.

#include "app/settings.h"
#include "records/file_lists.h"
#include "service/usage_report.h"

#include <chrono>
#include <string>

namespace tumoli::app {

struct ProgramState {
    std::string AppDir;
    std::string PortalHost; // host[:port] of the portal
    app::Settings Settings; // qualified: the member takes the name
    records::FileLists* Lists = nullptr;
    // Counted for one run and reported at shutdown, never saved.
    service::UsageCounters Counters;
    // Set again at the end of the main window's start-up.
    std::chrono::steady_clock::time_point StartTime = std::chrono::steady_clock::now();
    bool CheckForUpdate = true; // false when started with exactly two arguments
    std::string PendingLink;    // the last command link received, for Timer2
};

} // namespace tumoli::app
