// A whole download task, from a handed-over link to a record ready to send:
// the link goes through the pending-link queue and Timer2's handling (with
// its HEAD probe), the task thread names the file, keeps its record and
// runs the engine, and the program ends when the record reached state 1.
//
//   task_fetch URL FOLDER                one link
//   task_fetch --parallel N URL FOLDER   N links handed over at once; "%d" in
//                                        URL becomes the index (one address
//                                        twice would ask about the duplicate)
//
// Prints the wall time and the peak resident memory in KiB (VmHWM: this
// program alone, unlike the rusage of a child forked from a large parent);
// failures (a message box, a task that failed, no end within the limit) end
// the run at once with status 1.

#include "app/link_handler.h"
#include "app/pending_links.h"
#include "download/tasks/task_registry.h"
#include "parallel_args.h"
#include "platform/waitable_event.h"
#include "port/quiet_main_window_port.h"
#include "records/file_info.h"
#include "records/locks.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

using namespace tumoli;

namespace {

// A main window that only counts finished downloads (Timer13).
class BenchPort : public port::QuietMainWindowPort {
public:
    explicit BenchPort(int expected) : expected_(expected) {}
    // A task that fails updates its row: the run ends at once instead of
    // waiting for a record that never gets ready. Called under TaskLock.
    void UpdateCurrentRow(int index, std::string_view) override {
        const auto& lines = records::ProcessLists().CurrentList;
        records::TFileInfo r;
        if (index < 0 || static_cast<size_t>(index) >= lines.size() ||
            records::ParseFileLine(lines[static_cast<size_t>(index)], r) !=
                records::LineParse::Ok ||
            r.State != records::fsDownloadFailed)
            return;
        std::fprintf(stderr, "failed: %s\n", r.DownUrl.c_str());
        failed = true;
        allDone.Set();
    }
    void EnableTimer(port::WindowTimer timer, bool enabled) override {
        if (timer == port::WindowTimer::RefreshToSendView && enabled && ++done_ == expected_)
            allDone.Set();
    }
    port::BoxAnswer MessageBox(std::string_view text, std::string_view, port::BoxButtons) override {
        std::fprintf(stderr, "message: %.*s\n", static_cast<int>(text.size()), text.data());
        failed = true;
        allDone.Set();
        return port::BoxAnswer::No;
    }

    platform::WaitableEvent allDone{true};
    std::atomic<bool> failed{false};

private:
    const int expected_;
    std::atomic<int> done_{0};
};

class NoWindows : public app::LinkUi {
public:
    void RestoreWindow() override {}
    void HidePopupBrowser() override {}
    void OpenDownloadDialog(const app::DownloadFields&) override {}
    void OpenTextDialog(const std::string&) override {}
    void ShowInfoPage(const std::string&) override {}
};

long PeakRssKib() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(f);
    return kib;
}

} // namespace

int main(int argc, char** argv) {
    const auto args = ParseParallelArgs(argc, argv);
    if (!args) {
        std::fprintf(stderr, "usage: task_fetch [--parallel N] URL FOLDER\n");
        return 2;
    }
    const int parallel = args->Parallel;
    const std::string &url = args->Address, &folder = args->Target;
    const auto start = std::chrono::steady_clock::now();

    BenchPort port(parallel);
    download::TaskRegistry tasks;
    download::TaskEnvironment env;
    env.Port = &port;
    env.Lists = &records::ProcessLists();
    env.Tasks = &tasks;
    env.AppDir = folder + "/";
    NoWindows ui;
    app::LinkHandling handling;
    handling.Env = &env;
    handling.Settings.DefaultDownFlag = true;
    handling.DefaultDownPath = folder;
    handling.Ui = &ui;

    app::PendingLinks pending;
    for (int i = 0; i < parallel; ++i)
        pending.Push({"1kestdown:bdown&durl=" + WithIndex(url, i) + "&iurl=&name=bench&iico=", ""});
    while (auto link = pending.Pop())
        app::HandlePendingLink(*link, handling);

    const bool finished = port.allDone.Wait(600000);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    download::ShutdownTasks(tasks, {}, 2000);
    std::printf("%.3f %ld\n", s, PeakRssKib());
    return finished && !port.failed ? 0 : 1;
}
