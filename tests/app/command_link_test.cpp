// The command-link grammar: Base64 or plain by the "." rule, keys found in
// any letter case with values as written, names and texts decoded from
// percent-encoded UTF-8 (or GBK), file lists, and the hand-over queue.

#include "app/command_link.h"
#include "app/pending_links.h"
#include "platform/code_page.h"

#include <gtest/gtest.h>
#include <thread>

using namespace tumoli::app;

namespace {

std::string Base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int s : {18, 12, 6, 0})
            out += kAlphabet[(n >> s) & 63];
    }
    if (bytes.size() - i == 1) {
        const uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (bytes.size() - i == 2) {
        const uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8);
        for (int s : {18, 12, 6})
            out += kAlphabet[(n >> s) & 63];
        out += "=";
    }
    return out;
}

} // namespace

TEST(CommandLink, Base64OrPlainByTheDotRule) {
    struct Case {
        std::string link;
        std::string applied;
    };
    const Case cases[] = {
        // A "." anywhere: used as it is.
        {"kestdown:btextHello.World", "kestdown:btextHello.World"},
        // No ".": everything after the scheme is Base64.
        {"kestdown:" + Base64("btextHello"), "kestdown:btextHello"},
        {"KESTDOWN:" + Base64("btext12"), "kestdown:btext12"},
        // Characters outside the alphabet are skipped.
        {"kestdown:" + Base64("btextAB").insert(3, "%\n "), "kestdown:btextAB"},
        // A percent-encoded plain link without "." falls under the rule too.
        {"kestdown:btext%E4%BD%A0", "kestdown:" + DecodeBase64("btextE4BDA0")},
        {"http://h/no-dot", "http://h/no-dot"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplyBase64Form(c.link), c.applied) << c.link;
    EXPECT_EQ(DecodeBase64("QQ=="), "A");
    EXPECT_EQ(DecodeBase64("QUI="), "AB");
    EXPECT_EQ(DecodeBase64(""), "");
}

TEST(CommandLink, DownloadValuesKeepTheirCase) {
    const CommandLink c = ParseCommandLink(
        "kestdown:BDOWN?x=1&DURL=http://H.example/Dl/Ring.MP3&iUrl=http://H.example/Info?ID=7"
        "&name=%E6%AD%8C%E6%9B%B2&IICO=http://H.example/Icons/1.GIF");
    EXPECT_EQ(c.Command, LinkCommand::Down);
    EXPECT_EQ(c.DownloadUrl, "http://H.example/Dl/Ring.MP3");
    EXPECT_EQ(c.InfoUrl, "http://H.example/Info?ID=7");
    EXPECT_EQ(c.Name, "歌曲");
    EXPECT_EQ(c.IconUrl, "http://H.example/Icons/1.GIF");
}

TEST(CommandLink, DownloadValueRules) {
    struct Case {
        std::string link;
        std::string url, info, name, icon;
    };
    const Case cases[] = {
        // Another order: the download address is empty.
        {"kestdown:bdown&iurl=i.x&durl=d.x&name=n&iico=c", "", "i.x&durl=d.x", "n", "c"},
        {"kestdown:bdown&durl=d.x&iurl=i.x&name=n", "d.x", "i.x", "", ""},
        {"kestdown:bdown&durl=d.x", "", "", "", ""},
        // The name from GBK when it is not UTF-8.
        {"kestdown:bdown&durl=a.b&iurl=&name=%C4%E3%BA%C3&iico=", "a.b", "", "你好", ""},
        // Line breaks and TABs become blanks; a stray "%" stays.
        {"kestdown:bdown&durl=a.b&iurl=&name=A%09B%0D%0AC%zz&iico=", "a.b", "", "A B  C%zz", ""},
        {"kestdown:bdown&durl=a.b\t&iurl=&name=&iico=", "a.b ", "", "", ""},
        // The Base64 form carries the same grammar, its name as written: no
        // browser percent-encoded it.
        {"kestdown:" + Base64("bdown&durl=http://h/A.mp3&iurl=&name=歌&iico="), "http://h/A.mp3",
         "", "歌", ""},
        {"kestdown:" + Base64("bdown&durl=http://h/A%20B.mp3&iurl=&name=100%25 %41&iico="),
         "http://h/A%20B.mp3", "", "100%25 %41", ""},
    };
    for (const auto& c : cases) {
        const CommandLink l = ParseCommandLink(c.link);
        EXPECT_EQ(l.Command, LinkCommand::Down) << c.link;
        EXPECT_EQ(l.DownloadUrl, c.url) << c.link;
        EXPECT_EQ(l.InfoUrl, c.info) << c.link;
        EXPECT_EQ(l.Name, c.name) << c.link;
        EXPECT_EQ(l.IconUrl, c.icon) << c.link;
    }
}

TEST(CommandLink, FilesTextsAndPages) {
    const CommandLink files =
        ParseCommandLink("kestdown:bfile/home/u/Ring.MP3</home/u/%E6%AD%8C.amr<</home/u/last.jar");
    EXPECT_EQ(files.Command, LinkCommand::File);
    EXPECT_EQ(files.Files, (std::vector<std::string>{"/home/u/Ring.MP3", "/home/u/歌.amr"}));
    // As a browser hands it over: "<" encoded too.
    EXPECT_EQ(ParseCommandLink("kestdown:bfile/home/u/a.mp3%3C/home/u/b%20c.jar%3c/home/u/d").Files,
              (std::vector<std::string>{"/home/u/a.mp3", "/home/u/b c.jar"}));
    // Only whole, absolute paths without control bytes: a zero byte would make
    // the path show one file and name another, a relative one would name a
    // file wherever the program runs.
    struct Refused {
        const char* path;
        const char* why;
    };
    for (const Refused& r :
         {Refused{"/home/u/A.mp3%00evil.mp3", "zero byte"},
          Refused{"/home/u/a%0Ab.mp3", "line feed"}, Refused{"%09/home/u/t.mp3", "TAB"},
          Refused{"/home/u/%7F.mp3", "DEL"}, Refused{"rel/x.mp3", "relative"},
          Refused{"./y.mp3", "relative"}, Refused{"~/z.mp3", "relative"}}) {
        const std::string link = "kestdown:bfile" + std::string(r.path) + "</home/u/ok.mp3<";
        EXPECT_EQ(ParseCommandLink(link).Files, std::vector<std::string>{"/home/u/ok.mp3"})
            << r.why;
    }
    // In the Base64 form the paths are as written: "%3C" is no separator.
    EXPECT_EQ(ParseCommandLink("kestdown:" + Base64("bfile/home/u/a%3Cb.mp3<")).Files,
              std::vector<std::string>{"/home/u/a%3Cb.mp3"});

    for (const std::string& text :
         {std::string("Hi"), std::string("你好\r\n世界"), std::string("line one\nline two. 100%"),
          std::string("100%25 off, code %41B")}) {
        const CommandLink t = ParseCommandLink("kestdown:" + Base64("btext" + text));
        EXPECT_EQ(t.Command, LinkCommand::Text);
        EXPECT_EQ(t.Text, text);
    }
    EXPECT_EQ(ParseCommandLink("kestdown:btext%E4%BD%A0%E5%A5%BD.").Text, "你好.");
    EXPECT_EQ(
        ParseCommandLink("kestdown:" + Base64("btext" + tumoli::platform::Utf8ToGbk("中文"))).Text,
        "中文");

    const CommandLink info = ParseCommandLink("kestdown:binfo http://portal.example/detail.html ");
    EXPECT_EQ(info.Command, LinkCommand::Info);
    EXPECT_EQ(info.InfoPage, "http://portal.example/detail.html");

    for (const char* none :
         {"kestdown:bxxxxhttp://a.b", "kestdown:", "http://a.b/c", "", "kestdown:bdow.n"})
        EXPECT_EQ(ParseCommandLink(none).Command, LinkCommand::None) << none;
}

TEST(PendingLinks, BothHandOverFormsAndFirstInFirstOut) {
    EXPECT_EQ(LinkFromHandOver("1kestdown:bdown&durl=a.b"), "kestdown:bdown&durl=a.b");
    EXPECT_EQ(LinkFromHandOver("kestdown:bdown&durl=a.b"), "kestdown:bdown&durl=a.b");
    EXPECT_EQ(LinkFromHandOver("1KestDown:x.y"), "KestDown:x.y");
    EXPECT_EQ(LinkFromHandOver("1other"), "1other");

    PendingLinks queue;
    queue.Push({"1kestdown:a.1", ""});
    queue.Push({"kestdown:a.2", "http://portal/"});
    queue.Push({"kestdown:a.3", ""});
    EXPECT_EQ(queue.Size(), 3u);
    EXPECT_EQ(queue.Pop()->Text, "kestdown:a.1");
    const auto second = queue.Pop();
    EXPECT_EQ(second->Text, "kestdown:a.2");
    EXPECT_EQ(second->SourcePage, "http://portal/");
    EXPECT_EQ(queue.Pop()->Text, "kestdown:a.3");
    EXPECT_FALSE(queue.Pop());

    // Links arriving from several threads at once are all kept.
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&queue, t] {
            for (int i = 0; i < 250; ++i)
                queue.Push({"kestdown:" + std::to_string(t) + "." + std::to_string(i), ""});
        });
    for (auto& s : senders)
        s.join();
    std::vector<int> next(4, 0);
    while (auto link = queue.Pop()) {
        const int t = link->Text[9] - '0';
        EXPECT_EQ(link->Text, "kestdown:" + std::to_string(t) + "." + std::to_string(next[t]++));
    }
    EXPECT_EQ(next, (std::vector<int>{250, 250, 250, 250}));

    // Pages found by probes queue the same way: a second never replaces the first.
    PendingTabs tabs;
    tabs.Push("http://h/1.html");
    tabs.Push("http://h/2.html");
    EXPECT_EQ(tabs.Pop(), "http://h/1.html");
    EXPECT_EQ(tabs.Pop(), "http://h/2.html");
    EXPECT_TRUE(tabs.Empty());
}
