/*
 * Tests check how the app settles which portal host it reports to. PortalHostSetting cleans or
 * refuses text a user typed, ChoosePortalHost ranks an environment value, the Config.ini setting
 * and a running demo portal, and PortalHostInConfig reads the setting from a file. A further test
 * runs LoopbackPortAnswers against a real loopback socket. An empty string means "no portal" and
 * is kept apart from nullopt, which means the text was refused.
 */
#include "app/portal_host.h"
#include "platform/code_page.h"
#include "platform/loopback_probe.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tumoli::app;
using tumoli::test::TempDir;
using tumoli::test::WriteFile;

TEST(PortalHost, WhatMayBeTypedAsTheHost) {
    struct Case {
        const char* typed;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"portal.example.com", "portal.example.com"},
        {"  portal.example.com:8080 ", "portal.example.com:8080"},
        {"http://portal.example.com/", "portal.example.com"},
        {"HTTP://192.168.1.5:8860", "192.168.1.5:8860"},
        {"[::1]:8860", "[::1]:8860"},
        {"[fe80::1]", "[fe80::1]"},
        {"", ""},
        {"   ", ""},
        {"http://", ""},
        // Anything that would change what a portal address means.
        {"portal.example.com/evil", std::nullopt},
        {"portal.example.com?x=1", std::nullopt},
        {"user@portal.example.com", std::nullopt},
        {"portal example", std::nullopt},
        {"https://portal.example.com", std::nullopt},
        {"portal.example.com:0", std::nullopt},
        {"portal.example.com:65536", std::nullopt},
        {"portal.example.com:80x", std::nullopt},
        {"portal.example.com:", std::nullopt},
        {":8080", std::nullopt},
        {"-portal", std::nullopt},
        {"[::1", std::nullopt},
        {"[]:80", std::nullopt},
        {"[::1]x", std::nullopt},
        {"[::1/x]", std::nullopt},
        {"portal\r\nHost: other", std::nullopt},
        {"门户.example", std::nullopt},
    };
    // The typed text is streamed after a failure so the failing row can be seen.
    for (const auto& c : cases)
        EXPECT_EQ(PortalHostSetting(c.typed), c.host) << c.typed;
}

// The counting lambdas show when ChoosePortalHost consults the demo probe. The order is: a
// non-empty environment value, then the cleaned setting, and only then kDemoPortalHost, and that
// only if the probe returns true.
TEST(PortalHost, TheEnvironmentThenTheSettingThenTheRunningDemoPortal) {
    int asked = 0;
    const auto demoRuns = [&] {
        ++asked;
        return true;
    };
    const auto demoDown = [&] {
        ++asked;
        return false;
    };
    EXPECT_EQ(ChoosePortalHost("env.example:1", "set.example", demoRuns), "env.example:1");
    EXPECT_EQ(ChoosePortalHost(nullptr, "set.example", demoRuns), "set.example");
    EXPECT_EQ(ChoosePortalHost("", "http://set.example/", demoRuns), "set.example");
    EXPECT_EQ(asked, 0); // the demo portal is asked about only when nothing is set
    EXPECT_EQ(ChoosePortalHost(nullptr, "", demoRuns), kDemoPortalHost);
    // A demo portal that does not answer gives an empty host, not the demo address.
    EXPECT_EQ(ChoosePortalHost(nullptr, "", demoDown), "");
    // A setting put into Config.ini by hand that is no host counts as none.
    EXPECT_EQ(ChoosePortalHost(nullptr, "set.example/x", demoDown), "");
    // Each of the last three calls had no usable setting, so each probed once; a setting that was
    // refused still leads to the probe.
    EXPECT_EQ(asked, 3);
}

// A missing file and a file without the key both give "". Section and key names match regardless
// of case, and the value is trimmed.
TEST(PortalHost, ReadFromConfigBeforeTheOtherSettings) {
    TempDir dir;
    EXPECT_EQ(PortalHostInConfig(dir / "Config.ini"), ""); // no file
    // The file is written in GBK through Utf8ToGbk, the encoding SaveSettings uses.
    WriteFile(dir / "Config.ini", tumoli::platform::Utf8ToGbk("[General]\r\nAutoUpdate=0\r\n"));
    EXPECT_EQ(PortalHostInConfig(dir / "Config.ini"), "");
    WriteFile(dir / "Config.ini", "[general]\r\nportalhost= portal.example:8080 \r\n");
    EXPECT_EQ(PortalHostInConfig(dir / "Config.ini"), "portal.example:8080");
}

// A port that is bound but not listening refuses connections, so the probe must say false; after
// listen the same port answers. The five seconds only bound the wait.
TEST(PortalHost, TheProbeSeesWhetherALoopbackPortListens) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof sa;
    // sin_port is zero from the value-initialization, so the kernel picks a free port, which
    // getsockname reads back.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &size), 0);
    const uint16_t port = ntohs(sa.sin_port);
    // Bound, not listening: refused.
    EXPECT_FALSE(tumoli::platform::LoopbackPortAnswers(port, std::chrono::seconds(5)));
    ASSERT_EQ(::listen(fd, 4), 0);
    EXPECT_TRUE(tumoli::platform::LoopbackPortAnswers(port, std::chrono::seconds(5)));
    ::close(fd);
}
