// Time from process start to the first painted main window, and a full
// rebuild of the to-send view with 10,000 rows. Figures for the record.

#include "records/file_info.h"
#include "records/file_lists.h"
#include "records/locks.h"
#include "shell/browser_profile.h"
#include "shell/file_lists_pane.h"
#include "shell/start_up.h"

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

using namespace tumoli;

namespace {

// Seconds since this process started, from the kernel's record of it.
double SecondsSinceProcessStart() {
    std::ifstream stat("/proc/self/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    // The name in parentheses can itself hold spaces or ')', so parsing starts after the last ')',
    // and the +2 skips ") " so the first field read is field 3, the state.
    std::istringstream rest(content.substr(content.rfind(')') + 2));
    std::string field;
    unsigned long long start = 0;
    // Fields are counted from 3; field 22 is the start time in clock ticks after boot. For
    // example, 250,000 ticks at 100 per second is 2,500 s, and an uptime of 2,500.8 s gives 0.8 s.
    for (int i = 3; i <= 22 && rest >> field; ++i)
        if (i == 22) start = std::stoull(field);
    std::ifstream uptimeFile("/proc/uptime");
    double uptime = 0;
    uptimeFile >> uptime;
    return uptime - static_cast<double>(start) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds this process (all its threads) has used so far: on a busy
// machine a steadier figure than the wall time.
double CpuSeconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    // User and system time are added field by field; the microsecond sum may pass a million, which
    // the division into seconds absorbs.
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Event filter that notes the wall and CPU time of the first paint of the object it watches; both
// stay -1 until then.
struct FirstPaint : QObject {
    std::function<double()> since;
    double at = -1;
    double cpu = -1;
    bool eventFilter(QObject*, QEvent* e) override {
        // The at < 0 test makes only the first paint count, so later repaints don't move the
        // figure.
        if (e->type() == QEvent::Paint && at < 0) {
            at = since();
            cpu = CpuSeconds();
        }
        // Returning false lets the paint go on to the window, so watching doesn't change what is
        // shown.
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    // Where the time before the first paint goes: loading the libraries
    // (before main), Qt's start, the program's start, then showing.
    const double atMain = SecondsSinceProcessStart();
    // Later times are this steady clock's elapsed time added to atMain, so they share the
    // process-start scale without reading /proc again.
    const auto mainClock = std::chrono::steady_clock::now();
    const auto sinceMain = [&] {
        return atMain +
               std::chrono::duration<double>(std::chrono::steady_clock::now() - mainClock).count();
    };
    // Overwrite flag 0: a value already set in the environment is kept and only the defaults are
    // filled in.
    if (!std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    ::setenv("KEST_PORTAL", "127.0.0.1:9", 0);
    char tmpl[] = "/tmp/tumoli-gui-bench-XXXXXX";
    // The program's folder and its config home live in a new temporary directory, so the run
    // starts without earlier settings and is removed at the end.
    const std::string appDir = std::string(::mkdtemp(tmpl)) + "/";
    ::setenv("XDG_CONFIG_HOME", (appDir + "config").c_str(), 1);
    shell::RegisterBrowserSchemes();
    QApplication app(argc, argv);
    const double atApplication = sinceMain();
    auto program = shell::StartProgram(appDir, {}, "/opt/tumoli/tumoli", nullptr);
    const double atProgram = sinceMain();
    program->Form->SendReport = [](const std::string&) { return 1; };
    FirstPaint paint;
    paint.since = sinceMain;
    program->Form->installEventFilter(&paint);
    program->Form->show();
    QElapsedTimer wait;
    wait.start();
    // Events are pumped in 5 ms slices until the first paint or 20 s; with no paint, at and cpu
    // stay -1 and the figures printed below come out negative.
    while (paint.at < 0 && wait.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("process start to first painted main window: %.0f ms (%s), %.0f ms of CPU\n",
                paint.at * 1000, std::getenv("DISPLAY") ? "X display" : "offscreen",
                paint.cpu * 1000);
    // The four parts add up to the time of the first paint, since each is the difference of
    // consecutive marks on the same scale.
    std::printf("before the first paint: libraries %.0f ms, Qt's start %.0f ms, the program's "
                "start %.0f ms, "
                "showing and painting %.0f ms\n",
                atMain * 1000, (atApplication - atMain) * 1000, (atProgram - atApplication) * 1000,
                (paint.at - atProgram) * 1000);

    records::TextList lines;
    for (int i = 0; i < 10000; ++i) {
        records::TFileInfo r;
        // State cycles through 0 to 4, and every third file (index 0, 3, 6, ...) is a .jar, the
        // rest .mp3.
        r.State = i % 5;
        r.Title = "手机铃声 " + std::to_string(i);
        r.FileName = "ring" + std::to_string(i) + (i % 3 ? ".mp3" : ".jar");
        r.LocalPath = "/home/u/downloads/" + r.FileName;
        r.SizeText = records::SizeTextOfBytes(i * 997);
        r.CreateTime = "2026-12-13 08:05:09";
        r.Checked = true;
        lines.push_back(records::FormatFileLine(r));
    }
    {
        // The shared to-send list is replaced while TaskLock is held.
        std::lock_guard task(records::TaskLock());
        records::ProcessLists().CurrentList = lines;
    }
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        // processEvents after the rebuild counts the work it queued; the best of 5 rounds is kept.
        program->Form->Lists().RefreshView(port::FileView::Current);
        QApplication::processEvents();
        best = std::min(
            best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                      .count());
    }
    std::printf("full rebuild of the to-send view, 10,000 rows: %.1f ms (best of 5)\n", best);
    program->Form->Shutdown();
    std::system(("rm -rf '" + appDir + "'").c_str());
    return 0;
}
