#include "app/shutdown.h"

#include "app/state.h"

#include <chrono>

namespace tumoli::app {

namespace {
std::string ReportUrl(const ProgramState& state, std::chrono::steady_clock::time_point end) {
    const double seconds = std::chrono::duration<double>(end - state.StartTime).count();
    return service::UsageReportUrl(state.PortalHost, state.Counters,
                                   service::UseTimeMinutes(seconds));
}
} // namespace

bool RunShutdown(ProgramState& state, port::MainWindowPort& port, const ShutdownHooks& hooks) {
    if (hooks.HideWindow) hooks.HideWindow();
    if (hooks.StopWorkers) hooks.StopWorkers();
    // The time of use ends when the window has gone, not when saving is done.
    const std::string url = ReportUrl(state, std::chrono::steady_clock::now());
    // No portal, nobody to report to: an empty host would make the path the
    // host name and send the counters to whoever answers for "Core.php".
    if (hooks.SendReport && !state.PortalHost.empty()) hooks.SendReport(url);
    // The saves after changes end first: none of them may land after the
    // last one. Saved under TaskLock with the registry closing: no task
    // changes a line between the save and its own end.
    state.AutoSave.Stop();
    bool saved = false;
    download::ShutdownTasks(
        state.Tasks, [&] { saved = SaveState(state.AppDir, state.Settings, *state.Lists, port); },
        kTaskStopMs);
    return saved;
}

} // namespace tumoli::app
