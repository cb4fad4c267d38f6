#pragma once
// Start-up of the program in its order: working folders, the main window
// with its saved state, the secondary windows, the command line and the
// hand-over channel.

#include "app/program_state.h"
#include "app/state.h"
#include "bluetooth/workers/bluetooth_layer.h"
#include "platform/instance_channel.h"
#include "shell/browser_profile.h"
#include "shell/loop_driver.h"
#include "shell/main_window.h"
#include "shell/secondary_windows.h"

#include <QSocketNotifier>
#include <memory>
#include <string>
#include <vector>

namespace tumoli::shell {

// The portal host: KEST_PORTAL, else the setting, else the demo portal
// when it runs on this computer, else none.
std::string ChoosePortal(const std::string& setting);

// Destroyed in reverse: the windows go before the main window, and every
// web view before the browser profile they share; the Bluetooth layer
// (whose workers talk to the main window) goes before the main window.
struct Program {
    app::ProgramState State;
    std::unique_ptr<BrowserProfile> Browser;
    std::unique_ptr<TKestForm> Form;
    std::unique_ptr<platform::Registry> Registry; // the Bluetooth agent switch
    std::unique_ptr<bluetooth::BluetoothLayer> Bluetooth;
    SecondaryWindowSet SecondaryWindows;
    std::unique_ptr<LoopDriver> Driver;
    std::unique_ptr<platform::InstanceServer> Instance;
    app::LoadReport Loaded;
};

// `instance` is the listening hand-over channel (may be null in tests).
std::unique_ptr<Program> StartProgram(const std::string& appDir,
                                      const std::vector<std::string>& args,
                                      const std::string& programPath,
                                      std::unique_ptr<platform::InstanceServer> instance);

} // namespace tumoli::shell
