#include "shell/start_up.h"

#include "app/app_dir.h"
#include "app/auto_start.h"
#include "app/command_line.h"
#include "app/state.h"
#include "platform/code_page.h"
#include "records/file_lists.h"
#include "shell/qt_main_window_port.h"
#include "shell/secondary_windows.h"

#include <cstdlib>

namespace tumoli::shell {

std::string PortalHostFromEnvironment() {
    const char* portal = std::getenv("KEST_PORTAL");
    return portal && *portal ? portal : "127.0.0.1:8860";
}

std::unique_ptr<Program> StartProgram(const std::string& appDir,
                                      const std::vector<std::string>& args,
                                      const std::string& programPath,
                                      std::unique_ptr<platform::InstanceServer> instance) {
    auto p = std::make_unique<Program>();
    p->State.AppDir = appDir;
    p->State.ProgramFolder = programPath.substr(0, programPath.rfind('/') + 1);
    p->State.PortalHost = PortalHostFromEnvironment();
    p->State.Lists = &records::ProcessLists();
    // The main window's creation, step by step in the system's order.
    app::PrepareFolders(appDir);
    // Every view shares one profile, kept in the program folder.
    p->Browser = std::make_unique<BrowserProfile>(QString::fromStdString(appDir + "Browser"));
    p->Form = std::make_unique<TKestForm>(p->State, *p->Browser);
    TKestForm& form = *p->Form;
    form.StartScanWorker();
    p->Loaded = app::LoadState(appDir, p->State.Settings, *p->State.Lists, form.Port(), [&] {
        platform::Registry registry(platform::Registry::DefaultPath());
        app::RegisterAutoStart(registry, appDir, app::AutostartDir(), programPath);
    });
    form.OpenFirstTab();
    const app::CommandLine cl = app::ParseCommandLine(args);
    p->State.CheckForUpdate = cl.CheckForUpdate;
    if (cl.Link) form.ReceiveLink(*cl.Link);
    form.StartRemoteConfiguration();
    form.MarkStartTime();
    form.PressStartPages();
    form.StartDriveProbe();
    form.OpenSidePage();

    // Then the secondary windows, once each, in their order.
    p->SecondaryWindows = CreateSecondaryWindows(form, *p->Browser, programPath);

    p->Driver = std::make_unique<LoopDriver>(&form);
    p->Instance = std::move(instance);
    if (p->Instance && p->Instance->Listening()) {
        auto* notifier = new QSocketNotifier(p->Instance->Fd(), QSocketNotifier::Read, &form);
        platform::InstanceServer* server = p->Instance.get();
        QObject::connect(notifier, &QSocketNotifier::activated, &form, [server, &form] {
            server->AcceptOne([&form](const std::string& text) {
                // The hand-over is GBK text, as the system wrote it. Timer2
                // brings the window back from the tray.
                form.HandOver(platform::GbkToUtf8(text));
            });
        });
    }
    return p;
}

} // namespace tumoli::shell
