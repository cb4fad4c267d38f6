// The engine's view of the browser's cookies: RFC 6265 matching by host,
// domain, path, expiry and the secure flag, HttpOnly never handed out, and
// updates from one thread while downloads read from others.

#include "download/tasks/cookie_jar.h"

#include <gtest/gtest.h>
#include <thread>

using namespace tumoli::download;

namespace {

class CookieJarTest : public ::testing::Test {
protected:
    int64_t now_ = 1700000000;
    // The jar reads the time through this lambda, so a test moves expiry forward just by changing
    // now_.
    CookieJar jar_{[this] { return now_; }};

    void Add(const char* name, const char* domain, const char* path = "/", bool secure = false,
             bool httpOnly = false, std::optional<int64_t> expires = std::nullopt) {
        // Each cookie's value is v followed by its name, so the expected header strings can be
        // read at a glance.
        jar_.Insert(
            StoreCookie(name, std::string("v") + name, domain, path, secure, httpOnly, expires));
    }
};

} // namespace

TEST_F(CookieJarTest, HostAndDomainCookies) {
    Add("host", "portal.example"); // this host only
    Add("dom", ".example");        // the domain and its subdomains
    Add("other", "other.example");
    // Cookies matching the same host come out in the order they were inserted. Port, letter case
    // of the host, and user and password in the address do not change matching, while a
    // non-address string or another scheme gets nothing.
    EXPECT_EQ(jar_.CookieFor("http://portal.example"), "host=vhost; dom=vdom");
    EXPECT_EQ(jar_.CookieFor("http://PORTAL.example:8080/"), "host=vhost; dom=vdom");
    EXPECT_EQ(jar_.CookieFor("http://a.portal.example"), "dom=vdom");
    EXPECT_EQ(jar_.CookieFor("http://example"), "dom=vdom");
    EXPECT_EQ(jar_.CookieFor("http://badexample"), "");
    EXPECT_EQ(jar_.CookieFor("http://user:pw@other.example/x"), "dom=vdom; other=vother");
    EXPECT_EQ(jar_.CookieFor("not a url"), "");
    EXPECT_EQ(jar_.CookieFor("ftp://portal.example/"), "");
}

TEST_F(CookieJarTest, DomainRulesOfRfc6265) {
    EXPECT_TRUE(DomainMatches("a.b.example", "example"));
    EXPECT_TRUE(DomainMatches("example", "example"));
    EXPECT_FALSE(DomainMatches("xexample", "example"));
    EXPECT_FALSE(DomainMatches("10.0.0.1", "0.0.1")); // no domain cookies for IP addresses
    EXPECT_TRUE(DomainMatches("10.0.0.1", "10.0.0.1"));
    EXPECT_TRUE(PathMatches("/", "/"));
    EXPECT_TRUE(PathMatches("/dl/a", "/dl"));
    EXPECT_TRUE(PathMatches("/dl/a", "/dl/"));
    EXPECT_FALSE(PathMatches("/dlx", "/dl"));
    EXPECT_FALSE(PathMatches("/", "/dl"));
}

TEST_F(CookieJarTest, PathsSecureHttpOnlyAndExpiry) {
    Add("root", "h");
    Add("deep", "h", "/dl/files");
    Add("mid", "h", "/dl");
    Add("secure", "h", "/", true);
    Add("script", "h", "/", false, true); // HttpOnly: never handed out
    Add("old", "h", "/", false, false, now_ - 1);
    Add("soon", "h", "/", false, false, now_ + 10);
    // Longer paths come first, so deep, then mid, then root. secure is only sent over https, old
    // has already expired, and soon is still 10 s from expiry.
    EXPECT_EQ(jar_.CookieFor("http://h/dl/files/a.mp3?x=/y"),
              "deep=vdeep; mid=vmid; root=vroot; soon=vsoon");
    EXPECT_EQ(jar_.CookieFor("https://h/"), "root=vroot; secure=vsecure; soon=vsoon");
    EXPECT_EQ(jar_.CookieFor("http://h"), "root=vroot; soon=vsoon");
    // Eleven seconds on, soon is past its expiry, which leaves root alone.
    now_ += 11;
    EXPECT_EQ(jar_.CookieFor("http://h"), "root=vroot");
}

TEST_F(CookieJarTest, ReplacingKeepsTheOrderAndRemovingTakesOne) {
    Add("a", "h");
    Add("b", "h");
    // The new value takes a's old place ahead of b rather than moving to the end.
    jar_.Insert(StoreCookie("a", "new", "h", "/", false, false, std::nullopt));
    EXPECT_EQ(jar_.CookieFor("http://h/"), "a=new; b=vb");
    // Removal matches on name, domain and path; the empty value given here is not compared.
    jar_.Remove(StoreCookie("a", "", "h", "/", false, false, std::nullopt));
    EXPECT_EQ(jar_.CookieFor("http://h/"), "b=vb");
    // The same name on another path is another cookie.
    Add("b", "h", "/x");
    EXPECT_EQ(jar_.Size(), 2u);
    jar_.Clear();
    EXPECT_EQ(jar_.CookieFor("http://h/"), "");
}

TEST_F(CookieJarTest, LineBreaksNeverReachARequest) {
    // A value or a name holding CR or LF is never sent, so neither can add a header line.
    jar_.Insert(StoreCookie("a", "x\r\nX-Evil: 1", "h", "/", false, false, std::nullopt));
    jar_.Insert(StoreCookie("b\n", "y", "h", "/", false, false, std::nullopt));
    Add("c", "h");
    EXPECT_EQ(jar_.CookieFor("http://h/"), "c=vc");
}

TEST_F(CookieJarTest, UpdatesWhileDownloadsRead) {
    Add("base", "h");
    std::thread writer([this] {
        // The writer only adds names n0 to n49, so together with base the jar can hold at most 51
        // cookies, whatever the interleaving.
        for (int i = 0; i < 2000; ++i) {
            Add(("n" + std::to_string(i % 50)).c_str(), "h");
            if (i % 7 == 0)
                jar_.Remove(StoreCookie("n3", "", "h", "/", false, false, std::nullopt));
        }
    });
    size_t seen = 0;
    for (int i = 0; i < 2000; ++i)
        seen += jar_.CookieFor("http://h/").size();
    writer.join();
    // base is never removed, so every read returns a non-empty header and seen must grow.
    EXPECT_GT(seen, 0u);
    EXPECT_LE(jar_.Size(), 51u);
}
