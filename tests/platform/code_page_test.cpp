#include "platform/code_page.h"

#include <gtest/gtest.h>

using namespace tumoli::platform;

TEST(CodePage, ChineseTextRoundTrips) {
    const std::string utf8 = "待发送 铃声.mp3 回收站";
    const std::string gbk = Utf8ToGbk(utf8);
    // 待 is B4 FD in GBK.
    EXPECT_EQ(gbk.substr(0, 2), "\xB4\xFD");
    EXPECT_EQ(GbkToUtf8(gbk), utf8);
}

TEST(CodePage, AsciiPassesUnchanged) {
    EXPECT_EQ(GbkToUtf8("abc\t123\r\n"), "abc\t123\r\n");
    EXPECT_EQ(Utf8ToGbk("abc\t123\r\n"), "abc\t123\r\n");
}

TEST(CodePage, InvalidGbkBytesSurviveARoundTrip) {
    // A lone lead byte at the end, an invalid pair and a byte GBK never uses.
    for (const std::string& raw : {std::string("ab\x81"), std::string("\x81\x20x"),
                                   std::string("\xFF\xFF"), std::string("\x80 \xB4\xFD")}) {
        const std::string utf8 = GbkToUtf8(raw);
        EXPECT_NE(utf8, raw);
        EXPECT_EQ(Utf8ToGbk(utf8), raw) << "for " << utf8;
    }
}

TEST(CodePage, UnencodableTextBecomesQuestionMarks) {
    EXPECT_EQ(Utf8ToGbk("a😀b"), "a?b");
    EXPECT_EQ(Utf8ToGbk("a\xC3(b"), "a?(b"); // invalid UTF-8
    EXPECT_EQ(Utf8ToGbk("\xE4\xB8"), "??");  // truncated sequence
}

TEST(CodePage, LongMixedTextIsConvertedWhole) {
    std::string utf8;
    for (int i = 0; i < 5000; ++i)
        utf8 += "手机铃声-" + std::to_string(i) + ";";
    EXPECT_EQ(GbkToUtf8(Utf8ToGbk(utf8)), utf8);
}

TEST(CodePage, Utf8Validity) {
    for (const char* good : {"", "abc", "手机", "😀", "\xC2\x80"})
        EXPECT_TRUE(IsValidUtf8(good)) << good;
    for (const char* bad :
         {"\xC0\xAF", "\xE4\xB8", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC4\xE3", "\x80"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}
