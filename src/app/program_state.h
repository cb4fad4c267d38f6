#pragma once
// The process-wide state of one run that the main window owns: the program
// folder, the portal, the settings, the lists, the usage counters with the
// start time, the command links and pages waiting for their timers, and the
// running download tasks. No Qt, so start-up and shutdown run in tests
// without a window. Touched on the GUI thread only, except the lists, which
// go under TaskLock, and the queues and the registry, which guard themselves.

#include "app/pending_links.h"
#include "app/settings.h"
#include "download/tasks/task_registry.h"
#include "records/file_lists.h"
#include "records/list_autosave.h"
#include "service/usage_report.h"

#include <chrono>
#include <string>

namespace tumoli::app {

struct ProgramState {
    std::string AppDir;
    std::string ProgramFolder; // where the program file and its helpers are; ends with "/"
    std::string PortalHost; // host[:port] of the portal
    app::Settings Settings; // qualified: the member takes the name
    records::FileLists* Lists = nullptr;
    // Counted for one run and reported at shutdown, never saved.
    service::UsageCounters Counters;
    // Set again at the end of the main window's start-up.
    std::chrono::steady_clock::time_point StartTime = std::chrono::steady_clock::now();
    bool CheckForUpdate = true;     // false when started with exactly two arguments
    app::PendingLinks PendingLinks; // command links received, for Timer2
    app::PendingTabs PendingTabs;   // pages link probes found, for Timer10
    download::TaskRegistry Tasks;   // this run's download tasks
    // Writes the lists shortly after they change; stopped before the
    // shutdown writes them all.
    records::ListAutoSave AutoSave;
};

} // namespace tumoli::app
