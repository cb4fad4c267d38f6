#include "download/engine/download_url.h"
#include "download/engine/engine_errors.h"
#include "download/engine/message_texts.h"
#include "download/engine/url_reference.h"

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
        {"https://host/a.zip", false, "host", 443, "/a.zip"},
        {"HTTPS://host:8443", false, "host", 8443, "/"},
        {"http://[::1]:8080/x", false, "::1", 8080, "/x"},
        {"https://[2001:db8::7]/", false, "2001:db8::7", 443, "/"},
        {"ftp://[::ffff:192.0.2.1]/f", true, "::ffff:192.0.2.1", 21, "/f"},
    };
    for (const auto& c : cases) {
        const auto u = ParseDownloadUrl(c.url);
        ASSERT_TRUE(u) << c.url;
        EXPECT_EQ(u->UseFtp, c.ftp) << c.url;
        EXPECT_EQ(u->Server, c.server) << c.url;
        EXPECT_EQ(u->Port, c.port) << c.url;
        EXPECT_EQ(u->Path, c.path) << c.url;
        EXPECT_FALSE(u->UseHttpUser) << c.url;
        EXPECT_EQ(u->UseTls, u->SchemePrefix == "https://") << c.url;
        EXPECT_EQ(u->UseTls, c.port == 443 || c.port == 8443) << c.url;
    }
    EXPECT_EQ(HostForUrl("::1"), "[::1]");
    EXPECT_EQ(HostForUrl("host"), "host");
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

    // The credentials end at the last "@" before the host: a user name may
    // be a mail address.
    for (const char* url : {"ftp://me@mail.com:pw@host/f", "http://me@mail.com:pw@host/f"}) {
        const auto at = ParseDownloadUrl(url);
        ASSERT_TRUE(at) << url;
        EXPECT_EQ(at->Server, "host") << url;
        EXPECT_EQ(at->Path, "/f") << url;
        EXPECT_EQ(at->UseFtp ? at->FtpUserName : at->HttpUserName, "me@mail.com") << url;
        EXPECT_EQ(at->UseFtp ? at->FtpPassword : at->HttpPassword, "pw") << url;
    }
    const auto onlyUser = ParseDownloadUrl("ftp://me@mail.com@host/f");
    ASSERT_TRUE(onlyUser);
    EXPECT_EQ(onlyUser->FtpUserName, "me@mail.com");
    EXPECT_EQ(onlyUser->FtpPassword, "");
    EXPECT_EQ(onlyUser->Server, "host");
}

TEST(DownloadUrl, RefusedAddresses) {
    for (const char* url : {"mailto:x", "file:///etc/passwd", "", "http:/host", "https:/host",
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
        const char* simplified;
        const char* traditional;
    };
    // The numbers are what owners and stored logs know them by: they never
    // move. The texts name the server and the reason where they have them.
    const Case cases[] = {
        {kErrInvalidUrl, 1, "Invalid URL!", "无效的URL！", "無效的URL！"},
        {kErrCannotResume, 2, "This site can't resume broken downloads!", "FTP服务器不支持断点续传",
         "FTP服務器不支持斷點續傳"},
        {kErrTimedOut, 3, "Time out!", "超时！", "超時！"},
        {kErrWriteFailed, 4, "Write to file failed!", "文件写入失败！", "文件寫入失敗！"},
        {kErrTooManyRedirects, 5, "Too many redirects!", "重定向次数过多！", "重定向次數過多！"},
        {kErrConnectionLost, 6, "Connection to srv closed before the file was complete!",
         "与服务器 srv 的连接在文件完成前断开！", "與服務器 srv 的連接在文件完成前斷開！"},
        {kErrSecureFailed, 7, "Secure connection to srv failed: why",
         "与服务器 srv 建立安全连接失败：why", "與服務器 srv 建立安全連接失敗：why"},
        {kErrCertUntrusted, 8, "The certificate of srv is not trusted: why",
         "服务器 srv 的证书不受信任：why", "服務器 srv 的證書不受信任：why"},
        {kErrCertWrongHost, 9, "The certificate of srv is for another host!",
         "服务器 srv 的证书属于其他主机！", "服務器 srv 的證書屬於其他主機！"},
        {kErrCertExpired, 10, "The certificate of srv has expired or is not yet valid!",
         "服务器 srv 的证书已过期或尚未生效！", "服務器 srv 的證書已過期或尚未生效！"},
    };
    const TextArgs args{.s = "srv", .e = "why"};
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.number), c.value);
        EXPECT_EQ(EngineErrorText(kLangEnglish, c.number, args), c.english) << c.value;
        EXPECT_EQ(EngineErrorText(kLangSimplifiedChinese, c.number, args), c.simplified) << c.value;
        for (int language : {kLangTraditionalChinese, kLangHongKong})
            EXPECT_EQ(EngineErrorText(language, c.number, args), c.traditional) << c.value;
    }
}

TEST(DownloadUrl, RefusedPortsAndSchemesAsBytes) {
    const std::string cases[] = {
        "http://host:+80/",
        "http://host: 80/x",
        "http://host:8080:90/",
        "http://host:000080/x", // six digits
        "http://[::1/",         // no closing bracket
        "http://[::1]x/",       // something else after it
        "http://[::1]:/",       // an empty port
        "http://[host]/",       // a name in brackets
        "http://[1.2.3.4]/",    // an IPv4 address in brackets
        "https://:8443/f",      // no host
        "http:///x",
        "ftp://user:pw@/f",
        std::string("http://ho\0st/", 14), // a zero byte would cut the name short
        "http://host/a\r\nX-Injected: 1",  // a line break would split the request
        "http://ho\tst/",
        "http://host/\x7F",
        std::string("ftp://h:\0/", 10),
        std::string("\0http://host/", 13),
        "htp://host/",
        "ftp:/host/",
        " http://host/",
    };
    for (const auto& url : cases)
        EXPECT_FALSE(ParseDownloadUrl(url)) << testing::PrintToString(url);
}

TEST(UrlReference, ResolvesAsRfc3986Section54) {
    const char* base = "http://a/b/c/d;p?q";
    struct Case {
        const char* ref;
        const char* target;
    };
    const Case cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveReference(base, c.ref), c.target) << c.ref;
    EXPECT_EQ(ResolveReference("http://h:8080", "x.mp3"), "http://h:8080/x.mp3");
}
