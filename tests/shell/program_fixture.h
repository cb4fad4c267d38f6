#pragma once
// A whole program for the GUI tests of the remote configuration and the
// secondary windows: its own program folder (where a test puts fake helper
// programs), AppDir and user folders, its portal where the test says, and
// everything it would show the user or hand to the desktop recorded
// instead: message boxes, usage reports, links for the browser.

#include "gui_pump.h"
#include "shell/start_up.h"
#include "support/temp_dir.h"

#include <QPoint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace tumoli::gui_test {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program with `args` on the portal at `portalHost` (a port
    // nothing listens on when empty), named by KEST_PORTAL; without
    // `portalVariable` that is not set. The remote configuration's value
    // arrives through the event loop, so timers may be shortened right after.
    shell::Program& Start(const std::vector<std::string>& args = {},
                          const std::string& portalHost = {}, bool portalVariable = true);
    shell::TKestForm& Form() { return *program_->Form; }
    shell::SecondaryWindowSet& Windows() { return program_->SecondaryWindows; }
    std::string ProgramFile() const { return bin_ / "tumoli"; }
    // Start() on the portal at `portalHost`, Timer9's 5 s made 100 ms, and
    // then pumped until the first remote configuration run has armed Timer4
    // or Timer7.
    bool StartAndReceiveFrom(const std::string& portalHost,
                             const std::vector<std::string>& args = {});
    // A fake updater in the program folder that writes its arguments, then
    // the process it is to wait for, one a line, to UpdaterArgs().
    void InstallFakeUpdater();
    std::string UpdaterArgs() const { return bin_ / "updater-args"; }
    // A script in the program folder, executable.
    void WriteProgram(const std::string& name, const std::string& script);
    // Waits until the file a fake helper writes is there.
    bool WaitForFile(const std::string& path, int timeoutMs = 10000);

    // A left click at `at` (the middle when not given), as the mouse makes it.
    static void Click(QWidget* w, QPoint at = {-1, -1});

    test::TempDir app_, home_, bin_;
    std::unique_ptr<shell::Program> program_;
    std::vector<std::string> boxes_;
    std::vector<std::string> reports_;
    std::vector<std::string> opened_; // links given to the desktop's browser
};

} // namespace tumoli::gui_test
