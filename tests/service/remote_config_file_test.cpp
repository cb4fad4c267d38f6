/*
 * Covers parsing of the remote configuration text. SplitAdEntry cuts one entry line at fixed byte
 * offsets into kind, value and link. ParseRemoteConfig reads the version line and the updater
 * line, then applies the rule for each entry's kind. AdFileName derives the local name for a
 * downloaded ad. Entry lines are GBK bytes, and captions and pop-up text come back as UTF-8.
 */
#include "platform/code_page.h"
#include "service/remote_config_file.h"

#include <gtest/gtest.h>

using namespace tumoli::service;
using tumoli::platform::Utf8ToGbk;

TEST(RemoteConfigFile, EntriesAreCutAtFixedBytePositions) {
    struct Case {
        std::string line;
        char kind;
        std::string value;
        std::string link;
    };
    // Byte 0 is the kind and bytes 1 to 8 are skipped. The value runs from byte 9 to the first
    // clickurl=, and the link is everything after that marker.
    const Case cases[] = {
        {"i00000000"
         "1新闻clickurl=http://a/",
         'i', "1新闻", "http://a/"},
        // The 8 bytes after the kind are never looked at.
        {"mXXXXXXXXhttp://h/a.gifclickurl=http://l/", 'm', "http://h/a.gif", "http://l/"},
        // Without the marker the value is empty and the link starts at byte 9.
        {"s0000000some text", 's', "", "some text"},
        {"s0000000", 's', "", ""},
        {"r", 'r', "", ""},
        {"", '\0', "", ""},
        // A marker inside the first 9 bytes leaves no value.
        {"rclickurl=http://x/", 'r', "", "http://x/"},
        // Only the first marker counts; the link may hold another.
        {"r00000000abcclickurl=http://x/?clickurl=y", 'r', "abc", "http://x/?clickurl=y"},
        {"r00000000clickurl=http://x/", 'r', "", "http://x/"},
    };
    // In the s cases, s plus seven zeros is eight bytes, so with no marker the link some text
    // begins at index 8; an empty line gives a zero kind byte.
    for (const auto& c : cases) {
        const auto e = SplitAdEntry(c.line);
        EXPECT_EQ(e.Kind, c.kind) << c.line;
        EXPECT_EQ(e.Value, c.value) << c.line;
        EXPECT_EQ(e.Link, c.link) << c.line;
    }
}

TEST(RemoteConfigFile, PositionsCountBytesOfTheGbkLine) {
    // Two Chinese characters are four GBK bytes: the 9-byte field ends inside
    // the text when counted in characters, but not in bytes.
    const std::string line = Utf8ToGbk("i中文abcd"
                                       "3标题clickurl=http://a/");
    // i is one byte, the two characters four bytes and abcd four, so index 9 is the digit 3. In
    // UTF-8 the characters take six bytes, and the cut would fall elsewhere.
    const auto e = SplitAdEntry(line);
    EXPECT_EQ(e.Value, Utf8ToGbk("3标题"));
    // Version line, empty updater line, then the entry; the digit 3 becomes the banner number and
    // the rest becomes the caption.
    const auto config = ParseRemoteConfig("1.2.11\n\n" + line + "\n");
    ASSERT_EQ(config.Banners.size(), 1u);
    EXPECT_EQ(config.Banners[0].Number, 3);
    EXPECT_EQ(config.Banners[0].Caption, "标题"); // back in UTF-8
}

