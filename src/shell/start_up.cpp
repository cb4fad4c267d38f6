#include "shell/start_up.h"

#include "app/app_dir.h"
#include "app/auto_start.h"
#include "app/command_line.h"
#include "app/portal_host.h"
#include "app/state.h"
#include "platform/code_page.h"
#include "platform/dynamic_library.h"
#include "platform/loopback_probe.h"
#include "records/file_lists.h"
#include "shell/qt_main_window_port.h"
#include "shell/secondary_windows.h"

#include <cstdlib>

namespace tumoli::shell {

namespace {

// The stacks in the "stacks/" folder beside the program file (installed
// with it; AppDir may be a data folder elsewhere), or in KEST_STACK_PATH.
std::unique_ptr<bluetooth::BluetoothLayer> MakeBluetoothLayer(Program& p) {
    bluetooth::BluetoothLayer::Setup setup;
    setup.StackFolders = platform::StackSearchPath(p.State.ProgramFolder);
    setup.DefaultAgent = p.State.Settings.DefaultAgent;
    setup.Registry = p.Registry.get();
    setup.DevPINCode = p.State.Settings.DevPINCode;
    setup.Lists = p.State.Lists;
    setup.Port = &p.Form->Port();
    service::UsageCounters& c = p.State.Counters;
    return std::make_unique<bluetooth::BluetoothLayer>(
        std::move(setup),
        bluetooth::SendCounters{c.BtSuccessCount, c.BtFailCount, c.BtTimeoutCount});
}

} // namespace

std::string ChoosePortal(const std::string& setting) {
    return app::ChoosePortalHost(std::getenv("KEST_PORTAL"), setting, [] {
        return platform::LoopbackPortAnswers(app::kDemoPortalPort, std::chrono::milliseconds(500));
    });
}

std::unique_ptr<Program> StartProgram(const std::string& appDir,
                                      const std::vector<std::string>& args,
                                      const std::string& programPath,
                                      std::unique_ptr<platform::InstanceServer> instance) {
    auto p = std::make_unique<Program>();
    p->State.AppDir = appDir;
    p->State.ProgramFolder = programPath.substr(0, programPath.rfind('/') + 1);
    // The tabs are made with the main window, before the other settings are read.
    p->State.PortalHost =
        ChoosePortal(app::PortalHostInConfig(appDir + "ParaFile/" + app::kConfigFile));
    p->State.Lists = &records::ProcessLists();
    // The main window's creation, step by step in the system's order.
    app::PrepareFolders(appDir);
    // Every view shares one profile, kept in the program folder.
    p->Browser = std::make_unique<BrowserProfile>(QString::fromStdString(appDir + "Browser"));
    p->Form = std::make_unique<TKestForm>(p->State, *p->Browser);
    TKestForm& form = *p->Form;
    p->Loaded = app::LoadState(appDir, p->State.Settings, *p->State.Lists, form.Port(), [&] {
        platform::Registry registry(platform::Registry::DefaultPath());
        app::RegisterAutoStart(registry, appDir, app::AutostartDir(), programPath);
    });
    // From here on every change of a list reaches its file within a second.
    p->State.AutoSave.Start(appDir + "ParaFile/", *p->State.Lists);
    // The scan worker after the settings: its first pass marks the locked
    // phone and the layer answers pairing with the configured PIN.
    p->Registry = std::make_unique<platform::Registry>(platform::Registry::DefaultPath());
    p->Bluetooth = MakeBluetoothLayer(*p);
    form.StartScanWorker(p->Bluetooth.get());
    form.OpenFirstTab();
    const app::CommandLine cl = app::ParseCommandLine(args);
    p->State.CheckForUpdate = cl.CheckForUpdate;
    if (cl.Link) form.ReceiveLink(*cl.Link);
    // Without a portal there is no configuration to fetch (until one is set).
    if (!p->State.PortalHost.empty()) form.StartRemoteConfiguration();
    form.MarkStartTime();
    form.PressStartPages();
    form.StartDriveProbe();
    form.OpenSidePage();

    // Then the secondary windows, once each, in their order.
    p->SecondaryWindows = CreateSecondaryWindows(form, *p->Browser, programPath);
    // The options window's Bluetooth page describes the radios; the last
    // address it shows goes with the usage report.
    p->SecondaryWindows.Setup->DescribeRadios = [layer = p->Bluetooth.get(), &state = p->State] {
        return layer->DescribeRadios(state.Counters.LocalRadioAddress);
    };
    p->SecondaryWindows.Setup->PortalChanged = [&form, &state = p->State] {
        if (const std::string host = ChoosePortal(state.Settings.PortalHost);
            host != state.PortalHost)
            form.UsePortal(host);
    };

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
