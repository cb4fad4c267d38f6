/*
 * Tests drive RunShutdown over a ProgramState. It hides the window, sends a feedback report to the
 * portal, then saves Config.ini and the four .btd lists under ParaFile, and it returns whether
 * saving worked. ShutdownHooks supplies the hide and report actions, and an empty hook set skips
 * both. The DownloadPaths saved come from the port's folders, and no control is touched.
 */
#include "app/shutdown.h"
#include "download/tasks/thread_load.h"
#include "platform/file_io.h"
#include "records/locks.h"
#include "support/pump.h"
#include "support/recording_port.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>

using namespace tumoli::app;
using tumoli::platform::FileExists;
using tumoli::records::FileLists;
using tumoli::test::ReadFile;
using tumoli::test::RecordingPort;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;

namespace {

// The files ParaFile holds after a save; they are counted both at report time and afterwards.
const char* const kSavedFiles[] = {"Config.ini", "BtDevList.btd", "Current.btd", "History.btd",
                                   "Huishou.btd"};

// Bundles what RunShutdown needs: a state with a fixed portal host, pointing at its own lists, and
// a RecordingPort.
struct Program {
    explicit Program(const std::string& appDir) {
        state.AppDir = appDir;
        state.PortalHost = "portal.example:8860";
        // state.Lists points into this same object, so a copy of a Program would still point at
        // the original's lists.
        state.Lists = &lists;
    }
    ProgramState state;
    FileLists lists;
    RecordingPort port;
};

} // namespace

// The report URL carries the USB and Bluetooth counters, the timeouts, and a usetime of 2 for a
// start 100 seconds back; bthaddr and the two resave fields are empty here.
TEST(Shutdown, HidesThenReportsThenSavesEverything) {
    TempDir dir;
    Program run(dir.Path());
    run.lists.CurrentList = {"keep"};
    run.lists.HistoryList = {"sent"};
    run.state.Counters.BtSuccessCount = 1;
    run.state.Counters.BtFailCount = 2;
    run.state.StartTime = std::chrono::steady_clock::now() - std::chrono::seconds(100);
    run.port.folders = {"/dl"};
    std::vector<std::string> steps;
    int filesAtReport = -1;
    ShutdownHooks hooks;
    hooks.HideWindow = [&] { steps.push_back("hide"); };
    hooks.SendReport = [&](const std::string& url) {
        steps.push_back(url);
        // Counting the saved files while the report runs shows the order: the report comes before
        // any file is written.
        filesAtReport = 0;
        for (const char* f : kSavedFiles)
            filesAtReport += FileExists(dir / "ParaFile/" + f);
        return 1;
    };

    EXPECT_TRUE(RunShutdown(run.state, run.port, hooks));
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "hide", "http://portal.example:8860/Core.php?control=KestDown&action="
                                 "feedback&usbsucc=0&usbfail=0&bthsucc=1&bthfail=2&bthtout=0"
                                 "&usetime=2&bthaddr=&resave1=&resave2="}));
    EXPECT_EQ(filesAtReport, 0); // nothing is written before the report is done
    for (const char* f : kSavedFiles)
        EXPECT_TRUE(FileExists(dir / "ParaFile/" + f)) << f;
    EXPECT_EQ(ReadFile(dir / "ParaFile/Current.btd"), "keep\r\n");
    EXPECT_EQ(ReadFile(dir / "ParaFile/History.btd"), "sent\r\n");
    // The folder list saved comes from the port's folders at shutdown.
    EXPECT_NE(ReadFile(dir / "ParaFile/Config.ini").find("DownloadPaths=/dl|\r\n"),
              std::string::npos);
    EXPECT_TRUE(run.port.Calls().empty()); // no control is touched on the way out
}

TEST(Shutdown, SavesWithoutAWindowOrAReport) {
    TempDir dir;
    Program run(dir.Path());
    run.lists.HuishouList = {"gone"};
    // Empty hooks: nothing is hidden or reported, and saving still runs and succeeds.
    EXPECT_TRUE(RunShutdown(run.state, run.port, {}));
    EXPECT_EQ(ReadFile(dir / "ParaFile/Huishou.btd"), "gone\r\n");
}

// Without a portal there is nobody to report to: "http:///Core.php?..." would
// make the host name "Core.php" and send the counters there. Saving goes on.
TEST(Shutdown, WithoutAPortalNoReportIsSentAndEverythingIsSaved) {
    TempDir dir;
    Program run(dir.Path());
    run.state.PortalHost.clear();
    run.lists.CurrentList = {"keep"};
    std::vector<std::string> reports;
    ShutdownHooks hooks;
    hooks.SendReport = [&](const std::string& url) {
        reports.push_back(url);
        return 1;
    };
    EXPECT_TRUE(RunShutdown(run.state, run.port, hooks));
    EXPECT_EQ(reports, std::vector<std::string>{});
    EXPECT_EQ(ReadFile(dir / "ParaFile/Current.btd"), "keep\r\n");
}

// A regular file where the app folder should be makes ParaFile impossible to create. RunShutdown
// returns false, but the report was still sent exactly once.
TEST(Shutdown, AFolderThatCannotBeWrittenStillGetsTheReportAndSaysSo) {
    TempDir dir;
    WriteFile(dir / "blocked", "a file where the program folder should be");
    Program run(dir / "blocked/");
    int reports = 0;
    ShutdownHooks hooks;
    hooks.SendReport = [&](const std::string&) { return ++reports; };
    EXPECT_FALSE(RunShutdown(run.state, run.port, hooks));
    EXPECT_EQ(reports, 1);
}

// A download still running at shutdown: its line is saved as it stood, then
// the task is stopped and joined, and it changes the list no more.
TEST(Shutdown, SavesUnderTaskLockThenStopsTheRunningTasks) {
    using tumoli::test::ScriptedConnection;
    // The server sends a head that promises 100000 bytes, then only 10, and holds the connection
    // open, so the download task is still running at shutdown.
    tumoli::test::ScriptedServer stalled([](ScriptedConnection& c, int) {
        c.ReadHead();
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n0123456789");
        c.WaitForPeerClose(20000); // the rest never comes
    });
    TempDir dir;
    Program run(dir.Path());
    tumoli::download::TaskEnvironment env;
    env.Port = &run.port;
    env.Lists = &run.lists;
    env.Tasks = &run.state.Tasks;
    env.AppDir = dir.Path();
    tumoli::download::TaskOrder order;
    order.URL = stalled.Url("/a.mp3");
    order.Folder = dir / "downloads/";
    ASSERT_TRUE(tumoli::download::TThreadLoad::Start(env, order));
    // Reads the list under TaskLock, the lock that guards the lists while tasks run.
    const auto current = [&] {
        std::lock_guard lock(tumoli::records::TaskLock());
        return run.lists.CurrentList;
    };
    const auto progressShown = [&] {
        for (const auto& call : run.port.Calls())
            if (call == "UpdateCurrentRow(0,0%)") return true;
        return false;
    };
    // Waits until row 0 shows 0%, so the task's line is in the current list before shutdown
    // starts.
    ASSERT_TRUE(tumoli::test::PumpUntil(progressShown));
    const auto line = current().at(0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(RunShutdown(run.state, run.port, {}));
    // Shutdown must stop the stalled task well before the server's 20-second hold ends.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(run.state.Tasks.Running(), 0u);
    EXPECT_EQ(ReadFile(dir / "ParaFile/Current.btd"), line + "\r\n");
    // After shutdown the list in memory still matches what was saved, so the stopped task changed
    // nothing.
    EXPECT_EQ(current(), std::vector<std::string>{line});
}
