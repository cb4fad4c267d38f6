// Pushes to openobex's own server, obex_test -i, in a network namespace of
// the test's own so that port 650 is ours: with tumoli_push, and with the
// send worker's pass (tumoli_send) through the emulated BlueSoleil stack.
// The server answers Success even to objects it does not store, so the
// verdict is the bytes on disk. It stores only ASCII-named objects that are
// not empty.

#include "client_fixture.h"
#include "records/file_info.h"
#include "records/list_file.h"
#include "support/peers.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace tumoli::test;
namespace records = tumoli::records;

namespace {

bool CanRunInOwnNetwork() {
    return !FindProgram("obex_test").empty() && !FindProgram("unshare").empty() &&
           std::system("unshare -n true >/dev/null 2>&1") == 0;
}

// Runs `client` in a network namespace of its own against obex_test serving
// `folder`; its exit status, -1 when it did not end normally.
int ServeAndRun(const std::string& folder, const std::string& client, const std::string& log) {
    const std::string command = "unshare -n " + std::string(OBEX_TEST_SERVE) + " " + folder + " " +
                                client + " >" + log + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(ObexTestPeer, FilesArriveByteForByteInOneSession) {
    if (!CanRunInOwnNetwork()) GTEST_SKIP() << "obex_test or a network namespace is not available";
    TempDir source, server;
    // One byte, exactly one full packet at the server's 1024, one more, several.
    const std::vector<std::pair<std::string, size_t>> files = {
        {"one.bin", 1}, {"full.bin", 1018}, {"over.bin", 1019}, {"song.mp3", 250000}};
    std::string args;
    for (const auto& [name, size] : files) {
        WriteFile(source / name, Pattern(size));
        args += " " + source / name;
    }
    EXPECT_EQ(ServeAndRun(server.Path(),
                          std::string(TUMOLI_PUSH) + " --quiet --tcp 127.0.0.1:650" + args,
                          source / "out"),
              0)
        << ReadFile(source / "out");
    for (const auto& [name, size] : files)
        EXPECT_TRUE(ReadFile(server / name) == Pattern(size)) << name;
}

TEST(ObexTestPeer, TheSendWorkerPushesAToSendRecordAndMovesItToTheSentList) {
    if (!CanRunInOwnNetwork()) GTEST_SKIP() << "obex_test or a network namespace is not available";
    TempDir work, server;
    const std::string file = work / "ring.mid";
    WriteFile(file, Pattern(70000));
    records::TFileInfo r;
    r.State = records::fsToSend;
    r.Title = "ring";
    r.FileName = "ring.mid";
    r.LocalPath = file;
    const std::string lists = work / "lists";
    ::mkdir(lists.c_str(), 0700);
    ASSERT_TRUE(records::SaveListFile(lists + "/Current.btd", {records::FormatFileLine(r)}));
    // The phone of the world leads to the server's port in the namespace.
    const std::string com = work / "com";
    ::mkdir(com.c_str(), 0700);
    WriteFile(work / "world.ini", "[radio]\nstack = bluesoleil\naddress = (00:11:22:33:44:55)\n"
                                  "[device]\naddress = (00:1A:2B:3C:4D:5E)\nname = server\n"
                                  "service = 0x1105 9 OBEX Object Push\n"
                                  "link.9 = tcp:127.0.0.1:650\n");
    const std::string client = "env KEST_STACK_PATH=" + std::string(KEST_TEST_STACK_DIR) +
                               " KEST_BT_WORLD=" + work / "world.ini" + " KEST_COM_DIR=" + com +
                               " " + TUMOLI_SEND + " --settle 0 " + lists +
                               " '(00:1A:2B:3C:4D:5E)'";

    ASSERT_EQ(ServeAndRun(server.Path(), client, work / "out"), 0) << ReadFile(work / "out");
    EXPECT_NE(ReadFile(work / "out").find("success 1 fail 0 timeout 0"), std::string::npos)
        << ReadFile(work / "out");
    EXPECT_TRUE(ReadFile(server / "ring.mid") == Pattern(70000));
    records::TextList current, history;
    records::LoadListFile(lists + "/Current.btd", current);
    records::LoadListFile(lists + "/History.btd", history);
    EXPECT_TRUE(current.empty());
    ASSERT_EQ(history.size(), 1u);
    records::TFileInfo sent;
    ASSERT_EQ(records::ParseFileLine(history[0], sent), records::LineParse::Ok);
    EXPECT_EQ(sent.State, records::fsSent);
    EXPECT_EQ(sent.LocalPath, file);
}
