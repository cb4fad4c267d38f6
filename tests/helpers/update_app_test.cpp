#include "helpers/update_app/update_notice.h"
#include "platform/file_io.h"
#include "support/child_process.h"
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

// A program folder with UpdateApp; a stand-in Tumoli that starts it as the
// program does (its own process id in KEST_WAIT_PID) and notes how it ended;
// a bin folder with a stand-in zenity (answering call n with the n-th word of
// $ANSWERS, "1" once they run out, and noting whether the program still ran)
// and xdg-open.
struct UpdaterWorld {
    TempDir dir;
    UpdaterWorld() {
        std::filesystem::create_directories(dir / "app");
        std::filesystem::copy_file(UPDATE_APP_PATH, dir / "app/UpdateApp");
        Script(dir / "tumoli", "trap 'echo asked-to-end > \"" +
                                   dir / "program\"; exit 0' TERM\n"
                                         "KEST_WAIT_PID=$$ WATCH=$$ \"" +
                                   dir / "app/UpdateApp\" \"$@\" &\n"
                                         "wait $!\n"
                                         "echo \"ran-on $?\" > \"" +
                                   dir / "program\"\n");
        Script(dir / "bin/zenity",
               "n=$(( $(cat \"" +
                   dir / "calls\" 2>/dev/null || echo 0) + 1 ))\n"
                         "echo $n > \"" +
                   dir / "calls\"\n"
                         "st=$(grep '^State:' /proc/$WATCH/status 2>/dev/null)\n"
                         "case \"$st\" in ''|*Z*|*X*) state=gone ;; *) state=running ;; esac\n"
                         "{ printf '%s\\n' \"$@\"; echo program=$state; } >> \"" +
                   dir / "asked\"\n"
                         "set -- $ANSWERS 1 1 1\nshift $((n - 1))\nexit \"$1\"\n");
        Script(dir / "bin/xdg-open", "printf '%s\\n' \"$@\" > \"" + dir / "opened\"\n");
    }
    // Tumoli, and the UpdateApp it starts with `address`.
    ChildRun Run(const std::string& address, const std::string& answers,
                 bool desktop = true) const {
        return {dir / "tumoli",
                {address, "Morvane.exe"},
                {{"PATH", dir / "bin:/usr/bin:/bin"},
                 {"DISPLAY", desktop ? ":99" : ""},
                 {"WAYLAND_DISPLAY", ""},
                 {"ANSWERS", answers}}};
    }
    std::string Read(const char* name) const {
        return FileExists(dir / name) ? ReadFile(dir / name) : "";
    }
    // The first argument of each dialog shown, in order.
    std::vector<std::string> Dialogs() const {
        std::vector<std::string> kinds;
        const std::string asked = Read("asked");
        for (size_t at = 0; at < asked.size();) {
            const size_t end = asked.find('\n', at);
            const std::string line = asked.substr(at, end - at);
            if (line.rfind("--", 0) == 0 && line != "--no-markup" && line.rfind("--title", 0) &&
                line.rfind("--text", 0))
                kinds.push_back(line);
            at = end == std::string::npos ? asked.size() : end + 1;
        }
        return kinds;
    }
};

} // namespace

// Tumoli runs on while the user is told, and ends only when the user says
// so: the browser's question, then whether to close now.
TEST(UpdateApp, TellsWhileTheProgramRunsAndClosesItOnlyWhenAsked) {
    struct Case {
        const char* address;
        const char* answers; // zenity's, in order of the dialogs
        bool desktop;
        std::vector<std::string> dialogs;
        bool opened;
        const char* program; // how the stand-in Tumoli ended
    };
    const Case cases[] = {
        {"http://portal.example/tumoli-1.2.12",
         "0 1",
         true,
         {"--question", "--question"},
         true,
         "ran-on 0\n"},
        {"http://portal.example/tumoli-1.2.12",
         "1 0",
         true,
         {"--question", "--question"},
         false,
         "asked-to-end\n"},
        {"see the portal", "0 0", true, {"--info", "--question"}, false, "asked-to-end\n"},
        {"ftp://portal.example/new", "0 1", true, {"--info", "--question"}, false, "ran-on 0\n"},
        // No desktop and no terminal: nothing asked, nothing opened, nothing closed.
        {"http://portal.example/new", "0 0", false, {}, false, "ran-on 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.answers);
        UpdaterWorld world;
        const auto run = world.Run(c.address, c.answers, c.desktop);
        EXPECT_EQ(WaitChild(StartChild(run), run.TimeoutMs), 0);
        EXPECT_EQ(world.Dialogs(), c.dialogs);
        const std::string asked = world.Read("asked");
        EXPECT_EQ(asked.find("program=gone"), std::string::npos);
        if (!c.dialogs.empty()) {
            EXPECT_NE(asked.find("--no-markup\n"), std::string::npos);
            EXPECT_NE(asked.find(c.address), std::string::npos);
            EXPECT_NE(asked.find(kCloseQuestion), std::string::npos);
        }
        EXPECT_EQ(world.Read("opened"), c.opened ? std::string(c.address) + "\n" : "");
        EXPECT_EQ(world.Read("program"), c.program);
    }
}

// A process id that is not the helper's parent is never asked to end.
TEST(UpdateApp, OnlyTheProgramThatStartedItCanBeClosed) {
    UpdaterWorld world;
    pid_t other = -1;
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "30";
    char* sleepArgv[] = {sleepPath, seconds, nullptr};
    ASSERT_EQ(::posix_spawn(&other, sleepPath, nullptr, nullptr, sleepArgv, environ), 0);
    ChildRun run{world.dir / "app/UpdateApp",
                 {"http://portal.example/new", "Morvane.exe"},
                 {{"PATH", world.dir / "bin:/usr/bin:/bin"},
                  {"DISPLAY", ":99"},
                  {"ANSWERS", "1 0"},
                  {"KEST_WAIT_PID", std::to_string(other)}}};
    EXPECT_EQ(WaitChild(StartChild(run), run.TimeoutMs), 0);
    // Not even asked about: there is nothing it could close.
    EXPECT_EQ(world.Dialogs(), std::vector<std::string>{"--question"});
    EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0); // still running
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

TEST(UpdateApp, WrongArgumentsChangeNothing) {
    UpdaterWorld world;
    ChildRun run{
        world.dir / "app/UpdateApp", {"http://x/"}, {{"PATH", world.dir / "bin:/usr/bin:/bin"}}};
    EXPECT_EQ(WaitChild(StartChild(run), run.TimeoutMs), 2);
    EXPECT_EQ(world.Read("asked"), "");
}
