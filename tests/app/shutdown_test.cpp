#include "app/shutdown.h"
#include "platform/file_io.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tumoli::app;
using tumoli::platform::FileExists;
using tumoli::records::FileLists;
using tumoli::test::ReadFile;
using tumoli::test::RecordingPort;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;

namespace {

const char* const kSavedFiles[] = {"Config.ini", "BtDevList.btd", "Current.btd", "History.btd",
                                   "Huishou.btd"};

struct Program {
    explicit Program(const std::string& appDir) {
        state.AppDir = appDir;
        state.PortalHost = "portal.example:8860";
        state.Lists = &lists;
    }
    ProgramState state;
    FileLists lists;
    RecordingPort port;
};

} // namespace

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
    EXPECT_NE(ReadFile(dir / "ParaFile/Config.ini").find("DownloadPaths=/dl|\r\n"),
              std::string::npos);
    EXPECT_TRUE(run.port.Calls().empty()); // no control is touched on the way out
}

TEST(Shutdown, SavesWithoutAWindowOrAReport) {
    TempDir dir;
    Program run(dir.Path());
    run.lists.HuishouList = {"gone"};
    EXPECT_TRUE(RunShutdown(run.state, run.port, {}));
    EXPECT_EQ(ReadFile(dir / "ParaFile/Huishou.btd"), "gone\r\n");
}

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
