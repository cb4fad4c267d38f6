/*
 * Checks the channel through which one running instance receives text from another over a socket
 * path. InstanceServer claims a path and reports through Listening() whether it did. AcceptOne
 * serves a waiting connection and hands any text to its callback; a false return makes the callers
 * sleep and poll again. SendToInstance connects, sends and reports success. The tests cover where
 * the socket goes, a send that returns only once its text is stored, a leftover socket being taken
 * over, and text from another user being refused yet answered.
 */
#include "platform/instance_channel.h"
#include "support/temp_dir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tumoli::platform;
using tumoli::test::TempDir;

TEST(InstanceChannel, SocketLivesInAPrivateFolder) {
    TempDir dir;
    ::setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    // The path is built under XDG_RUNTIME_DIR in a tumoli folder, and that folder must exist with
    // mode 0700 (masking with 0777 drops the file-type bits), so only its owner can reach the
    // socket.
    const std::string path = InstanceSocketPath("TKestForm");
    EXPECT_EQ(path, dir / "tumoli/TKestForm");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "tumoli").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(InstanceChannel, HandsTheTextOverAndWaitsForIt) {
    TempDir dir;
    const std::string path = dir / "TKestForm";
    InstanceServer server(path);
    ASSERT_TRUE(server.Listening());
    // A second server on the same path finds the first one running.
    InstanceServer second(path);
    EXPECT_FALSE(second.Listening());

    std::string stored;
    // stored is written only on this thread, and the join below orders that write before the main
    // thread reads it.
    std::thread receiver([&] {
        // The second server's probe shows up as a connection without text.
        while (stored.empty()) {
            if (!server.AcceptOne([&](const std::string& text) { stored = text; }))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const std::string text = "1\xB4\xFDkestdown:bdown&durl=http://x/y.mp3";
    EXPECT_TRUE(SendToInstance(path, text));
    receiver.join();
    // The sender returned only after the text was stored.
    EXPECT_EQ(stored, text);
    // With no server on the path, the send reports false instead of waiting.
    EXPECT_FALSE(SendToInstance(dir / "nobody-here", "1x"));
}

TEST(InstanceChannel, AStaleSocketIsReplaced) {
    TempDir dir;
    const std::string path = dir / "TKestForm";
    { InstanceServer crashed(path); }
    // A socket file nobody listens on, as a crash leaves it.
    InstanceServer leftover(path);
    ASSERT_TRUE(leftover.Listening());
    ::close(leftover.Fd()); // gone without cleaning up
    // Here the path holds a socket file with no listener behind it, so unlike the live first
    // server in the previous test, this one takes the path over.
    InstanceServer next(path);
    EXPECT_TRUE(next.Listening());
}

TEST(InstanceChannel, AnotherUsersTextIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0777);
    const std::string path = dir / "TKestForm";
    InstanceServer server(path);
    ASSERT_TRUE(server.Listening());
    ::chmod(path.c_str(), 0777);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child drops to another group and user before sending; exit status 3 means it could
        // not switch, 1 that the send failed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        ::_exit(SendToInstance(path, "1kestdown:binfo", 5000) ? 0 : 1);
    }
    bool stored = false;
    // Up to 500 polls 10 ms apart, matching the child's 5000 ms send limit.
    for (int i = 0; i < 500 && !server.AcceptOne([&](const std::string&) { stored = true; }); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(stored);
    EXPECT_EQ(WEXITSTATUS(status), 0); // answered, not left hanging
}
