// Pushes with tumoli_push to openobex's own server, obex_test -i, in a
// network namespace of the test's own so that port 650 is ours. The server
// answers Success even to objects it does not store, so the verdict is the
// bytes on disk. It stores only ASCII-named objects that are not empty.

#include "client_fixture.h"
#include "support/peers.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace tumoli::test;

namespace {

bool CanRunInOwnNetwork() {
    return !FindProgram("obex_test").empty() && !FindProgram("unshare").empty() &&
           std::system("unshare -n true >/dev/null 2>&1") == 0;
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
    const std::string command = "unshare -n " + std::string(OBEX_TEST_PUSH) + " " + server.Path() +
                                " " + TUMOLI_PUSH + args + " >" + source.Path() + "out 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(source / "out");
    for (const auto& [name, size] : files)
        EXPECT_TRUE(ReadFile(server / name) == Pattern(size)) << name;
}