TEST(RemoteConfigFile, AdFileNamesFromTheServerAreChecked) {
    struct Case {
        std::string url;
        std::optional<std::string> name;
    };
    // The name is the text after the last slash, with any query kept. Refused: empty names, . and
    // .., a name of .. parts joined by backslashes, names with tab, 0x7f or zero bytes (the
    // 16-byte string keeps its zero), and names over 255 bytes. The name ... is accepted.
    const Case cases[] = {
        {"http://h/ads/a.gif", "a.gif"},
        {"http://h/a.gif?x=1", "a.gif?x=1"},
        {"a.gif", "a.gif"},
        {"http://h/ads/", std::nullopt},
        {"http://h/.", std::nullopt},
        {"http://h/..", std::nullopt},
        {"http://h/..\\..\\evil.gif", std::nullopt},
        {"http://h/a\tb.gif", std::nullopt},
        {"http://h/a\x7f.gif", std::nullopt},
        {std::string("http://h/a\0b.gif", 16), std::nullopt},
        {"http://h/" + std::string(255, 'x'), std::string(255, 'x')},
        {"http://h/" + std::string(256, 'x'), std::nullopt},
        {"http://h/...", "..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdFileName(c.url), c.name) << c.url;
}

TEST(RemoteConfigFile, TwoLinesLoadOneLineDoesNot) {
    struct Case {
        std::string bytes;
        bool loaded;
        std::string version;
        std::string updater;
    };
    // Loading needs a second line, even an empty or blank one. Lines may end in CRLF, LF or a lone
    // CR, and a leading byte order mark is dropped from the version.
    const Case cases[] = {
        {"1.2.12\r\nhttp://u/new\r\n", true, "1.2.12", "http://u/new"},
        {"1.2.12\nhttp://u/new", true, "1.2.12", "http://u/new"},
        {"1.2.12\n\n", true, "1.2.12", ""},
        {"1.2.12\n  \t\n", true, "1.2.12", ""},
        {"1.2.12\n", false, "", ""},
        {"1.2.12", false, "", ""},
        {"", false, "", ""},
        {"\xEF\xBB\xBF"
         "1.2.12\nx\n",
         true, "1.2.12", "x"},
        {"1.2.12\rx", true, "1.2.12", "x"},
        // A zero byte ends the text, as in every list file.
        {std::string("1.2.12\0\nx\n", 10), false, "", ""},
    };
    for (const auto& c : cases) {
        const auto config = ParseRemoteConfig(c.bytes);
        EXPECT_EQ(config.Loaded, c.loaded) << c.bytes;
        EXPECT_EQ(config.VersionLine, c.version) << c.bytes;
        EXPECT_EQ(config.UpdaterArgument, c.updater) << c.bytes;
        // None of these texts hold entries, so every list stays empty.
        EXPECT_TRUE(config.Banners.empty() && config.MainBanners.empty() && !config.PopupPending);
    }
}

TEST(RemoteConfigFile, EachKindActsOnlyWithValueAndLink) {
    // Utf8ToGbk turns the whole text into the GBK bytes the parser expects.
    const std::string file = Utf8ToGbk("1.2.11\n"
                                       "\n"
                                       "b00000000http://h/b.bmpclickurl=http://l/b\n"
                                       "b00000000http://h/nolink.bmpclickurl=\n"
                                       "i000000002下载排行clickurl=http://l/rank\n"
                                       "i000000009abcclickurl=http://l/9\n"
                                       "i000000000zeroclickurl=http://l/0\n"
                                       "i00000000xabcclickurl=http://l/x\n"
                                       "i000000005clickurl=\n"
                                       "i000000001clickurl=http://l/empty-caption\n"
                                       "m00000000http://h/m1.gifclickurl=http://l/m1\n"
                                       "m00000000http://h/clickurl=http://l/noname\n"
                                       "n00000000http://h/n1.pngclickurl=http://l/n1\n"
                                       "n00000000http://h/..clickurl=http://l/dots\n"
                                       "r00000000第一条clickurl=http://l/r1\n"
                                       "r00000000新品上架clickurl=http://l/r2\n"
                                       "r00000000no linkclickurl=\n"
                                       "s0000000plain text\n"
                                       "s00000000clickurl=\n"
                                       "x00000000valueclickurl=http://l/x\n"
                                       "\n");
    const auto c = ParseRemoteConfig(file);
    ASSERT_TRUE(c.Loaded);
    // Only the b entry with both a URL and a link becomes an ad file.
    ASSERT_EQ(c.AdFiles.size(), 1u);
    EXPECT_EQ(c.AdFiles[0].Url, "http://h/b.bmp");
    EXPECT_EQ(c.AdFiles[0].FileName, "b.bmp");
    EXPECT_EQ(c.AdFiles[0].File, ""); // fetching is the worker's job

    // "9abc", "0zero" and "xabc" change no button; "1" with an empty caption
    // still sets its hint.
    ASSERT_EQ(c.Banners.size(), 2u);
    // Entries keep file order, so number 2 comes before number 1; the 5 with no link is dropped.
    EXPECT_EQ(c.Banners[0].Number, 2);
    EXPECT_EQ(c.Banners[0].Caption, "下载排行");
    EXPECT_EQ(c.Banners[0].Hint, "http://l/rank");
    EXPECT_EQ(c.Banners[1].Number, 1);
    EXPECT_EQ(c.Banners[1].Caption, "");

    // The m entry whose URL ends in a slash has no file name and is dropped, as is the n entry
    // ending in two dots.
    ASSERT_EQ(c.MainBanners.size(), 1u);
    EXPECT_EQ(c.MainBanners[0].FileName, "m1.gif");
    EXPECT_EQ(c.MainBanners[0].Link, "http://l/m1");
    ASSERT_EQ(c.NewTaskBanners.size(), 1u);
    EXPECT_EQ(c.NewTaskBanners[0].FileName, "n1.png");

    // Both r entries with links set the pop-up in turn; the one without a link changes nothing.
    EXPECT_TRUE(c.PopupPending);
    EXPECT_EQ(c.PopupText, "新品上架"); // the last one wins
    EXPECT_EQ(c.PopupLink, "http://l/r2");
    // Only the s line without a marker yields a text link. The s line with an empty link after the
    // marker does not, and the x kind is ignored.
    EXPECT_EQ(c.TextLinks, std::vector<std::string>{"plain text"});
}
