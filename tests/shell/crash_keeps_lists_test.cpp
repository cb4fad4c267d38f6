// The real program killed outright (SIGKILL: no shutdown, no save at the
// end) keeps what its lists held a moment before: a finished download is
// listed ready to send at the next start.

#include "app/state.h"
#include "platform/file_io.h"
#include "platform/instance_channel.h"
#include "records/file_info.h"
#include "support/child_process.h"
#include "support/pump.h"
#include "support/recording_port.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace tumoli;
using test::TempDir;

namespace {

// The records of a saved to-send list, as the next start reads them.
std::vector<records::TFileInfo> SavedCurrent(const std::string& appDir) {
    app::Settings settings;
    records::FileLists lists;
    test::RecordingPort port;
    app::LoadState(appDir, settings, lists, port, {});
    std::vector<records::TFileInfo> out;
    for (const auto& line : lists.CurrentList) {
        records::TFileInfo r;
        if (records::ParseFileLine(line, r) == records::LineParse::Ok) out.push_back(r);
    }
    return out;
}

} // namespace

TEST(ProgramCrash, AFinishedDownloadIsListedAfterAKill) {
    const std::string body = test::TestPattern(300000, 9);
    test::ScriptedServer server([&](test::ScriptedConnection& c, int) {
        const std::string head = c.ReadHead();
        const bool probe = head.rfind("HEAD", 0) == 0;
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + (probe ? "" : body));
        c.Close();
    });
    TempDir app, home, run;
    test::ChildRun program;
    program.Program = TUMOLI_BINARY;
    program.Env = {{"KEST_APPDIR", app.Path()},
                   {"XDG_RUNTIME_DIR", run.Path()},
                   {"XDG_CONFIG_HOME", home / "config"},
                   {"XDG_DATA_HOME", home / "data"},
                   {"QT_QPA_PLATFORM", "offscreen"},
                   {"QTWEBENGINE_DISABLE_SANDBOX", "1"},
                   {"KEST_PORTAL", "127.0.0.1:" + std::to_string(test::ClosedLoopbackPort())}};
    program.Args = {"1kestdown:bdown&durl=" + server.Url("/ring.mp3") + "&iurl=&name=ring&iico="};
    const int first = test::StartChild(program);
    ASSERT_GT(first, 0);
    const std::string file = app / "downloads/ring.mp3";
    const bool listed = test::PumpUntil(
        [&] {
            const auto saved = SavedCurrent(app.Path());
            return saved.size() == 1 && saved[0].State == records::fsToSend;
        },
        90000);
    ::kill(first, SIGKILL);
    int status = 0;
    ::waitpid(first, &status, 0);
    ASSERT_TRUE(listed) << "the list file never showed the finished download";
    auto saved = SavedCurrent(app.Path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].State, records::fsToSend);
    EXPECT_EQ(saved[0].LocalPath, file);
    EXPECT_EQ(saved[0].Title, "ring");
    EXPECT_TRUE(test::ReadFile(file) == body);

    // The next start shows it, and its own orderly end writes it again.
    const std::string channel = run / "tumoli/TKestForm";
    program.Args = {};
    const int second = test::StartChild(program);
    ASSERT_GT(second, 0);
    // Up once its window takes a hand-over (one that orders nothing); the
    // killed run's channel, left behind, takes none.
    EXPECT_TRUE(
        test::PumpUntil([&] { return platform::SendToInstance(channel, "0", 2000); }, 60000));
    ::kill(second, SIGTERM);
    EXPECT_EQ(test::WaitChild(second, 60000), 0);
    EXPECT_TRUE(platform::FileExists(app / "ParaFile/Config.ini")); // its shutdown ran
    saved = SavedCurrent(app.Path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].State, records::fsToSend);
    EXPECT_EQ(saved[0].LocalPath, file);
}
