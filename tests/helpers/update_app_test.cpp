#include "helpers/update_app/update_notice.h"
#include "platform/file_io.h"
#include "support/child_process.h"
#include "support/pump.h"
#include "support/temp_dir.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace tumoli::helpers;
using namespace tumoli::test;
using tumoli::platform::FileExists;

extern char** environ;

TEST(UpdateNotice, ThePackageManagerUpdatesWhatItInstalled) {
    EXPECT_TRUE(IsPackageManaged("/usr/bin"));
    EXPECT_TRUE(IsPackageManaged("/usr/lib/tumoli/"));
    EXPECT_FALSE(IsPackageManaged("/usr/local/bin"));
    EXPECT_FALSE(IsPackageManaged("/opt/tumoli"));
    EXPECT_FALSE(IsPackageManaged("/home/u/tumoli"));
    EXPECT_FALSE(IsPackageManaged("/usrx/bin"));
}

TEST(UpdateNotice, TheBrowserIsOfferedOnlyForAWebAddress) {
    auto n = MakeUpdateNotice("http://portal.example/tumoli-1.2.12", false);
    EXPECT_TRUE(n.OfferBrowser);
    EXPECT_NE(n.Text.find("新版本在：http://portal.example/tumoli-1.2.12"), std::string::npos);
    n = MakeUpdateNotice("file:///etc/passwd", false);
    EXPECT_FALSE(n.OfferBrowser);
    n = MakeUpdateNotice("http://portal.example/new", true);
    EXPECT_FALSE(n.OfferBrowser);
    EXPECT_NE(n.Text.find("软件包管理器"), std::string::npos);
    // Terminal control characters from the server are not passed on.
    n = MakeUpdateNotice("http://x/\x1b]0;owned\x07", false);
    EXPECT_EQ(n.Text.find('\x1b'), std::string::npos);
    EXPECT_FALSE(n.OfferBrowser);
}

namespace {

void Script(const std::string& path, const std::string& body) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// A program folder with UpdateApp and a stand-in Tumoli that records how it
// was started; a bin folder with a stand-in zenity (answering $ANSWER and
// noting whether the process in $WATCH still ran) and xdg-open.
struct UpdaterWorld {
    TempDir dir;
    UpdaterWorld() {
        std::filesystem::create_directories(dir / "app");
        std::filesystem::copy_file(UPDATE_APP_PATH, dir / "app/UpdateApp");
        Script(dir / "app/tumoli", "printf '%s\\n' \"$#\" \"$@\" > \"" + dir / "restarted.tmp" +
                                       "\"\nmv \"" + dir / "restarted.tmp\" \"" +
                                       dir / "restarted\"\n");
        Script(dir / "bin/zenity",
               // An ended program may linger as a zombie until its parent (the
               // test) reaps it: that counts as gone.
               "{ printf '%s\\n' \"$@\"; st=$(grep '^State:' /proc/$WATCH/status 2>/dev/null); "
               "case \"$st\" in ''|*Z*|*X*) echo program=gone ;; *) echo program=running ;; esac; "
               "} > \"" +
                   dir / "asked\"\nexit \"$ANSWER\"\n");
        Script(dir / "bin/xdg-open", "printf '%s\\n' \"$@\" > \"" + dir / "opened\"\n");
    }
    ChildRun Run(const std::string& address, const std::string& answer, bool desktop = true) const {
        return {dir / "app/UpdateApp",
                {address, "Morvane.exe"},
                {{"PATH", dir / "bin:/usr/bin:/bin"},
                 {"DISPLAY", desktop ? ":99" : ""},
                 {"WAYLAND_DISPLAY", ""},
                 {"ANSWER", answer}}};
    }
    // Waits for `program` to end first, and the stand-in zenity notes whether it still ran.
    ChildRun RunWaitingFor(pid_t program, const std::string& address) const {
        auto run = Run(address, "0");
        run.Env.push_back({"KEST_WAIT_PID", std::to_string(program)});
        run.Env.push_back({"WATCH", std::to_string(program)});
        return run;
    }
    bool Restarted() const {
        return PumpUntil([&] { return FileExists(dir / "restarted"); });
    }
};

// The program an updater waits for: runs 30 s unless stopped; -1 on failure.
pid_t StartProgramToWaitFor() {
    pid_t program = -1;
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "30";
    char* sleepArgv[] = {sleepPath, seconds, nullptr};
    return ::posix_spawn(&program, sleepPath, nullptr, nullptr, sleepArgv, environ) == 0 ? program
                                                                                         : -1;
}

} // namespace

