// A second start of the real program hands its argument to the running
// window over the per-user channel and ends.

#include "gui_pump.h"
#include "platform/instance_channel.h"
#include "records/file_lists.h"
#include "second_start.h"
#include "shell/start_up.h"
#include "shell/tray_menu.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QProcess>
#include <gtest/gtest.h>
#include <poll.h>

using namespace tumoli;
using namespace tumoli::shell;
using tumoli::gui_test::PumpUntil;
using tumoli::gui_test::SecondStart;
using tumoli::test::TempDir;

namespace {

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", (run_ / "").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        records::ProcessLists() = records::FileLists();
        auto server =
            std::make_unique<platform::InstanceServer>(platform::InstanceSocketPath("TKestForm"));
        ASSERT_TRUE(server->Listening());
        program_ = StartProgram(app_.Path(), {}, "/opt/tumoli/tumoli", std::move(server));
        program_->Form->SendReport = [](const std::string&) { return 1; };
        program_->Form->Tray().OverrideAvailable(true);
    }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    // True when no second start waits on the channel to be taken.
    bool ChannelIdle() const {
        pollfd p{program_->Instance->Fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    TempDir app_, home_, run_;
    std::unique_ptr<Program> program_;
};

} // namespace

TEST_F(SingleInstance, OneArgumentReachesTheRunningWindowEvenInTheTray) {
    program_->Form->MinimizeToTray();
    // An unknown command only brings the window back, 100 ms later.
    EXPECT_EQ(SecondStart({"1kestdown:bnone青花瓷"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return !program_->Form->InTray(); }, 2000));
    EXPECT_FALSE(program_->Form->InTray());
    EXPECT_TRUE(program_->Form->isVisible());
}

TEST_F(SingleInstance, NoneOrTwoArgumentsChangeNothing) {
    program_->Form->MinimizeToTray();
    EXPECT_EQ(SecondStart({}), 0);
    EXPECT_EQ(SecondStart({"a", "b"}), 0);
    // Whatever reached the channel has been taken by now.
    EXPECT_TRUE(PumpUntil([&] { return ChannelIdle(); }, 2000));
    EXPECT_TRUE(program_->State.PendingLinks.Empty());
    EXPECT_TRUE(program_->Form->InTray());
}
