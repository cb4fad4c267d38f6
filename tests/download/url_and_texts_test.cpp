#include "download/engine/download_url.h"
#include "download/engine/engine_errors.h"
#include "download/engine/message_texts.h"

#include <gtest/gtest.h>

using namespace tumoli::download;

TEST(DownloadUrl, Addresses) {
    struct Case {
        const char* url;
        bool ftp;
        const char* server;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"http://host", false, "host", 80, "/"},
        {"HTTP://Host/a/b.mp3", false, "Host", 80, "/a/b.mp3"},
        {"http://host:8080/x?y=1", false, "host", 8080, "/x?y=1"},
        {"ftp://host:2121/pub/a.zip", true, "host", 2121, "/pub/a.zip"},
        {"ftp://host", true, "host", 21, "/"},
        {"http://host/user@example.com", false, "host", 80, "/user@example.com"},
    };
    for (const auto& c : cases) {
        const auto u = ParseDownloadUrl(c.url);
        ASSERT_TRUE(u) << c.url;
        EXPECT_EQ(u->UseFtp, c.ftp) << c.url;
        EXPECT_EQ(u->Server, c.server) << c.url;
        EXPECT_EQ(u->Port, c.port) << c.url;
        EXPECT_EQ(u->Path, c.path) << c.url;
        EXPECT_FALSE(u->UseHttpUser) << c.url;
    }
}

TEST(DownloadUrl, Credentials) {
    const auto http = ParseDownloadUrl("http://user:pw@host/file");
    ASSERT_TRUE(http);
    EXPECT_TRUE(http->UseHttpUser);
    EXPECT_EQ(http->HttpUserName, "user");
    EXPECT_EQ(http->HttpPassword, "pw");
    EXPECT_EQ(http->Server, "host");
    EXPECT_EQ(http->Path, "/file");

    const auto ftp = ParseDownloadUrl("ftp://bob:secret@files.example:2121/pub/a.zip");
    ASSERT_TRUE(ftp);
    EXPECT_TRUE(ftp->HasFtpUser);
    EXPECT_EQ(ftp->FtpUserName, "bob");
    EXPECT_EQ(ftp->FtpPassword, "secret");
    EXPECT_EQ(ftp->Server, "files.example");
    EXPECT_EQ(ftp->Port, 2121);

    const auto anon = ParseDownloadUrl("ftp://host/pub/a.zip");
    ASSERT_TRUE(anon);
    EXPECT_FALSE(anon->HasFtpUser);
}

TEST(DownloadUrl, RefusedAddresses) {
    for (const char* url : {"mailto:x", "https://host/a", "file:///etc/passwd", "", "http:/host",
                            "http://host:abc/x", "http://host:0/x", "http://host:65536/x",
                            "http://host:/x", "http://u:p@host", "ftp://host:99999/"})
        EXPECT_FALSE(ParseDownloadUrl(url)) << url;
}

TEST(MessageTexts, LanguagesAndRows) {
    EXPECT_EQ(LanguageIdFromLocale("zh_CN.UTF-8"), 2052);
    EXPECT_EQ(LanguageIdFromLocale("zh_SG"), 2052);
    EXPECT_EQ(LanguageIdFromLocale("zh_TW.Big5"), 1028);
    EXPECT_EQ(LanguageIdFromLocale("zh_HK.UTF-8"), 3076);
    EXPECT_EQ(LanguageIdFromLocale("en_US.UTF-8"), kLangEnglish);
    EXPECT_EQ(LanguageIdFromLocale("C"), kLangEnglish);

    const TextArgs a{.p = "proxy", .s = "srv", .a = "1.2.3.4", .e = "No such host is known."};
    EXPECT_EQ(MessageText(2052, Text::ProxyResolved, a), "代理服务器 proxy IP地址: 1.2.3.4");
    EXPECT_EQ(MessageText(1028, Text::ResolveServerFailed, a), "解析服務器 srv IP地址失敗！");
    EXPECT_EQ(MessageText(3076, Text::TimeOut, a), "超時！");
    EXPECT_EQ(MessageText(1033, Text::Connecting, a), "Connecting tosrv ...");
    EXPECT_EQ(MessageText(1033, Text::ConnectFailed, a),
              "Connection tosrv failed:No such host is known.");
    EXPECT_EQ(MessageText(1033, Text::ServerResolved, a), "Resolved srv IP:1.2.3.4");
    EXPECT_EQ(MessageText(1033, Text::InvalidUrl), "Invalid URL!");
    EXPECT_EQ(MessageText(2052, Text::InvalidUrl), "无效的URL！");
    EXPECT_EQ(MessageText(1033, Text::FtpSiteCannotResume),
              "This site can't resume broken downloads!");
    EXPECT_EQ(MessageText(2052, Text::TimeOut), "超时！");
    EXPECT_EQ(MessageText(9999, Text::WriteFailed), "Write to file failed!");
}

TEST(EngineErrors, EachNumberHasItsText) {
    struct Case {
        EngineError number;
        int value;
        const char* english;
    };
    // The numbers are what owners and stored logs know them by: they never move.
    const Case cases[] = {
        {kErrInvalidUrl, 1, "Invalid URL!"},
        {kErrCannotResume, 2, "This site can't resume broken downloads!"},
        {kErrTimedOut, 3, "Time out!"},
        {kErrWriteFailed, 4, "Write to file failed!"},
        {kErrTooManyRedirects, 5, "Too many redirects!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.number), c.value);
        EXPECT_EQ(EngineErrorText(kLangEnglish, c.number), c.english) << c.value;
    }
    EXPECT_EQ(EngineErrorText(kLangSimplifiedChinese, kErrTimedOut), "超时！");
}

TEST(DownloadUrl, RefusedPortsAndSchemesAsBytes) {
    const std::string cases[] = {
        "http://host:+80/",
        "http://host: 80/x",
        "http://host:8080:90/",
        "http://host:000080/x", // six digits
        "http://[::1]/",        // no IPv6 literals (yet)
        std::string("ftp://h:\0/", 10),
        std::string("\0http://host/", 13),
        "htp://host/",
        "ftp:/host/",
        " http://host/",
    };
    for (const auto& url : cases)
        EXPECT_FALSE(ParseDownloadUrl(url)) << testing::PrintToString(url);
}
