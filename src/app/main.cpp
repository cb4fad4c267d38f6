// The start-up core in a console: prepares the working folders, loads the
// saved state, runs the message loop until SIGINT or SIGTERM, and saves the
// state again, as the main window will.

#include "app/app_dir.h"
#include "app/console_port.h"
#include "app/settings.h"
#include "app/state.h"
#include "platform/message_loop.h"
#include "platform/registry.h"
#include "records/file_lists.h"

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace tumoli;

namespace {

std::string ProgramPath(const char* argv0) {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(argv0);
}

} // namespace

int main(int, char** argv) {
    // Signals are taken by one thread that asks the loop to end, so the state
    // is saved when the session logs out.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    const std::string appDir = app::ResolveAppDir(ProgramPath(argv[0]));
    app::PrepareFolders(appDir);

    app::Settings settings;
    records::FileLists& lists = records::ProcessLists();
    app::ConsolePort port(std::cout);
    const auto report = app::LoadState(appDir, settings, lists, port, [&] {
        platform::Registry(platform::Registry::DefaultPath())
            .WriteString(platform::Hive::LocalMachine,
                         "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Tumoli",
                         appDir + "keststart.exe");
    });
    port.SetDownloadFolders(app::SplitDownloadPaths(settings.DownloadPaths));
    for (const auto& aside : report.SetAside)
        std::cout << "unreadable list file kept as " << aside << '\n';
    std::cout << "Tumoli 1.2.11 in " << appDir << ": " << lists.CurrentList.size() << " to send, "
              << lists.HistoryList.size() << " sent, " << lists.HuishouList.size() << " recycled, "
              << lists.BtDevList.size() << " phones. Ctrl+C ends and saves." << std::endl;

    platform::MessageLoop& loop = platform::MessageLoop::Current();
    std::thread([&loop, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        loop.Quit();
    }).detach();
    loop.Run();

    const bool saved = app::SaveState(appDir, settings, lists, port);
    std::cout << (saved ? "state saved" : "state could not be saved completely") << std::endl;
    return saved ? 0 : 1;
}