TEST(UpdateApp, WaitsForTheProgramThenAsksOpensAndRestarts) {
    UpdaterWorld world;
    const pid_t program = StartProgramToWaitFor();
    ASSERT_GT(program, 0);

    auto run = world.RunWaitingFor(program, "http://portal.example/tumoli-1.2.12");
    const int updater = StartChild(run);
    // While the program runs nobody is asked anything.
    EXPECT_FALSE(PumpUntil([&] { return FileExists(world.dir / "asked"); }, 300));
    ::kill(program, SIGTERM);
    ::waitpid(program, nullptr, 0);

    EXPECT_EQ(WaitChild(updater, run.TimeoutMs), 0);
    const auto asked = ReadFile(world.dir / "asked");
    EXPECT_EQ(asked.substr(0, asked.find('\n')), "--question");
    EXPECT_NE(asked.find("--no-markup\n"), std::string::npos);
    EXPECT_NE(asked.find("http://portal.example/tumoli-1.2.12"), std::string::npos);
    EXPECT_NE(asked.find("program=gone"), std::string::npos);
    ASSERT_TRUE(PumpUntil([&] { return FileExists(world.dir / "opened"); }));
    EXPECT_EQ(ReadFile(world.dir / "opened"), "http://portal.example/tumoli-1.2.12\n");
    ASSERT_TRUE(world.Restarted());
    EXPECT_EQ(ReadFile(world.dir / "restarted"), "2\n--from-updater\n--no-update-check\n");
}

TEST(UpdateApp, AProgramSlowToEndIsToldAboutButRestartedOnlyOnceEnded) {
    UpdaterWorld world;
    const pid_t program = StartProgramToWaitFor();
    ASSERT_GT(program, 0);

    auto run = world.RunWaitingFor(program, "see the portal");
    run.Env.push_back({"KEST_NOTICE_WAIT_MS", "200"});
    const int updater = StartChild(run);
    // The notice does not wait for a shutdown that takes long...
    // (The stand-in zenity writes its note last.)
    ASSERT_TRUE(PumpUntil([&] {
        return FileExists(world.dir / "asked") &&
               ReadFile(world.dir / "asked").find("program=") != std::string::npos;
    }));
    EXPECT_NE(ReadFile(world.dir / "asked").find("program=running"), std::string::npos);
    // ...the restart does: a second instance would hand itself to the old one.
    EXPECT_FALSE(PumpUntil([&] { return FileExists(world.dir / "restarted"); }, 500));
    ::kill(program, SIGTERM);
    ::waitpid(program, nullptr, 0);
    EXPECT_EQ(WaitChild(updater, run.TimeoutMs), 0);
    EXPECT_TRUE(world.Restarted());
}

TEST(UpdateApp, NoMeansNoBrowserAndOtherAddressesAreOnlyShown) {
    struct Case {
        std::string address;
        std::string answer;
        bool desktop;
        std::string dialog; // first zenity argument, empty when none
    };
    const Case cases[] = {
        {"http://portal.example/new", "1", true, "--question"},
        {"ftp://portal.example/new", "0", true, "--info"},
        {"see the portal", "0", true, "--info"},
        // No desktop and no terminal: nothing to ask, nothing opened.
        {"http://portal.example/new", "0", false, ""},
    };
    for (const auto& c : cases) {
        UpdaterWorld world;
        const auto run = world.Run(c.address, c.answer, c.desktop);
        EXPECT_EQ(WaitChild(StartChild(run), run.TimeoutMs), 0) << c.address;
        ASSERT_TRUE(world.Restarted()) << c.address;
        const auto asked = FileExists(world.dir / "asked") ? ReadFile(world.dir / "asked") : "";
        EXPECT_EQ(asked.substr(0, asked.find('\n')), c.dialog) << c.address;
        EXPECT_FALSE(FileExists(world.dir / "opened")) << c.address;
    }
}

TEST(UpdateApp, WrongArgumentsChangeNothing) {
    UpdaterWorld world;
    auto run = world.Run("http://x/", "0");
    run.Args = {"http://x/"};
    EXPECT_EQ(WaitChild(StartChild(run), run.TimeoutMs), 2);
    EXPECT_FALSE(FileExists(world.dir / "restarted"));
}
